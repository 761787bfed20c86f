// Big fields drawn during the pump's pause: every frame is the one the same paints and input
// give without drawing ahead, shown in the same order, one paint later.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dialog_fixture.h"
#include "res/resource.h"
#include "test_support.h"
#include "tools/side_worker.h"
#include "ui/host.h"

namespace {

// Each frame shown, by a hash of its size and pixels, and the paint that showed it.
class FrameLog : public NullHost {
public:
    struct Shown {
        uint64_t hash;
        int64_t paint;
        // Where the pixels were, for a host that reads them later in the turn.
        const uint32_t* pixels;
        int width;
        int height;
    };

    static uint64_t Hash(const uint32_t* pixels, int width, int height)
    {
        uint64_t hash = 1469598103934665603u;
        const auto mix = [&hash](uint64_t value) {
            hash = (hash ^ value) * 1099511628211u;
        };
        mix(static_cast<uint64_t>(width));
        mix(static_cast<uint64_t>(height));
        for (int64_t i = 0; i < int64_t{width} * height; ++i) {
            mix(pixels[i]);
        }
        return hash;
    }

    // The frame's pixels as they are now.
    static uint64_t HashNow(const Shown& frame)
    {
        return Hash(frame.pixels, frame.width, frame.height);
    }

    void ShowFrame(const uint32_t* pixels, int width, int height) override
    {
        if (pixels == nullptr) {
            return;
        }
        shown.push_back(Shown{Hash(pixels, width, height), paint, pixels, width, height});
    }

    std::vector<Shown> shown;
    int64_t paint = 0;
};

using FrameAhead = DialogTest;

// Every cell's vector, as bits.
uint64_t HashCells(const CTorvelleDlg& dlg)
{
    const StateView state(dlg);
    std::vector<uint32_t> bits;
    bits.reserve(static_cast<size_t>(state.CellCount()) * 2);
    for (int64_t k = 0; k < state.CellCount(); ++k) {
        const CellState cell = state.Cell(k);
        bits.push_back(std::bit_cast<uint32_t>(cell.velX));
        bits.push_back(std::bit_cast<uint32_t>(cell.velY));
    }
    return FrameLog::Hash(bits.data(), static_cast<int>(bits.size()), 1);
}

// The same paints and input, with and without drawing ahead, from the same fresh state; `cells`
// takes the field as each paint leaves it.
std::vector<FrameLog::Shown> PaintThrough(std::unique_ptr<CTorvelleDlg>& dlg,
                                          const input::DrawAhead& ahead,
                                          const std::vector<std::function<void(CTorvelleDlg&)>>& input,
                                          int64_t& paints, std::vector<uint64_t>& cells)
{
    cells.clear();
    SpinParams = SpinParamBlock{};
    g_random.Restart();
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::filesystem::remove_all(entry.path());
    }
    FrameLog log;
    dlg = std::make_unique<CTorvelleDlg>();
    dlg->Create(&log);
    dlg->Send(ahead);
    paints = 0;
    for (const auto& change : input) {
        change(*dlg);
        for (int i = 0; i < 3; ++i) {
            log.paint = ++paints;
            dlg->Send(input::Paint{});
            cells.push_back(HashCells(*dlg));
        }
    }
    // The window goes while a frame may still be drawn.
    dlg.reset();
    return log.shown;
}

