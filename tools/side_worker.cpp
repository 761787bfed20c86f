#include "tools/side_worker.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

#include "tools/verify.h"

namespace {

std::atomic<bool> g_refuseThreads{false};

}  // namespace

void RefuseThreadsForTesting(bool refuse) { g_refuseThreads = refuse; }

WorkerThread::WorkerThread() noexcept
{
    if constexpr (kHasWorkerThreads) {
        // Here rather than in the member's initializer, so that the thread starts once every
        // member it uses is made.
        try {
            if (g_refuseThreads) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::exception&) {
            // std::system_error without a thread to be had, std::bad_alloc without the memory
            // for one: HasThread says so.
        }
    }
}

WorkerThread::~WorkerThread()
{
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WorkerThread::Start(SideJob* job)
{
    TORVELLE_VERIFY(m_thread.joinable());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A job started over another would leave the first one's owner waiting for the wrong
        // job, and the first job's memory in use after its owner is gone.
        TORVELLE_VERIFY(m_job == nullptr);
        m_job = job;
    }
    m_wake.notify_one();
}

void WorkerThread::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_job == nullptr; });
}

bool WorkerThread::WaitFor(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, limit, [this] { return m_job == nullptr; });
}

bool WorkerThread::Retract(SideJob* job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_job != job || m_running) {
        return false;
    }
    m_job = nullptr;
    m_done.notify_all();
    return true;
}

void WorkerThread::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_job != nullptr; });
        if (m_quit) {
            return;
        }
        SideJob* job = m_job;
        m_running = true;
        lock.unlock();
        job->Run();
        lock.lock();
        m_running = false;
        m_job = nullptr;
        m_done.notify_all();
    }
}

namespace {

// The cores this process may run on: those of its affinity mask where the system tells (a
// `taskset` or a container's limit), otherwise every core the machine has.
unsigned UsableCores()
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace

bool HasSecondCore()
{
    static const bool two = kHasWorkerThreads && UsableCores() >= 2;
    return two;
}

SideHelper::SideHelper(int helpers)
{
    const int wanted = std::clamp(helpers, 1, kMaxHelpers);
    while (m_threads < wanted) {
        WorkerThread& worker = m_workers[m_threads].emplace();
        if (!worker.HasThread()) {
            m_workers[m_threads].reset();
            break;
        }
        ++m_threads;
    }
}

namespace {

// The pieces of one Share call, taken in order by whichever thread is free.
class UnitQueue final : public SideJob {
public:
    UnitQueue(int units, UnitJob& run) : m_units(units), m_run(run) {}

    // Runs pieces until none is left to take.
    void Run() override
    {
        for (int unit = m_next.fetch_add(1, std::memory_order_relaxed); unit < m_units;
             unit = m_next.fetch_add(1, std::memory_order_relaxed)) {
            m_run.RunUnit(unit);
        }
    }

private:
    std::atomic<int> m_next{0};
    int m_units;
    UnitJob& m_run;
};

void RunUnitsHere(int units, UnitJob& run)
{
    for (int unit = 0; unit < units; ++unit) {
        run.RunUnit(unit);
    }
}

// The helpers the program's frames share their pieces with: one fewer than the cores it may use.
int MachineHelpers()
{
    const unsigned cores = UsableCores();
    return static_cast<int>(std::clamp<unsigned>(cores, 2, kMaxHelpers + 1)) - 1;
}

SideHelper& ProgramHelper()
{
    static SideHelper helper(MachineHelpers());
    return helper;
}

}  // namespace

void SideHelper::Share(int units, UnitJob& run)
{
    std::unique_lock<std::mutex> lock(m_busy, std::try_to_lock);
    if (units < 2 || !lock.owns_lock() || m_threads == 0) {
        RunUnitsHere(units, run);
        return;
    }
    UnitQueue queue(units, run);
    // Leaves only once every helper given the queue, which lives here, is done with it; a
    // helper that has not begun it by then never will.
    struct TakeBackOnLeaving {
        std::optional<WorkerThread>* workers;
        UnitQueue* queue;
        int started = 0;
        ~TakeBackOnLeaving()
        {
            for (int k = 0; k < started; ++k) {
                if (!workers[k]->Retract(queue)) {
                    workers[k]->Wait();
                }
            }
        }
    } takeBack{m_workers, &queue};
    for (const int helpers = std::min(m_threads, units - 1); takeBack.started < helpers;
         ++takeBack.started) {
        m_workers[takeBack.started]->Start(&queue);
    }
    queue.Run();
}

int SharedThreads()
{
    return HasSecondCore() ? 1 + ProgramHelper().Helpers() : 1;
}

void RunShared(int units, UnitJob& run)
{
    if (!HasSecondCore()) {
        RunUnitsHere(units, run);
        return;
    }
    ProgramHelper().Share(units, run);
}