TEST_F(FrameAhead, FramesAreTheSameAndShownInTurnOnePaintLate)
{
    // Input of every kind between paints, each right after a paint, while a frame is drawn:
    // the grid, the length, the glyphs, the timers, the speed, the centre, a stored preset and
    // the window's size.
    const std::vector<std::function<void(CTorvelleDlg&)>> input = {
        [](CTorvelleDlg& d) { d.Send(input::SetText{IDC_ACROSS, "500"}); },
        [](CTorvelleDlg& d) { d.Send(input::SetText{IDC_DOWN, "520"}); },
        [](CTorvelleDlg& d) { d.Send(input::SetText{IDC_LEN, "1.7"}); },
        [](CTorvelleDlg& d) { d.Send(input::Click{IDC_DOT}); },
        [](CTorvelleDlg& d) { d.Send(input::SetText{IDC_ROTFAC, "0.37"}); },
        [](CTorvelleDlg& d) { d.Send(input::SetText{IDC_REVERSE, "2"}); },
        [](CTorvelleDlg& d) { d.Send(input::Click{IDC_FAST_FORWARD}); },
        [](CTorvelleDlg& d) { d.Send(input::Pointer{MK_LBUTTON, 100, 130}); },
        [](CTorvelleDlg& d) { d.Send(input::Click{IDC_STORE_NEW}); },
        [](CTorvelleDlg& d) { d.Send(input::Click{IDC_RESET}); },
        [](CTorvelleDlg& d) {
            const StateView state(d);
            d.Send(input::Size{SizeType::Restored, state.WindowWidth() + 37,
                               state.WindowHeight() + 23});
        },
        [](CTorvelleDlg& d) { d.Send(input::SetText{IDC_ACROSS, "19"}); },
    };
    int64_t paints = 0;
    std::vector<uint64_t> plainCells;
    const std::vector<FrameLog::Shown> plain =
        PaintThrough(dlg, input::DrawAhead{false}, input, paints, plainCells);
    ASSERT_EQ(static_cast<int64_t>(plain.size()), paints);
    // The desktop shows the last frame before the step, the page beside it. Every frame is
    // waited for here, however slow the machine: none is dropped.
    for (const bool besideStep : {false, true}) {
        SCOPED_TRACE(besideStep ? "shown beside the step" : "shown before the step");
        std::vector<uint64_t> aheadCells;
        const std::vector<FrameLog::Shown> ahead = PaintThrough(
            dlg, input::DrawAhead{true, std::chrono::hours(1), besideStep}, input, paints,
            aheadCells);
        // A big field is stepped where its frame is drawn, and every paint ends with it
        // stepped.
        EXPECT_EQ(aheadCells, plainCells);

        // The field is big from the second change to the last: those frames are drawn ahead
        // but for the first after each new buffer.
        int64_t late = 0;
        ASSERT_LE(ahead.size(), plain.size());
        ASSERT_GE(ahead.size(), plain.size() - 1);
        for (size_t i = 0; i < ahead.size(); ++i) {
            EXPECT_EQ(ahead[i].hash, plain[i].hash) << "frame " << i;
            EXPECT_GE(ahead[i].paint, plain[i].paint) << "frame " << i;
            EXPECT_LE(ahead[i].paint, plain[i].paint + 1) << "frame " << i;
            late += ahead[i].paint - plain[i].paint;
        }
        EXPECT_GT(late, 20) << "most frames of the big field were drawn ahead";
        // 19 x 520 cells are too few to draw ahead: the last frame was drawn and shown at
        // once.
        EXPECT_EQ(ahead.size(), plain.size());
    }
}

TEST_F(FrameAhead, OnlyHostsThatAskDrawAheadAndOnlyBigFields)
{
    FrameLog log;
    CTorvelleDlg& d = Start(&log);
    SetText(IDC_ACROSS, "99");
    SetText(IDC_DOWN, "101");
    d.Send(input::DrawAhead{true});
    for (int i = 0; i < 3; ++i) {
        log.paint = i + 1;
        d.Send(input::Paint{});
    }
    ASSERT_EQ(log.shown.size(), 3u);
    EXPECT_EQ(log.shown.back().paint, 3) << "9,999 cells are drawn at once";

    d.Send(input::SetText{IDC_ACROSS, "100"});
    d.Send(input::Paint{});  // a new grid: the buffer stays, so this frame is drawn ahead
    EXPECT_EQ(log.shown.size(), 3u);
    d.Send(input::DrawAhead{false});
    d.Send(input::Paint{});  // shows the frame drawn ahead, then its own
    ASSERT_EQ(log.shown.size(), 5u);
    EXPECT_NE(log.shown[3].hash, log.shown[4].hash);
    // A host may read a frame until the turn ends (the page does): the paint's own frame did
    // not go over the one drawn ahead.
    EXPECT_EQ(FrameLog::HashNow(log.shown[3]), log.shown[3].hash);
    EXPECT_EQ(FrameLog::HashNow(log.shown[4]), log.shown[4].hash);
}

// A field made slow on purpose: every stick as long as the largest float, so each of 4,000,000
// lines crosses the whole canvas and a frame takes seconds.
class SlowFrame : public FrameLog {
public:
    void Quit(int exitCode) override { quitCode = exitCode; }
    std::optional<int> quitCode;
};

TEST_F(FrameAhead, InputDropsASlowFrameAndTakesEffectAtOnce)
{
    using Clock = std::chrono::steady_clock;
    SlowFrame log;
    CTorvelleDlg& d = Start(&log);
    d.Send(input::DrawAhead{true});
    d.Send(input::SetText{IDC_ACROSS, "2000"});
    d.Send(input::SetText{IDC_DOWN, "2000"});
    log.paint = 1;
    d.Send(input::Paint{});  // the first frame of the buffer, drawn at once
    ASSERT_EQ(log.shown.size(), 1u);
    d.Send(input::SetText{IDC_LEN, "1e999"});
    log.paint = 2;
    d.Send(input::Paint{});  // this one is drawn ahead, for seconds
    // The window's turn does not wait for it.
    EXPECT_FALSE(d.Send(input::Paint{input::WhileDrawing::Skip}));
    EXPECT_EQ(State().Frames(), 2);

    const Clock::time_point before = Clock::now();
    d.Send(input::SetText{IDC_ROTFAC, "2"});
    const auto took = Clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(200));
    EXPECT_EQ(SpinParams.RotFac, 2.0f);
    // The frame it overtook is never shown; the next turn draws the new state.
    log.paint = 3;
    d.Send(input::SetText{IDC_LEN, ".5"});
    d.Send(input::Paint{});
    DialogInternals::Buffer(d).WaitForDrawing();
    log.paint = 4;
    d.Send(input::Paint{});
    ASSERT_EQ(log.shown.size(), 2u);
    EXPECT_EQ(log.shown[1].paint, 4) << "the frame of paint 2 was dropped, paint 3's shown";

    // Esc ends the program at once, whatever is being drawn.
    d.Send(input::SetText{IDC_LEN, "1e999"});
    d.Send(input::Paint{});  // shows paint 4's frame and starts a slow one
    ASSERT_TRUE(DialogInternals::Buffer(d).IsDrawing());
    const Clock::time_point esc = Clock::now();
    d.Send(input::Key{WindowKey::Escape});
    EXPECT_LT(Clock::now() - esc, std::chrono::milliseconds(200));
    EXPECT_EQ(log.quitCode, 0);
}

// While alive, every WorkerThread made finds no thread, as when the system has none to give.
using NoNewThreads = SwitchedOn<RefuseThreadsForTesting>;

TEST_F(FrameAhead, WithoutAThreadEachFrameIsDrawnAndShownInItsOwnPaint)
{
    FrameLog log;
    CTorvelleDlg& d = Start(&log);
    d.Send(input::SetText{IDC_ACROSS, "100"});
    d.Send(input::SetText{IDC_DOWN, "100"});
    d.Send(input::DrawAhead{true});
    const NoNewThreads refused;
    for (int i = 0; i < 4; ++i) {
        log.paint = i + 1;
        d.Send(input::Paint{});
    }
    ASSERT_EQ(log.shown.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log.shown[i].paint, i + 1) << "frame " << i;
    }
    EXPECT_NE(log.shown[2].hash, log.shown[3].hash) << "the field moves";
}

// The pieces' queue lives on the caller's stack, so the call returns only once the helper is
// done with its piece, however the caller's piece ends.
TEST(SideWorker, APieceThatThrowsHereLeavesOnlyOnceTheHelpersPieceIsDone)
{
    const std::thread::id here = std::this_thread::get_id();
    std::atomic<bool> helperStarted{false};
    std::atomic<bool> helperDone{false};
    auto piece = [&](int) {
        if (std::this_thread::get_id() != here) {
            helperStarted = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            helperDone = true;
            return;
        }
        while (!helperStarted) {
            std::this_thread::yield();
        }
        throw std::runtime_error("a piece failed");
    };
    CallUnits<decltype(piece)> job(piece);
    // Made last, so that it is joined before the job goes, also when the call does not wait.
    SideHelper helper;
    ASSERT_TRUE(helper.HasThread());
    EXPECT_THROW(helper.Share(2, job), std::runtime_error);
    ASSERT_TRUE(helperDone) << "the call left while the helper still ran its piece";

    // The helper is free again for the next call.
    std::atomic<int> pieces{0};
    auto count = [&](int) { ++pieces; };
    CallUnits<decltype(count)> countJob(count);
    helper.Share(3, countJob);
    EXPECT_EQ(pieces, 3);
}

// Work in pieces: each piece runs once, whichever thread takes it, and a thread that is slow
// (another program has its core) holds back only the piece it has begun: the other thread takes
// the rest meanwhile, where a fixed half would wait 20 slow pieces, 600 ms at the least.
TEST(SideWorker, SharedPiecesRunOnceAndASlowThreadHoldsBackOnlyItsPiece)
{
    SideHelper helper;
    ASSERT_TRUE(helper.HasThread());
    const std::thread::id here = std::this_thread::get_id();
    constexpr int kUnits = 40;
    std::atomic<int> runs[kUnits] = {};
    auto piece = [&](int unit) {
        runs[unit].fetch_add(1);
        const bool slow = std::this_thread::get_id() != here;
        std::this_thread::sleep_for(std::chrono::milliseconds(slow ? 30 : 1));
    };
    CallUnits<decltype(piece)> job(piece);
    const auto start = std::chrono::steady_clock::now();
    helper.Share(kUnits, job);
    const auto took = std::chrono::steady_clock::now() - start;
    for (int unit = 0; unit < kUnits; ++unit) {
        EXPECT_EQ(runs[unit], 1) << "piece " << unit;
    }
    EXPECT_LT(took, std::chrono::milliseconds(450));
}

// With several helpers, each takes pieces of the same call beside the calling thread: here the
// first pieces each wait until four threads are in at once (or 5 s have passed), and every
// piece still runs once.
TEST(SideWorker, EveryHelperTakesPiecesOfOneCall)
{
    constexpr int kHelpers = 3;
    SideHelper helper(kHelpers);
    ASSERT_EQ(helper.Helpers(), kHelpers);
    constexpr int kUnits = 24;
    std::atomic<int> runs[kUnits] = {};
    std::mutex mutex;
    std::condition_variable allIn;
    std::set<std::thread::id> threads;
    bool gaveUp = false;
    auto piece = [&](int unit) {
        runs[unit].fetch_add(1);
        std::unique_lock<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        allIn.notify_all();
        if (!allIn.wait_for(lock, std::chrono::seconds(5),
                            [&] { return gaveUp || threads.size() == kHelpers + 1; })) {
            gaveUp = true;
            allIn.notify_all();
        }
    };
    CallUnits<decltype(piece)> job(piece);
    helper.Share(kUnits, job);
    for (int unit = 0; unit < kUnits; ++unit) {
        EXPECT_EQ(runs[unit], 1) << "piece " << unit;
    }
    EXPECT_EQ(threads.size(), size_t{kHelpers + 1});
}

// A job taken back before the thread begins it never runs; one that was begun is waited for.
TEST(SideWorker, ARetractedJobNeverRunsAndABegunOneFinishes)
{
    WorkerThread worker;
    ASSERT_TRUE(worker.HasThread());
    int retracted = 0;
    for (int i = 0; i < 200; ++i) {
        std::atomic<int> ran{0};
        auto count = [&] { ++ran; };
        CallJob<decltype(count)> job(count);
        worker.Start(&job);
        if (i % 2 == 0) {
            std::this_thread::yield();
        }
        if (worker.Retract(&job)) {
            ++retracted;
            worker.Wait();  // nothing runs: returns at once
            EXPECT_EQ(ran, 0) << "round " << i;
        } else {
            worker.Wait();
            EXPECT_EQ(ran, 1) << "round " << i;
        }
    }
    RecordProperty("retracted", retracted);
}

// Without a thread a worker runs nothing and a helper's caller runs every piece, in order.
TEST(SideWorker, WithoutAThreadThePiecesRunOnTheCallerInOrder)
{
    std::unique_ptr<SideHelper> helper;
    std::unique_ptr<WorkerThread> worker;
    {
        const NoNewThreads refused;
        helper = std::make_unique<SideHelper>();
        worker = std::make_unique<WorkerThread>();
    }
    EXPECT_FALSE(helper->HasThread());
    EXPECT_FALSE(worker->HasThread());
    worker->Wait();  // nothing runs: returns at once

    std::vector<std::pair<int, std::thread::id>> ran;
    auto piece = [&](int unit) { ran.emplace_back(unit, std::this_thread::get_id()); };
    CallUnits<decltype(piece)> job(piece);
    helper->Share(3, job);
    const std::thread::id here = std::this_thread::get_id();
    EXPECT_EQ(ran, (std::vector<std::pair<int, std::thread::id>>{{0, here}, {1, here}, {2, here}}));
}

// Starting a job on a worker that runs one would lose track of the first: the program ends,
// in every build.
TEST(SideWorkerDeathTest, StartingABusyWorkerEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            auto wait = [&released] { released.wait(); };
            CallJob<decltype(wait)> job(wait);
            WorkerThread worker;
            worker.Start(&job);
            worker.Start(&job);
            release.set_value();
            worker.Wait();
        },
        "TORVELLE_VERIFY\\(m_job == nullptr\\) failed");
}

// The helper thread is one caller's at a time; a second caller must not wait for it.
TEST(SideWorker, ASecondCallerRunsEveryPieceItselfWhileTheHelperIsBusy)
{
    if (!HasSecondCore()) {
        GTEST_SKIP() << "one core: every call runs every piece itself";
    }
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        // Piece 0 holds whichever thread takes it; the call holds the helper till it is done.
        RunCallShared(2, [&](int unit) {
            if (unit == 0) {
                holding = true;
                released.wait();
            }
        });
    });
    while (!holding) {
        std::this_thread::yield();
    }
    std::atomic<int> pieces{0};
    auto second = std::async(std::launch::async, [&] {
        RunCallShared(3, [&](int) { ++pieces; });
    });
    const bool done = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    holder.join();
    second.wait();
    EXPECT_TRUE(done) << "the second call waited for the first";
    EXPECT_EQ(pieces, 3);
}

}  // namespace
