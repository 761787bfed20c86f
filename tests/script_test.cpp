// End-to-end runs of the real program: `torvelle --script` on small scripts, each in a fresh
// temporary directory, checking what it prints, what it writes and how it ends.

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hosts/common/command_line.h"
#include "panel/anchor_table.h"
#include "res/dialog_template.h"
#include "tools/char_class.h"
#include "ui/dialog.h"

#include "decoded_media.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The exit code stays at -1 when the program could not be started, was stopped for hanging or died
// of a signal, and no test expects that value.
struct RunResult {
    std::string out;
    std::string err;
    int exitCode = -1;
};

// Whether `text` is one line "torvelle MAJOR.MINOR.PATCH", each number in decimal digits.
bool IsVersionLine(std::string_view text)
{
    // The prefix ends in a blank and the text must end in a line feed, so the two cannot overlap
    // and the length computed below cannot drop under zero.
    constexpr std::string_view kPrefix = "torvelle ";
    if (!text.starts_with(kPrefix) || !text.ends_with('\n')) {
        return false;
    }
    text = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
    for (int number = 1;; ++number) {
        size_t digits = 0;
        while (digits < text.size() && IsDigit(text[digits])) {
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
        text.remove_prefix(digits);
        if (number == 3) {
            return text.empty();
        }
        if (!text.starts_with('.')) {
            return false;
        }
        text.remove_prefix(1);
    }
}

// The value of the first printed line "NAME VALUE", or "<missing NAME>".
std::string Value(const std::string& out, std::string_view name)
{
    std::istringstream lines(out);
    std::string line;
    // The blank is part of the prefix, so asking for "m_speed" does not match a longer name that
    // merely begins with it.
    const std::string prefix = std::string(name) + ' ';
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line.substr(prefix.size());
        }
    }
    return "<missing " + std::string(name) + ">";
}

float AsFloat(const std::string& text)
{
    // std::from_chars does not depend on the locale and leaves the value alone when it fails, so
    // -12345 comes back then. The test also requires that the number uses up the whole text, so
    // "0.5x" is not taken for 0.5.
    float value = -12345.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << "not a float: " << text;
    return value;
}

// Every pixel darker than mid-grey: the glyphs and the border.
int DarkPixels(const QImage& image)
{
    // Good only for comparing two pictures of the same size: switching a glyph on must raise the
    // count and switching it off must lower it.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return dark;
}

// Each test gets an empty directory to run the program in, so no preset is found unless the
// test puts one there. The script and the captured output live beside it, not in it.
class ScriptTest : public TempDirTest {
protected:
    ScriptTest() : TempDirTest(Enter::No) {}

    void SetUp() override
    {
        // The base class has to run first, because m_dir is what the run directory is made in.
        TempDirTest::SetUp();
        m_runDir = m_dir / "run";
        fs::create_directory(m_runDir);
    }

    // Runs `torvelle --script -` with `script` on standard input.
    RunResult Run(std::string_view script) { return Spawn(script, {"--script", "-"}); }

    // Runs `torvelle --script FILE` with `script` written to a file.
    RunResult RunFile(std::string_view script)
    {
        const fs::path file = m_dir / "script.txt";
        WriteFile(file, script);
        // The program starts in m_runDir, so the path given here must hold from there too; a path
        // relative to the test's own directory would not be found.
        return Spawn("", {"--script", file.string()});
    }

    QImage Png(const std::string& name) const
    {
        // QImage does not throw for a missing or unreadable file but comes out null, with size 0 x
        // 0. Tests that compare two pictures should first make sure that one of them is not null.
        return QImage(QString::fromStdString((m_runDir / name).string()));
    }

    // Runs the program with `args`, `input` on its standard input, in the run directory.
    RunResult Spawn(std::string_view input, const std::vector<std::string>& args)
    {
        // Input, output and errors go through files rather than pipes. The program then cannot
        // block on a full pipe, and the test need not read while it writes.
        const fs::path in = m_dir / "stdin.txt";
        const fs::path out = m_dir / "stdout.txt";
        const fs::path err = m_dir / "stderr.txt";
        WriteFile(in, input);

        // The C array holds pointers into these strings, so it is filled only once `argv` is
        // complete: a later insertion could move the strings. execv expects the null pointer at
        // the end.
        std::vector<std::string> argv = {m_program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& arg : argv) {
            cargv.push_back(arg.data());
        }
        cargv.push_back(nullptr);

        // What follows in the child up to execv runs in a copy of the test. It leaves by _exit,
        // because a plain exit would flush the test's buffers a second time and run its exit
        // handlers.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fdIn = ::open(m_inputFrom.empty() ? in.c_str() : m_inputFrom.c_str(),
                                    O_RDONLY);
            // /dev/full is a Linux device that answers each write with "no space left", which
            // gives a full disk without filling one.
            const int fdOut = ::open(m_output == Output::Full ? "/dev/full" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The files are opened before the change of directory, as the conditions are evaluated
            // from left to right. Exit code 127 is what a shell gives for a program it could not
            // start; no test expects it, so a failure here shows up.
            if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::chdir(m_runDir.c_str()) != 0 ||
                ::dup2(fdIn, 0) < 0 || ::dup2(fdOut, 1) < 0 || ::dup2(fdErr, 2) < 0) {
                ::_exit(127);
            }
            if (m_output == Output::Closed) {
                ::close(1);
            }
            if (m_closeInput) {
                ::close(0);
            }
            // RLIM_INFINITY stands for "leave the limit alone". Limits set here survive execv but
            // belong to the child, so the test process keeps its own.
            if (m_stackLimit != RLIM_INFINITY) {
                // As `ulimit -s`: the program's main thread gets no more stack than this.
                const rlimit limit{m_stackLimit, m_stackLimit};
                ::setrlimit(RLIMIT_STACK, &limit);
            }
            // A signal that is ignored stays ignored across execv, so the default action is put
            // back explicitly. Otherwise the outcome would depend on how the test itself was
            // started.
            if (m_fileSizeLimit != RLIM_INFINITY) {
                // As `ulimit -f` in a shell: the signal past the limit does what it always does.
                const rlimit limit{m_fileSizeLimit, m_fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_DFL);
            }
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        RunResult result;
        // An EXPECT rather than an ASSERT, because ASSERT returns without a value and this
        // function has to return a result.
        EXPECT_GT(pid, 0);
        if (pid <= 0) {
            return result;
        }
        // A run must end by itself; one that hangs is stopped and fails the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = 0;
        // waitpid gives 0 as long as the program runs. Looking every 2 ms instead of blocking is
        // what makes the time limit possible.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // After the kill the second waitpid, this time blocking, collects the child, so no
            // dead process is left behind. The result returned has empty texts and exit code -1.
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "the run did not end";
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Read only after the program has ended, so the files hold all that it wrote.
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        // Only a normal end has an exit code. Death by a signal fails the test here, which is why
        // runs that are meant to end by a signal go through PipedRun instead.
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else {
            ADD_FAILURE() << "the run died of signal " << WTERMSIG(status) << "\n" << result.err;
        }
        return result;
    }

    // The program's current directory, inside m_dir.
    fs::path m_runDir;
    // Where the program's standard output goes: the captured file, /dev/full, or nowhere.
    enum class Output { File, Full, Closed };
    // These settings apply to each later run of the same test until they are changed back. They
    // start afresh for the next test, since every test has its own fixture object.
    Output m_output = Output::File;
    bool m_closeInput = false;
    // Standard input from this path rather than the script text, when set.
    fs::path m_inputFrom;
    // The largest file the program may write, as `ulimit -f` sets it.
    rlim_t m_fileSizeLimit = RLIM_INFINITY;
    rlim_t m_stackLimit = RLIM_INFINITY;
    // The program that Spawn runs.
    std::string m_program = TORVELLE_BINARY;
};

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_F(ScriptTest, StartsWithTheDefaultPanelAndOnlyTheFirstSizeRecorded)
{
    // The whole printout is compared, so the order of the commands is also the order of the
    // answers. A control can be asked for by name or by number: 1004 gives the rectangle that the
    // resize tests get for IDC_LEN. Texts come back as they stand in the box (".7"), values as
    // formatted numbers (0.7).
    const RunResult r = Run(
        "get text IDC_ACROSS\n"
        "get text IDC_DOWN\n"
        "get text IDC_LEN\n"
        "get text IDC_ROTRAD\n"
        "get text IDC_ROTOFF\n"
        "get text IDC_ROTFAC\n"
        "get text IDC_REVERSE\n"
        "get text IDC_RECENTER\n"
        "get text IDC_SLOT\n"
        "get check IDC_DOT\n"
        "get check IDC_DASH\n"
        "get check IDC_TAIL\n"
        "get check IDC_CROSS\n"
        "get check IDC_PHASE\n"
        "get DrawDot\nget DrawDash\nget DrawTail\nget DrawCross\n"
        "get m_storePhase\nget m_speed\nget m_pausedSpeed\n"
        "get across\nget down\nget Len\nget RotRad\nget RotOff\nget RotFac\nget ResetMode\n"
        "get RotCenX\nget RotCenY\n"
        "get m_reversePeriod\nget m_reverseCountdown\nget m_recenterPeriod\n"
        "get m_recenterCountdown\n"
        "get m_lastWidth\nget m_lastHeight\nget m_rebuildBuffer\n"
        "get rect IDC_CANVAS\nget rect 1004\nget frames\n"
        "get cell 0\nget cell 120\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // A cell line gives the index, the two velocity parts, then column and row. Index 120 is 10 *
    // 11 + 10, the last of the 11 x 11 cells. The two parts have the length of Len: 0.6864^2 +
    // 0.1373^2 is about 0.49, which is 0.7 squared.
    EXPECT_EQ(r.out,
              "text IDC_ACROSS 11\n"
              "text IDC_DOWN 11\n"
              "text IDC_LEN .7\n"
              "text IDC_ROTRAD .001\n"
              "text IDC_ROTOFF -.1\n"
              "text IDC_ROTFAC 1.0\n"
              "text IDC_REVERSE 0\n"
              "text IDC_RECENTER 0\n"
              "text IDC_SLOT 0\n"
              "check IDC_DOT 0\n"
              "check IDC_DASH 1\n"
              "check IDC_TAIL 0\n"
              "check IDC_CROSS 0\n"
              "check IDC_PHASE 1\n"
              "DrawDot 0\nDrawDash 1\nDrawTail 0\nDrawCross 0\n"
              "m_storePhase 1\nm_speed 1\nm_pausedSpeed 0\n"
              "across 11\ndown 11\nLen 0.7\nRotRad 0.001\nRotOff -0.1\nRotFac 1\nResetMode 0\n"
              "RotCenX 0.5\nRotCenY 0.5\n"
              "m_reversePeriod 0\nm_reverseCountdown 0\nm_recenterPeriod 0\n"
              "m_recenterCountdown 0\n"
              "m_lastWidth 608\nm_lastHeight 582\nm_rebuildBuffer 0\n"
              "rect IDC_CANVAS 2 8 548 580\nrect 1004 572 252 602 276\nframes 0\n"
              "cell 0 0.68640643 0.1372813 0 0\n"
              "cell 120 0.68640643 0.1372813 10 10\n");
}

TEST_F(ScriptTest, StartUpLoadsThePresetZeroOfTheCurrentDirectory)
{
    // Store slot 0 from one run; the next run in the same directory starts from it.
    const RunResult store = Run(
        "text IDC_ACROSS 7\n"
        "text IDC_ROTOFF 0.25\n"
        "check IDC_TAIL 1\n"
        "check IDC_DASH 0\n"
        "click IDC_STORE_OVER\n");
    // If storing failed, the second run would merely show the defaults; the ASSERTs stop here with
    // the real reason.
    ASSERT_EQ(store.exitCode, 0) << store.err;
    ASSERT_TRUE(fs::exists(m_runDir / "0.torvelle"));

    const RunResult r = Run(
        "get text IDC_ACROSS\nget across\nget down\nget RotOff\n"
        "get check IDC_TAIL\nget DrawTail\nget DrawDash\nget text IDC_SLOT\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The check command sets a box without running its handler, so in the first run DrawTail and
    // DrawDash did not follow the boxes. That the second run starts with DrawTail 1 and DrawDash 0
    // shows that the file was written from the boxes.
    EXPECT_EQ(r.out,
              "text IDC_ACROSS 7\nacross 7\ndown 11\nRotOff 0.25\n"
              "check IDC_TAIL 1\nDrawTail 1\nDrawDash 0\ntext IDC_SLOT 0\n");
}

// ---------------------------------------------------------------------------------------------
// The pointer on the canvas: (2, 8) to (548, 580) in the window, 546 x 572 pixels.

struct PointerCase {
    // One click position and whether it counts as on the canvas; `name` becomes part of the test's
    // name and so may hold only letters, digits and underscores.
    const char* name;
    int x;
    int y;
    bool inside;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; without it a
// failure would show the bytes of the struct.
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

// Through ScriptTest each case gets a directory and a run of its own, so no click can influence
// the next case.
class CanvasClick : public ScriptTest, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(CanvasClick, MovesTheCentreOnlyStrictlyInsideTheCanvas)
{
    const PointerCase& c = GetParam();
    const RunResult r = Run("mouse down " + std::to_string(c.x) + " " + std::to_string(c.y) +
                            "\nget RotCenX\nget RotCenY\nget m_mouseX\nget m_mouseY\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.inside) {
        // Window coordinates less the canvas corner (2, 8), divided by its size, with y turned so
        // that 0 lies at the bottom. For (102, 108) this is 100 / 546 = 0.18315019 and 1 - 100 /
        // 572 = 0.8251748. The quotient is formed in double and rounded to float once; the exact
        // comparison depends on that.
        const double px = c.x - 2;
        const double py = c.y - 8;
        const float expectX = static_cast<float>(px / 546);
        const float expectY = static_cast<float>(1.0 - py / 572);
        EXPECT_EQ(AsFloat(Value(r.out, "RotCenX")), expectX);
        EXPECT_EQ(AsFloat(Value(r.out, "RotCenY")), expectY);
        EXPECT_EQ(AsFloat(Value(r.out, "m_mouseX")), expectX);
        EXPECT_EQ(AsFloat(Value(r.out, "m_mouseY")), expectY);
    } else {
        // A click outside leaves both the centre and the noted pointer at their starting values.
        // Column 2 and row 8, the first of the canvas, already count as outside, just as 548 and
        // 580 do.
        EXPECT_EQ(r.out, "RotCenX 0.5\nRotCenY 0.5\nm_mouseX 0\nm_mouseY 0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, CanvasClick,
    ::testing::Values(PointerCase{"Middle", 102, 108, true},
                      PointerCase{"JustInsideTopLeft", 3, 9, true},
                      PointerCase{"JustInsideBottomRight", 547, 579, true},
                      PointerCase{"FirstColumn", 2, 108, false},
                      PointerCase{"FirstRow", 102, 8, false},
                      PointerCase{"RightEdge", 548, 108, false},
                      PointerCase{"BottomEdge", 102, 580, false},
                      PointerCase{"LeftOfCanvas", 0, 108, false},
                      PointerCase{"OnThePanel", 580, 300, false},
                      PointerCase{"FarOutside", -1000000, 1000000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The positions follow from the canvas corner (2, 8): x = 138 gives 136 / 546 = 0.24908425, y =
// 151 gives 1 - 143 / 572 = 0.75, and x = 411 gives 409 / 546 = 0.749084. At x = 600 the pointer
// is over the panel, so the centre keeps its last value until the drag comes back.
TEST_F(ScriptTest, OnlyAMoveWithTheLeftButtonDragsTheCentre)
{
    const RunResult r = Run(
        "mouse move 102 108\n"         // hover: the pointer is noted, the centre stays
        "get RotCenX\nget RotCenY\nget m_mouseX\nget m_mouseY\n"
        "mouse move 138 151 l\n"       // drag: the centre follows
        "get RotCenX\nget RotCenY\n"
        "mouse move 600 151 l\n"       // dragged off the canvas: the centre waits
        "get RotCenX\n"
        "mouse move 411 151 l\n"       // back on the canvas with the button down
        "get RotCenX\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "RotCenX 0.5\nRotCenY 0.5\nm_mouseX 0.18315019\nm_mouseY 0.8251748\n"
              "RotCenX 0.24908425\nRotCenY 0.75\n"
              "RotCenX 0.24908425\n"
              "RotCenX 0.74908423\n");
}

// ---------------------------------------------------------------------------------------------
// Draw-style boxes

struct GlyphCase {
    // The unnamed namespace keeps this type apart from the GlyphCase of the drawing tests, which
    // has other members.
    const char* box;
    bool startsOn;
};

void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.box; }

class GlyphBox : public ScriptTest, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(GlyphBox, ClickChangesTheDrawingFromTheNextFrameOn)
{
    const GlyphCase& c = GetParam();
    // The same click is used twice: once to change the drawing and once to change it back.
    const std::string click = std::string("click ") + c.box + "\n";
    // Paused, so that frames differ only by what is drawn.
    const RunResult r = Run("click IDC_PAUSE\nframe\npng before.png\n" + click +
                            "png same-frame.png\nframe\npng after.png\n" + click +
                            "frame\npng back.png\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage before = Png("before.png");
    const QImage sameFrame = Png("same-frame.png");
    const QImage after = Png("after.png");
    const QImage back = Png("back.png");
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before.size(), QSize(546, 572));
    // The png command writes the frame drawn last. The second picture is taken after the click but
    // before the next frame, so it has to equal the first.
    EXPECT_TRUE(sameFrame == before) << "the click redrew the frame by itself";
    // A box that starts checked is switched off by the click and takes strokes away; the others
    // add some. Comparing counts avoids fixing the exact picture here.
    if (c.startsOn) {
        EXPECT_LT(DarkPixels(after), DarkPixels(before));
    } else {
        EXPECT_GT(DarkPixels(after), DarkPixels(before));
    }
    // As the field is paused, a second click must bring back the first picture exactly. Any
    // difference would mean that the cells had moved or that something was left over.
    EXPECT_TRUE(back == before);
}

INSTANTIATE_TEST_SUITE_P(Boxes, GlyphBox,
                         ::testing::Values(GlyphCase{"IDC_DOT", false},
                                           GlyphCase{"IDC_DASH", true},
                                           GlyphCase{"IDC_TAIL", false},
                                           GlyphCase{"IDC_CROSS", false}),
                         [](const auto& info) { return std::string(info.param.box); });

// Setting a box by `check` and clicking it take different ways. After `check IDC_TAIL 1` DrawTail
// is still 0. The click then finds a checked box, clears it and runs the handler, which leaves
// DrawTail at 0.
TEST_F(ScriptTest, CheckStateSetByTheProgramRunsNoHandler)
{
    const RunResult r = Run("check IDC_TAIL 1\nget DrawTail\nclick IDC_TAIL\nget check IDC_TAIL\n"
                            "get DrawTail\ncheck IDC_DOT 2\nclick IDC_DOT\nget check IDC_DOT\n"
                            "get DrawDot\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // An indeterminate box clicks to checked.
    EXPECT_EQ(r.out, "DrawTail 0\ncheck IDC_TAIL 0\nDrawTail 0\ncheck IDC_DOT 1\nDrawDot 1\n");
}

// ---------------------------------------------------------------------------------------------
// Typing and setting texts

struct TypingCase {
    // `command` is a whole script line, and `box` may be a name or a number, because the answer
    // repeats it as it was asked for.
    const char* name;
    const char* command;
    const char* box;
    const char* text;  // the box's text afterwards
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class Typing : public ScriptTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, ReplacesTheSelectionWithTheAcceptedKeystrokes)
{
    const TypingCase& c = GetParam();
    const RunResult r = Run(std::string(c.command) + "\nget text " + c.box + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string("text ") + c.box + " " + c.text + "\n");
}

// Typing starts with the whole text selected, so "20" takes the place of "11". Refused characters
// are dropped one by one ("2x0" gives "20", "3.5" gives "35"). When all are refused, the selection
// is not deleted either and "11" stays. The text command separates its text by one blank, so a
// second one belongs to the text.
INSTANTIATE_TEST_SUITE_P(
    Boxes, Typing,
    ::testing::Values(
        TypingCase{"DigitsIntoAcross", "type IDC_ACROSS 20", "IDC_ACROSS", "20"},
        TypingCase{"LettersRefusedByAcross", "type IDC_ACROSS 2x0", "IDC_ACROSS", "20"},
        TypingCase{"AllRefusedKeepsTheText", "type IDC_DOWN abc", "IDC_DOWN", "11"},
        TypingCase{"LettersRefusedByReverse", "type 1008 -5", "1008", "5"},
        TypingCase{"LettersRefusedByRecenter", "type IDC_RECENTER 3.5", "IDC_RECENTER", "35"},
        TypingCase{"AnyTextIntoLen", "type IDC_LEN -1e-1x", "IDC_LEN", "-1e-1x"},
        TypingCase{"SpacesTyped", "type IDC_ROTFAC 2 5", "IDC_ROTFAC", "2 5"},
        TypingCase{"SlotTakesNoKeystrokes", "type IDC_SLOT 5", "IDC_SLOT", "0"},
        TypingCase{"TextIsTheRestOfTheLine", "text IDC_ROTOFF  a b ", "IDC_ROTOFF", " a b "},
        TypingCase{"TextMayBeEmpty", "text IDC_ROTOFF", "IDC_ROTOFF", ""},
        TypingCase{"ProgramSetsAnyTextIntoDigitBoxes", "text IDC_ACROSS x1", "IDC_ACROSS",
                   "x1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A typed reverse period of 10 starts its countdown at 5. The click at x = 102 would move RotCenX
// to about 0.183; that it reads 0.5 afterwards shows that a change of the length puts the centre
// back.
TEST_F(ScriptTest, TypedAndSetTextsRunTheirHandlers)
{
    const RunResult r = Run("type IDC_ACROSS 2x0\nget across\n"
                            "text IDC_DOWN 3\nget down\n"
                            "type IDC_ROTFAC -2.5\nget RotFac\n"
                            "type IDC_REVERSE 10\nget m_reversePeriod\nget m_reverseCountdown\n"
                            "mouse down 102 108\ntype IDC_LEN .5\nget Len\nget RotCenX\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "across 20\ndown 3\nRotFac -2.5\nm_reversePeriod 10\n"
                     "m_reverseCountdown 5\nLen 0.5\nRotCenX 0.5\n");
}

// ---------------------------------------------------------------------------------------------
// Keys, system commands, help

TEST_F(ScriptTest, EnterChangesNothing)
{
    // Besides the text and the value, the frame count shows that the key did not cause a paint.
    const RunResult r = Run("type IDC_LEN .9\nkey enter\nget text IDC_LEN\nget Len\nget frames\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "text IDC_LEN .9\nLen 0.9\nframes 0\n");
}

// The lines after `key esc` are there to be noticed: a second "frames 0" or the exit code 2 of an
// unknown command would show that reading went on.
TEST_F(ScriptTest, EscQuitsWithCodeZeroAndNothingAfterItRuns)
{
    const RunResult r = Run("get frames\nkey esc\nget frames\nno such command\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "frames 0\nquit 0\n");
}

struct SysCase {
    // Unsigned, so that the largest 32-bit id, 4294967295, can be given.
    unsigned id;
    const char* printed;
};

void PrintTo(const SysCase& c, std::ostream* os) { *os << c.id; }

class SysCommand : public ScriptTest, public ::testing::WithParamInterface<SysCase> {};

TEST_P(SysCommand, OnlyTheAboutCommandsOpenTheAboutBox)
{
    const SysCase& c = GetParam();
    // The final `get frames` proves that the run went on after the command, with or without a box.
    // The ids 16, 17 and 31 open the box while 15 and 32 do not, which marks both ends of the
    // range.
    const RunResult r = Run("sys " + std::to_string(c.id) + "\nget frames\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.printed) + "frames 0\n");
}

INSTANTIATE_TEST_SUITE_P(Ids, SysCommand,
                         ::testing::Values(SysCase{16, "about Torvelle\n"},
                                           SysCase{17, "about Torvelle\n"},
                                           SysCase{31, "about Torvelle\n"},
                                           SysCase{0, ""}, SysCase{15, ""}, SysCase{32, ""},
                                           SysCase{61536, ""}, SysCase{4294967295u, ""}),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

// The places are tried in a fixed order, and the test removes or adds one at a time. Under
// --script the page is not opened; its path is printed after "open".
TEST_F(ScriptTest, HelpButtonOpensThePageBelowTheCurrentDirectoryElseTheOneBesideTheProgram)
{
    // None below the current directory: the build tree's copy, beside the program.
    const fs::path built = fs::path(TORVELLE_BINARY).parent_path() / "docs" / "torvelle.html";
    // The name and the number 1042 mean the same button, hence two equal answers.
    RunResult r = Run("click IDC_HELP_BUTTON\nclick 1042\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "open " + built.string() + "\nopen " + built.string() + "\n");

    // One below the current directory comes first.
    fs::create_directory(m_runDir / "docs");
    WriteFile(m_runDir / "docs" / "torvelle.html", "<html></html>\n");
    EXPECT_EQ(Run("click IDC_HELP_BUTTON\n").out,
              "open " + (m_runDir / "docs" / "torvelle.html").string() + "\n");

    // A program with no page anywhere says where it looked, and goes on.
    fs::remove_all(m_runDir / "docs");
    fs::create_directory(m_dir / "bin");
    // The copied program stands in a folder that has no docs beside it, so none of the places
    // holds the page. The message lists them in the order of the search, worked out from the
    // folder of the copy.
    fs::copy_file(TORVELLE_BINARY, m_dir / "bin" / "torvelle");
    m_program = (m_dir / "bin" / "torvelle").string();
    r = Run("click IDC_HELP_BUTTON\nget frames\n");
    // A missing page is a notice, not an error: the script runs on and ends with 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "messagebox Torvelle | The help page torvelle.html cannot be found. It was "
                     "looked for in docs below the current folder, in " +
                         (m_dir / "share" / "torvelle").string() + ", in " +
                         (m_dir / "bin" / "docs").string() + ".\nframes 0\n");
}

// The two folders hold presets with different widths, 4 and 6, so the value of `across` tells
// which one was read, and the place of the new 1.torvelle tells which one was written.
TEST_F(ScriptTest, PresetsLiveInTheFolderTheCommandLineNames)
{
    WriteFile(m_runDir / "0.torvelle", "W 4\n");
    fs::create_directory(m_dir / "mine");
    WriteFile(m_dir / "mine" / "0.torvelle", "W 6\n");
    const std::string script = "get across\nclick IDC_STORE_NEW\n";

    // Without an option: the current directory, as ever.
    RunResult r = Run("get across\n");
    EXPECT_EQ(r.out, "across 4\n");

    // --presets DIR: the start-up preset and every store are DIR's.
    r = Spawn(script, {"--presets", (m_dir / "mine").string(), "--script", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "across 6\n");
    EXPECT_TRUE(fs::exists(m_dir / "mine" / "1.torvelle"));
    EXPECT_FALSE(fs::exists(m_runDir / "1.torvelle"));

    // --user-presets: $XDG_DATA_HOME/torvelle, made on first use.
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied into a string, as the pointer from getenv may become invalid once the variable is
    // set.
    const std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
    ::setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    // Children inherit the changed variable, so both runs have to come before it is put back. The
    // folder "data" does not exist yet when the first of them starts.
    r = Spawn(script, {"--user-presets", "--script", "-"});
    const RunResult missing = Spawn("", {"--preset", "3", "--user-presets", "--script", "-"});
    // Restored exactly, including the case that it was not set before; later tests in this process
    // would otherwise store their presets elsewhere.
    if (oldXdg != nullptr) {
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A new folder holds no preset 0, so the run starts from the default of 11 columns and not
    // from the W 4 in the current directory.
    EXPECT_EQ(r.out, "across 11\n");
    EXPECT_TRUE(fs::exists(m_dir / "data" / "torvelle" / "1.torvelle"));
    EXPECT_FALSE(fs::exists(m_runDir / "1.torvelle"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "torvelle: no preset 3 (3.torvelle) in '" +
                               (m_dir / "data" / "torvelle").string() + "'\n");

    // A folder that is not there is refused before anything runs.
    r = Spawn(script, {"--presets", "nowhere", "--script", "-"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "torvelle: --presets: 'nowhere' is not a folder\n");
}

TEST_F(ScriptTest, FullSlotsNoticeIsPrintedAsAMessageBox)
{
    // Slot 0 is left free on purpose: the notice still appears, so storing as new does not fall
    // back on it. Empty files are enough, since only the names count as taken.
    for (int slot = 1; slot <= 999; ++slot) {
        WriteFile(m_runDir / (std::to_string(slot) + ".torvelle"), "");
    }
    const RunResult r = Run("click IDC_STORE_NEW\nget text IDC_SLOT\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "messagebox No More Room to Store Settings | No Really, i checked 1,000 files!\n"
              "text IDC_SLOT 0\n");
}

// ---------------------------------------------------------------------------------------------
// Resizing

TEST_F(ScriptTest, ResizeMovesThePanelAndStretchesTheCanvas)
{
    // The canvas follows the right and bottom edges, the edit box only the right one. From 608 to
    // 708 both move by 100 in x (548 to 648, 572 to 672). From 582 to 632 only the canvas bottom
    // moves, 580 to 630. Going back to 608 x 582 must give the first rectangles exactly, so
    // nothing may add up over several sizes.
    const RunResult r = Run(
        "resize 708 582\nget rect IDC_CANVAS\nget rect IDC_LEN\nget m_lastWidth\n"
        "get m_rebuildBuffer\nframe\nget m_rebuildBuffer\npng wider.png\n"
        "resize 708 632\nget rect IDC_CANVAS\nget rect IDC_LEN\nget m_lastHeight\n"
        "resize 508 632\nget rect IDC_CANVAS\nget rect IDC_LEN\n"
        "resize 608 582\nget rect IDC_CANVAS\nget rect IDC_LEN\nframe\npng back.png\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "rect IDC_CANVAS 2 8 648 580\nrect IDC_LEN 672 252 702 276\nm_lastWidth 708\n"
              "m_rebuildBuffer 1\nm_rebuildBuffer 0\n"
              "rect IDC_CANVAS 2 8 648 630\nrect IDC_LEN 672 252 702 276\nm_lastHeight 632\n"
              "rect IDC_CANVAS 2 8 448 630\nrect IDC_LEN 472 252 502 276\n"
              "rect IDC_CANVAS 2 8 548 580\nrect IDC_LEN 572 252 602 276\n");
    // The picture has the size of the canvas at the last frame: 648 - 2 = 646 wide and 580 - 8 =
    // 572 high.
    EXPECT_EQ(Png("wider.png").size(), QSize(646, 572));
    EXPECT_EQ(Png("back.png").size(), QSize(546, 572));
}

TEST_F(ScriptTest, ResizeMovesEveryControlOfTheWindow)
{
    std::string gets;
    std::vector<int> ids;
    for (int i = 0; i < kMainTemplate.controlCount; ++i) {
        ids.push_back(kMainTemplate.controls[i].id);
        // Asked for by number rather than by name, so that the answer can be read back as an
        // integer.
        gets += "get rect " + std::to_string(kMainTemplate.controls[i].id) + "\n";
    }
    // Fixes the number of controls. A control added to the template has to be counted here, after
    // a look at how it should follow a resize.
    ASSERT_EQ(ids.size(), 38u);
    const RunResult r = Run(gets + "resize 658 612\n" + gets);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::map<int, std::vector<int>> before;
    // The same questions are asked twice, so the first half of the answers holds the rectangles
    // before the resize and the second half those after it.
    for (size_t i = 0; i < 2 * ids.size(); ++i) {
        std::string word;
        int id = 0;
        std::vector<int> rect(4);
        lines >> word >> id >> rect[0] >> rect[1] >> rect[2] >> rect[3];
        ASSERT_TRUE(lines) << r.out;
        if (i < ids.size()) {
            before[id] = rect;
            continue;
        }
        const std::vector<int>& old = before[id];
        // Control 1000 is the canvas: its top left corner stays and the other one moves by 658 -
        // 608 = 50 and 612 - 582 = 30. All the rest keep their size and shift right by 50.
        if (id == 1000) {
            EXPECT_EQ(rect, (std::vector<int>{old[0], old[1], old[2] + 50, old[3] + 30}));
        } else {
            EXPECT_EQ(rect, (std::vector<int>{old[0] + 50, old[1], old[2] + 50, old[3]}))
                << "control " << id;
        }
    }
}

// At 1 x 1 the canvas gets a right edge of 548 - 607 = -59 and a bottom of 580 - 581 = -1. Frames
// are still counted, 1 + 3 = 4, but there is no picture left to write, not even the one from
// before the resize.
TEST_F(ScriptTest, WindowSmallerThanThePanelStillRuns)
{
    const RunResult r = Run("frame\nresize 1 1\nget rect IDC_CANVAS\nframe 3\nget frames\n"
                            "png tiny.png\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "rect IDC_CANVAS 2 8 -59 -1\nframes 4\n");
    EXPECT_EQ(r.err, "line 6: png: no frame to write: none drawn yet, or the canvas has no area, "
                     "more than 2^28 pixels or no memory for its frame\n");

    // Starts small and grows again: the first frame without an area must not keep the next one
    // from getting its buffer.
    const RunResult back = Run("resize 1 1\nframe\nresize 608 582\nframe\npng back.png\n");
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(Png("back.png").size(), QSize(546, 572));
}

// ---------------------------------------------------------------------------------------------
// Frames and the minimized window

TEST_F(ScriptTest, MinimizedWindowCountsPaintsButDoesNotStep)
{
    // The seven answers are, in order: the cell, the rebuild flag, the canvas, the frame count,
    // the cell, the frame count and the cell. Minimizing sets the rebuild flag but leaves the
    // canvas rectangle as it was.
    const RunResult r = Run("frame\npng one.png\nget cell 5\nminimize\nget m_rebuildBuffer\n"
                            "get rect IDC_CANVAS\nframe 5\nget frames\nget cell 5\n"
                            "png minimized.png\nrestore\nframe\nget frames\nget cell 5\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        out.push_back(line);
    }
    ASSERT_EQ(out.size(), 7u) << r.out;
    EXPECT_EQ(out[1], "m_rebuildBuffer 1");
    EXPECT_EQ(out[2], "rect IDC_CANVAS 2 8 548 580");
    EXPECT_EQ(out[3], "frames 6");
    // Five paints were counted, yet the cell equals the one from before minimizing. The last line
    // must differ, which proves that it is a cell that moves at all.
    EXPECT_EQ(out[4], out[0]) << "the field moved while minimized";
    EXPECT_EQ(out[5], "frames 7");
    EXPECT_NE(out[6], out[0]) << "the field did not move after restoring";
    // While minimized, png still writes the last frame drawn before.
    EXPECT_TRUE(Png("minimized.png") == Png("one.png"));
}

// `frame 0` is allowed and does nothing, then 1 + 9 paints give 10. The middle cell serves as
// probe, compared before and after a single step.
TEST_F(ScriptTest, FramesStepTheField)
{
    const RunResult r = Run("frame 0\nget frames\nget cell 60\nframe\nget cell 60\nframe 9\n"
                            "get frames\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Value(r.out, "frames"), "0");
    // Cell 60 is the middle one; it turns by RotOff * RotFac = -0.1 radian per frame.
    std::istringstream lines(r.out);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        out.push_back(line);
    }
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NE(out[1], out[2]);
    EXPECT_EQ(out[3], "frames 10");
}

// Scaled to the largest length, a few vectors turn past the float range and then to NaN
// (inf - inf), whose sign is the processor's: set on x86, clear on ARM, POWER and s390x. The
// cell's line and the stored preset say "nan" for it on every platform.
TEST_F(ScriptTest, ACellThatBecameNaNReadsAndIsStoredAsNan)
{
    // One row of eight cells, so index 2 is column 2 of row 0. The length 1e999 is beyond what a
    // float can hold and drives the vectors up; 40 frames then suffice to reach not-a-number.
    const RunResult r = Run("text IDC_ACROSS 8\ntext IDC_DOWN 1\nclick IDC_MODE_UP\n"
                            "click IDC_MODE_UP\nclick IDC_RESET\ntext IDC_ROTOFF 1\n"
                            "text IDC_LEN 1e999\nframe 40\nget cell 2\nclick IDC_STORE_NEW\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Value(r.out, "cell"), "2 nan nan 2 0");
    // The preset is searched for a whole velocity line, with its column spacing, and for any
    // "-nan" elsewhere in the file.
    const std::string preset = ReadFile(m_runDir / "1.torvelle");
    EXPECT_NE(preset.find("\nVel     nan     nan\n"), std::string::npos) << preset;
    EXPECT_EQ(preset.find("-nan"), std::string::npos) << preset;
}

// ---------------------------------------------------------------------------------------------
// Script errors and reading the script

struct ErrorCase {
    // `script` lacks its final line feed, because the test adds it together with more lines.
    const char* name;
    const char* script;
    const char* out;
    const char* err;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ScriptError : public ScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScriptError, StopsAtTheLineWithExitCodeTwo)
{
    const ErrorCase& c = GetParam();
    // Whatever follows the bad line must not run.
    const RunResult r = Run(std::string(c.script) + "\nget frames\nkey esc\n");
    // `get frames` would print a line and `key esc` would print "quit 0" and end with 0. Neither
    // the output nor the exit code may show a trace of them.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptError,
    ::testing::Values(
        ErrorCase{"UnknownCommand", "get frames\n\n# note\nfly away", "frames 0\n",
                  "line 4: unknown command 'fly'\n"},
        ErrorCase{"UnknownControlName", "click IDC_NOPE", "",
                  "line 1: click: unknown control 'IDC_NOPE'\n"},
        ErrorCase{"UnknownControlId", "get text 1003", "",
                  "line 1: get: unknown control '1003'\n"},
        ErrorCase{"HugeControlId", "get text 99999999999999999999", "",
                  "line 1: get: unknown control '99999999999999999999'\n"},
        ErrorCase{"ClickOnAnEdit", "click IDC_LEN", "",
                  "line 1: click: IDC_LEN is not a button or check box\n"},
        ErrorCase{"ClickOnALabel", "click IDC_LABEL_LEN", "",
                  "line 1: click: IDC_LABEL_LEN is not a button or check box\n"},
        ErrorCase{"CheckOnAButton", "check IDC_RESET 1", "",
                  "line 1: check: IDC_RESET is not a check box\n"},
        ErrorCase{"TypeIntoAButton", "type IDC_RESET 1", "",
                  "line 1: type: IDC_RESET is not an edit box\n"},
        ErrorCase{"TypeNothing", "type IDC_LEN", "", "line 1: type: missing characters to type\n"},
        ErrorCase{"MissingControl", "click", "",
                  "line 1: click: missing control "
                  "(an id such as 1004 or a name such as IDC_LEN)\n"},
        ErrorCase{"ExtraArgument", "click IDC_RESET now", "",
                  "line 1: click: unexpected 'now'\n"},
        ErrorCase{"ResizeZero", "resize 0 100", "",
                  "line 1: resize: W must be an integer from 1 to 100000, not '0'\n"},
        ErrorCase{"ResizeTooLarge", "resize 100 100001", "",
                  "line 1: resize: H must be an integer from 1 to 100000, not '100001'\n"},
        ErrorCase{"ResizeMissingHeight", "resize 100", "",
                  "line 1: resize: missing H (H must be an integer from 1 to 100000)\n"},
        ErrorCase{"ResizeNotANumber", "resize 1e3 100", "",
                  "line 1: resize: W must be an integer from 1 to 100000, not '1e3'\n"},
        ErrorCase{"FrameNegative", "frame -1", "",
                  "line 1: frame: N must be an integer from 0 to 10000000, not '-1'\n"},
        ErrorCase{"FrameTooMany", "frame 10000001", "",
                  "line 1: frame: N must be an integer from 0 to 10000000, not '10000001'\n"},
        ErrorCase{"FrameOverflow", "frame 99999999999999999999999", "",
                  "line 1: frame: N must be an integer from 0 to 10000000, not "
                  "'99999999999999999999999'\n"},
        ErrorCase{"CellPastTheEnd", "get cell 121", "",
                  "line 1: get: K must be an integer from 0 to 120, not '121'\n"},
        ErrorCase{"CellNegative", "get cell -1", "",
                  "line 1: get: K must be an integer from 0 to 120, not '-1'\n"},
        ErrorCase{"CellOfAnEmptyGrid", "text IDC_DOWN 0\nget cell 0", "",
                  "line 2: get: the grid has no cells\n"},
        ErrorCase{"UnknownName", "get m_nothing", "", "line 1: get: unknown name 'm_nothing'\n"},
        ErrorCase{"MouseWithoutAction", "mouse 1 2", "",
                  "line 1: mouse: expected down or move, not '1'\n"},
        ErrorCase{"MouseOtherButton", "mouse move 1 2 r", "",
                  "line 1: mouse: expected l (left button held) or nothing, not 'r'\n"},
        ErrorCase{"MouseDownWithButton", "mouse down 1 2 l", "",
                  "line 1: mouse: unexpected 'l'\n"},
        ErrorCase{"MouseTooFar", "mouse down 1000001 2", "",
                  "line 1: mouse: X must be an integer from -1000000 to 1000000, not "
                  "'1000001'\n"},
        ErrorCase{"OtherKey", "key tab", "", "line 1: key: expected enter or esc, not 'tab'\n"},
        ErrorCase{"SysNegative", "sys -16", "",
                  "line 1: sys: N must be an integer from 0 to 4294967295, not '-16'\n"},
        ErrorCase{"CheckStateTooLarge", "check IDC_DOT 2147483648", "",
                  "line 1: check: N must be an integer from -2147483648 to 2147483647, not "
                  "'2147483648'\n"},
        ErrorCase{"MinimizeWithArgument", "minimize now", "",
                  "line 1: minimize: unexpected 'now'\n"},
        ErrorCase{"PngBeforeAnyFrame", "png a.png", "",
                  "line 1: png: no frame to write: none drawn yet, or the canvas has no area, "
                  "more than 2^28 pixels or no memory for its frame\n"},
        ErrorCase{"PngWithoutPath", "frame\npng", "", "line 2: png: missing PATH\n"},
        ErrorCase{"PngIntoAMissingFolder", "frame\npng /nonexistent/x.png", "",
                  "line 2: png: cannot write '/nonexistent/x.png': No such file or "
                  "directory\n"},
        ErrorCase{"PngOntoAFolder", "frame\npng .", "",
                  "line 2: png: cannot write '.': a folder has that name\n"},
        ErrorCase{"PngOntoADevice", "frame\npng /dev/null", "",
                  "line 2: png: cannot write '/dev/null': a device has that name\n"},
        ErrorCase{"RecordWithoutPath", "record", "", "line 1: record: missing PATH (or stop)\n"},
        ErrorCase{"RecordUnknownExtension", "record clip.png", "",
                  "line 1: record: cannot record to 'clip.png': the name must end in .gif, "
                  ".mp4 or .webm\n"},
        // Quotes belong to the name and are shown once, as they stand.
        ErrorCase{"RecordQuotedName", "record \"quoted name.MP4\"", "",
                  "line 1: record: cannot record to '\"quoted name.MP4\"': the name must end in "
                  ".gif, .mp4 or .webm\n"},
        ErrorCase{"RecordEveryZero", "record clip.gif 0", "",
                  "line 1: record: EVERY must be an integer from 1 to 6000, not '0'\n"},
        ErrorCase{"RecordEveryNegative", "record clip.gif -2", "",
                  "line 1: record: EVERY must be an integer from 1 to 6000, not '-2'\n"},
        ErrorCase{"RecordIntoAMissingFolder", "record no/such/folder/a.gif", "",
                  "line 1: record: cannot record to 'no/such/folder/a.gif': no file can be "
                  "made there: No such file or directory\n"},
        ErrorCase{"RecordWhileRecording", "record a.gif\nframe\nrecord b.mp4", "",
                  "line 3: record: already recording to 'a.gif' (record stop ends it)\n"},
        ErrorCase{"RecordStopWithoutRecording", "record stop", "",
                  "line 1: record: not recording\n"},
        ErrorCase{"RecordStopWithoutFrames", "record a.gif\nrecord stop", "",
                  "line 2: record: cannot finish 'a.gif': no frame was recorded\n"},
        ErrorCase{"RecordingACanvasTooLarge", "resize 16500 100\nrecord a.gif\nframe", "",
                  "line 3: record: recording to 'a.gif' failed: frames larger than 16384 "
                  "pixels on a side (16438 x 90) cannot be recorded\n"},
        ErrorCase{"LongWordIsCut",
                  "get aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "",
                  "line 1: get: unknown name 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...'\n"},
        ErrorCase{"CommandsAreLowerCase", "FRAME", "", "line 1: unknown command 'FRAME'\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The three formats are recorded twice from the start-up state, on a 40 x 40 grid so that there is
// much to draw. Comparing the bytes also covers time stamps or random ids that an encoder might
// put into the file.
TEST_F(ScriptTest, TheSameScriptRecordsTheSameBytesEveryTime)
{
    // Nothing in a scripted recording depends on the clock, the threads or chance.
    const char* script = "text IDC_ACROSS 40\ntext IDC_DOWN 40\nrecord a.mp4\nframe 40\n"
                         "record stop\nrecord b.webm\nframe 40\nrecord stop\nrecord c.gif 3\n"
                         "frame 30\n";
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run) {
        const RunResult r = Run(script);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> files;
        for (const char* name : {"a.mp4", "b.webm", "c.gif"}) {
            files.push_back(ReadFile(m_runDir / name));
            ASSERT_FALSE(files.back().empty()) << name;
            // Removed after reading, so the second run cannot be compared with a leftover of the
            // first.
            fs::remove(m_runDir / name);
        }
        if (run == 0) {
            first = files;
        } else {
            EXPECT_TRUE(files == first) << "a recording differs from the same script's last one";
        }
    }
}

TEST_F(ScriptTest, ARecordingThatCannotBeFinishedAtTheEndNamesTheLastLine)
{
    // With the last line ended or not.
    for (const char* script :
         {"record a.gif\nget frames\n# done\n", "record a.gif\nget frames\n# done"}) {
        const RunResult r = Run(script);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "frames 0\n");
        EXPECT_EQ(r.err, "line 3: record: cannot finish 'a.gif': no frame was recorded\n");
    }
}

// Line ends may be CR LF, words may be separated by several blanks or tabs, and blanks may stand
// before and after a command. The last command has no line end and must run all the same.
TEST_F(ScriptTest, AcceptsCrLfBlanksCommentsAndALastLineWithoutEnd)
{
    const RunResult r = Run("# a comment\r\n\r\n   \t\r\n  # indented comment\r\n"
                            "text IDC_ROTOFF 0.5\r\n\tget   text\tIDC_ROTOFF \r\nget RotOff");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "text IDC_ROTOFF 0.5\nRotOff 0.5\n");
}

TEST_F(ScriptTest, RefusesNulBytesAndOverlongLines)
{
    // The length is given because the literal holds a NUL byte and would be cut there: 11 + 12 +
    // 11 = 34 characters. The first line has already run when the second is refused.
    const RunResult nul = Run(std::string("get frames\nget fr\0ames\nget frames\n", 34));
    EXPECT_EQ(nul.exitCode, 2);
    EXPECT_EQ(nul.out, "frames 0\n");
    EXPECT_EQ(nul.err, "line 2: the line holds a NUL byte\n");

    // The limit is 2^20 = 1048576 bytes without the line end. '#' and limit - 1 letters fill it
    // exactly, and the CR does not count. One letter more is refused, even in a comment.
    const size_t limit = size_t{1} << 20;
    const std::string longest = "#" + std::string(limit - 1, 'x');
    const RunResult fits = Run(longest + "\r\nget frames\n");
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_EQ(fits.out, "frames 0\n");

    const RunResult tooLong = Run("get frames\n" + longest + "x\nget frames\n");
    EXPECT_EQ(tooLong.exitCode, 2);
    EXPECT_EQ(tooLong.out, "frames 0\n");
    EXPECT_EQ(tooLong.err, "line 2: the line is longer than 1048576 bytes\n");

    // A long text goes into its box whole.
    const std::string text(limit - 20, '7');
    const RunResult longText = Run("text IDC_LEN " + text + "\nget text IDC_LEN\n");
    EXPECT_EQ(longText.exitCode, 0) << longText.err;
    EXPECT_EQ(longText.out, "text IDC_LEN " + text + "\n");
}

TEST_F(ScriptTest, ReadsTheScriptFromAFile)
{
    // The file goes through the same reader as standard input: frames run, and `key esc` ends with
    // its quit line.
    const RunResult r = RunFile("frame 2\nget frames\nkey esc\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "frames 2\nquit 0\n");

    const RunResult missing = Spawn("", {"--script", (m_dir / "missing.txt").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "");
    // Only that something is said is checked here; the exact words for a missing script are in the
    // table of command lines below.
    EXPECT_NE(missing.err, "");
}

// ---------------------------------------------------------------------------------------------
// The command line, the README's example and output that cannot be written

TEST_F(ScriptTest, CommandLineAnswersAndExitCodes)
{
    // The expected help comes from the same function as the program's, so the test checks that it
    // is printed whole and to standard output, not its wording.
    const std::string kUsage = HelpText();
    const std::string kSeeHelp = " (see torvelle --help)\n";
    // The name begins with a dash, so it has to be given as --script=-dash.txt or after "--" to be
    // read as a file where it might look like an option. The folder 6.torvelle has the name of a
    // preset without being one.
    WriteFile(m_runDir / "-dash.txt", "get frames\n");
    WriteFile(m_runDir / "3.torvelle", "W 3\nH 2\n");
    fs::create_directory(m_runDir / "6.torvelle");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int exitCode;
    } cases[] = {
        {"Help", {"--help"}, kUsage, "", 0},
        {"ShortHelp", {"-h"}, kUsage, "", 0},
        {"UnknownArgument", {"--bogus"}, "", "torvelle: unknown option 'bogus'" + kSeeHelp, 2},
        {"ScriptWithoutFile", {"--script"}, "",
         "torvelle: missing value after '--script'" + kSeeHelp, 2},
        {"ScriptWithTwoFiles", {"--script", "a", "b"}, "",
         "torvelle: unexpected argument 'b'" + kSeeHelp, 2},
        {"MissingScript", {"--script", "missing.txt"}, "",
         "torvelle: cannot open script 'missing.txt': No such file or directory\n", 2},
        {"ScriptIsAFolder", {"--script", "."}, "",
         "torvelle: cannot open script '.': Is a directory\n", 2},
        {"ScriptWithEquals", {"--script=-dash.txt"}, "frames 0\n", "", 0},
        {"DashFileAfterDashes", {"--script", "--", "-dash.txt"}, "frames 0\n", "", 0},
        {"QtOptionsPassed", {"-platform", "offscreen", "--script", "-dash.txt"},
         "frames 0\n", "", 0},
        {"PresetLoaded", {"--preset", "3", "--script", "-dash.txt"}, "frames 0\n", "", 0},
        {"PresetMissing", {"--preset", "4", "--script", "-dash.txt"}, "",
         "torvelle: no preset 4 (4.torvelle) in the current directory\n", 2},
        {"PresetIsAFolder", {"--preset", "6", "--script", "-dash.txt"}, "",
         "torvelle: preset 6 (6.torvelle) in the current directory is not a file\n", 2},
        {"PresetBad", {"--preset", "four"}, "",
         "torvelle: --preset needs a preset number from 0 to 999, not 'four'" + kSeeHelp, 2},
    };
    for (const auto& c : cases) {
        const RunResult r = Spawn("", c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }

    // Kept out of the table because the number changes from version to version; only its form is
    // checked.
    const RunResult version = Spawn("", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(IsVersionLine(version.out)) << version.out;

    // A closed standard input is not an empty script.
    m_closeInput = true;
    const RunResult closedInput = Run("get frames\n");
    EXPECT_EQ(closedInput.exitCode, 2);
    EXPECT_EQ(closedInput.out, "");
    EXPECT_EQ(closedInput.err, "torvelle: cannot read the script: standard input is closed\n");

    // Nor is one that cannot be read: it used to end the script at once with code 0.
    m_closeInput = false;
    // A folder can be opened for reading, but reading from it fails. The error therefore comes
    // from the script reader, with a line number, and not from opening.
    m_inputFrom = m_dir;
    const RunResult folderInput = Run("");
    EXPECT_EQ(folderInput.exitCode, 2);
    EXPECT_EQ(folderInput.out, "");
    EXPECT_EQ(folderInput.err, "line 1: the script cannot be read\n");
}

// A run driven through pipes: the test writes the script's lines as it goes and reads what the
// program prints, so that it can act at a known point of the run.
class PipedRun {
public:
    // Which ends of the pipes the program gets: as a shell gives them, or non-blocking, as a
    // parent may make them.
    enum class Ends { Blocking, NonBlocking };

    // Runs `--script script` in `dir` ("-" reads what Send writes); standard error goes to the
    // file `errors`.
    PipedRun(const std::string& program, const fs::path& dir, const fs::path& errors,
             const std::string& script = "-", Ends ends = Ends::Blocking)
    {
        // The test writes on after the program may have ended.
        m_oldPipeAction = ::signal(SIGPIPE, SIG_IGN);
        // Index 0 of a pipe is the reading end and index 1 the writing end: the program reads from
        // `in` and writes to `out`, and the test holds the opposite ends.
        int in[2];
        int out[2];
        // Each failure before fork returns with m_pid still at -1, so Started() is false. The
        // tests have to ask for it before they do anything else.
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        // The flag belongs to the open end, not to the descriptor number, so it survives dup2 and
        // exec. The test's own ends are not touched and go on blocking.
        if (ends == Ends::NonBlocking && (::fcntl(in[0], F_SETFL, O_NONBLOCK) != 0 ||
                                          ::fcntl(out[1], F_SETFL, O_NONBLOCK) != 0)) {
            return;
        }
        m_pid = ::fork();
        // The child closes the test's ends that it inherited. If it kept the writing end of its
        // own input, it would never see the end of the script; with the reading end of its output
        // it would not notice that the reader had gone.
        if (m_pid == 0) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 ||
                ::chdir(dir.c_str()) != 0) {
                ::_exit(127);
            }
            // The program starts as from a shell, not with the test's own ignoring of SIGPIPE.
            ::signal(SIGPIPE, SIG_DFL);
            ::close(in[1]);
            ::close(out[0]);
            ::execl(program.c_str(), program.c_str(), "--script", script.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // Before this the test has closed the ends that the program uses. Otherwise its own copy
        // of the output's writing end would keep ReadAll waiting after the program had ended.
        m_in = in[1];
        m_out = out[0];
    }
    // Closes the pipes, then stops and collects a program that still runs, so a failed ASSERT in a
    // test leaves no process behind. Once WaitForEnd has collected it, the number may belong to
    // another process and must not be killed. The old SIGPIPE action comes back last.
    ~PipedRun()
    {
        CloseInput();
        CloseOutput();
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::signal(SIGPIPE, m_oldPipeAction);
    }

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // A pipe may take only part of the text, hence the loop. On a full pipe the write waits until
    // the program reads. After the program has closed its input the write returns an error, as
    // SIGPIPE is ignored here.
    void Send(std::string_view text) const
    {
        for (size_t at = 0; at < text.size();) {
            const ssize_t put = ::write(m_in, text.data() + at, text.size() - at);
            if (put <= 0) {
                return;  // the program has stopped reading
            }
            at += static_cast<size_t>(put);
        }
    }
    // The next line the program prints, without its end; empty at the end of the output.
    std::string ReadLine() const
    {
        std::string line;
        char c = 0;
        // Reads one byte at a time, so what follows the line feed stays in the pipe for the next
        // ReadLine or ReadAll.
        while (::read(m_out, &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        return line;
    }
    // Everything the program prints until it closes its output.
    std::string ReadAll() const
    {
        std::string printed;
        char buffer[65536];
        // A read gives 0 only when the last writing end is closed, so this returns after the
        // program has ended or closed its output, not at a pause.
        for (ssize_t got; (got = ::read(m_out, buffer, sizeof buffer)) > 0;) {
            printed.append(buffer, static_cast<size_t>(got));
        }
        return printed;
    }
    void CloseInput() { CloseDescriptor(m_in); }
    void CloseOutput() { CloseDescriptor(m_out); }
    // The wait status once the program has ended, within `limit`; none if it runs on.
    std::optional<int> WaitForEnd(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // The program is left running; the destructor stops it.
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_ended = true;
        return status;
    }

private:
    static void CloseDescriptor(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
            // Marking the descriptor as closed makes a second call harmless. The destructor calls
            // both close functions even if the test has done so already, and closing the old
            // number again could hit another file.
            fd = -1;
        }
    }

    // The starting values describe a run that was not started, so the destructor works even after
    // the constructor gave up early.
    void (*m_oldPipeAction)(int) = SIG_DFL;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_ended = false;
};

// Standard input and output may be non-blocking pipes (a parent made them so): the program waits
// for a script's next lines and for a slow reader, where it used to take "no data yet" for the
// end of the script, and "no room yet" for a failed write (code 3).
TEST_F(ScriptTest, WaitsForNonBlockingStandardInputAndOutput)
{
    // The script is about 440000 bytes and its output about 360000, both far more than the 64 KiB
    // a Linux pipe usually holds, so each side has to wait for the other several times.
    PipedRun run(m_program, m_runDir, m_dir / "stderr.txt", "-", PipedRun::Ends::NonBlocking);
    ASSERT_TRUE(run.Started());
    // Far more output than a pipe holds, while nobody reads for a while.
    std::string lines = "frame 3\n";
    for (int i = 0; i < 40000; ++i) {
        lines += "get frames\n";
    }
    // The script goes in from a thread of its own: its second part is more than a pipe holds,
    // and the program reads it only as its output drains. A program that stopped reading early
    // closes the pipe: the rest is not sent, and the test fails on the output.
    std::thread writer([&] {
        run.Send("get frames\n");
        // For these 300 ms the program has run its only line and finds the input empty but not
        // closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.Send(lines);
        // The end of input has to come from this thread, after the last byte; without it the
        // program would wait for more and ReadAll would not return.
        run.CloseInput();
    });
    // Longer than the writer's pause, so that the output pipe fills up before anyone reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::string printed = run.ReadAll();
    // Joined before the first ASSERT that follows: leaving the test with the thread still joinable
    // would end the whole test program.
    writer.join();
    const std::optional<int> status = run.WaitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    std::string expected = "frames 0\n";
    for (int i = 0; i < 40000; ++i) {
        expected += "frames 3\n";
    }
    // The sizes are compared on their own because they tell a cut-off output at once; the message
    // shows just the first 80 characters of the long text.
    EXPECT_EQ(printed.size(), expected.size());
    EXPECT_TRUE(printed == expected) << printed.substr(0, 80);
}

// Ctrl+C, a kill or a hang-up ends a run as `key esc` would: a recording under way is finished
// and put in place, during a long `frame N` or while the run waits for its next line, and then
// the program ends by that signal, as a shell expects.
TEST_F(ScriptTest, AStopSignalFinishesTheRecordingAndEndsTheRun)
{
    struct Case {
        int signal;
        bool duringFrames;
        int again;  // a second signal soon after, or 0
    };
    // The same script ended by `record stop` gives the file to compare with. This is possible
    // because equal scripts record equal bytes.
    ASSERT_EQ(Run("record stopped.gif\nframe 3\nrecord stop\n").exitCode, 0);
    const std::string expected = ReadFile(m_runDir / "stopped.gif");
    // A closed terminal sends SIGHUP twice, and a session's end SIGTERM and then SIGHUP: the
    // second changes nothing.
    const Case cases[] = {{SIGINT, true, 0}, {SIGTERM, false, 0}, {SIGHUP, true, SIGHUP},
                          {SIGTERM, true, SIGHUP}};
    for (const Case c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.again != 0 ? " twice" : ""));
        fs::remove(m_runDir / "stopped.gif");
        PipedRun run(m_program, m_runDir, m_dir / "stderr.txt");
        ASSERT_TRUE(run.Started());
        run.Send("record stopped.gif\nframe 3\nget frames\n");
        // Waiting for this answer makes sure that the three frames are recorded before the signal
        // is sent.
        ASSERT_EQ(run.ReadLine(), "frames 3");
        if (c.duringFrames) {
            // The largest count that `frame` accepts, so that the run is still busy with it after
            // half a second.
            run.Send("frame 10000000\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_EQ(::kill(run.Pid(), c.signal), 0);
        if (c.again != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(::kill(run.Pid(), c.again), 0);
        }
        const std::optional<int> status = run.WaitForEnd(std::chrono::seconds(30));
        ASSERT_TRUE(status) << "the run went on after the signal";
        // The program must end by the signal itself and not by an exit code, so that its parent
        // can tell. With two signals it is the first one that counts.
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
        const DecodedMedia media = DecodeMedia((m_runDir / "stopped.gif").string(), false);
        EXPECT_EQ(media.error, "");
        // Stopped while waiting, the file is the one that `record stop` would have made.
        if (c.duringFrames) {
            // The three frames alone, at 10 ms a step, end well below 100 ms, so a longer file
            // shows that frames of the interrupted command were kept.
            EXPECT_GT(media.endMs, 100);
        } else {
            EXPECT_EQ(ReadFile(m_runDir / "stopped.gif"), expected);
        }
        // The finished recording has its final name and no working file is left beside it.
        EXPECT_EQ(DirectoryNames(m_runDir), std::vector<std::string>{"stopped.gif"});
        EXPECT_EQ(ReadFile(m_dir / "stderr.txt"), "");
    }
}

// A stop signal that comes while a line is only half sent ends the run before that line: the
// half is not carried out as a line of its own (here it would write a PNG named "ab", or one
// over a kept file).
TEST_F(ScriptTest, AStopSignalDropsTheHalfOfALineNotYetSent)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        PipedRun run(m_program, m_runDir, m_dir / "stderr.txt");
        ASSERT_TRUE(run.Started());
        // The last line has no line feed yet. The answer to `get frames` shows that the lines
        // before it were run, and the pause that follows lets the half line arrive.
        run.Send("frame 1\nget frames\npng ab");
        ASSERT_EQ(run.ReadLine(), "frames 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(::kill(run.Pid(), signal), 0);
        const std::optional<int> status = run.WaitForEnd(std::chrono::seconds(20));
        ASSERT_TRUE(status) << "the run went on after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
        // Neither "ab" nor any other file may exist: at the real end of the input such a line
        // would be run, after a signal it must not be.
        EXPECT_EQ(DirectoryNames(m_runDir), std::vector<std::string>{});
        EXPECT_EQ(ReadFile(m_dir / "stderr.txt"), "");
    }
}

// A run that waits, for a script from a named pipe that nobody has opened yet or for a reader
// of its output that does not read, still ends on a stop signal.
TEST_F(ScriptTest, AStopSignalReachesARunThatWaits)
{
    const fs::path fifo = m_dir / "script.fifo";
    // Opening a named pipe for reading blocks until someone opens it for writing, which nobody
    // does here. The signal thus has to reach a program that has not read its first line.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        // Each answer is 19 bytes ("text IDC_ACROSS 11"), so 20000 of them are about 380000 bytes
        // and fill the output pipe long before the script ends.
        lines += "get text IDC_ACROSS\n";
    }
    const fs::path script = m_dir / "long.txt";
    WriteFile(script, lines);
    for (const bool waitsForScript : {true, false}) {
        SCOPED_TRACE(waitsForScript ? "waiting for the script" : "waiting for its reader");
        // Its output is never read.
        PipedRun run(m_program, m_runDir, m_dir / "stderr.txt",
                     (waitsForScript ? fifo : script).string());
        ASSERT_TRUE(run.Started());
        // Time to get as far as the blocking open or the full pipe; a signal sent at once would
        // test only the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
        const std::optional<int> status = run.WaitForEnd(std::chrono::seconds(20));
        ASSERT_TRUE(status) << "the run went on after the signal";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    }
}

// A file size limit (`ulimit -f`) is met as a full disk is: the save and the recording fail with
// their reason, and the run ends with its script error, rather than being killed by SIGXFSZ.
TEST_F(ScriptTest, AFileSizeLimitIsAFailedWriteNotAKill)
{
    // The limit is 16 KiB. The preset of the 100-column grid does not fit, and neither does the
    // recording, so two ways of writing fail in one run.
    m_fileSizeLimit = 16384;
    const RunResult r = Run("type IDC_ACROSS 100\nclick IDC_STORE_NEW\nrecord r.gif 1\n"
                            "frame 200\nrecord stop\n");
    // The failed preset is only a notice and the script goes on; the failed recording is a script
    // error and ends the run with 2.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "messagebox Could Not Store Settings | '1.torvelle' could not be stored: "
                     "File too large.\n");
    EXPECT_NE(r.err.find("record: recording to 'r.gif' failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    // Neither the preset nor the recording leaves an unfinished file behind.
    EXPECT_TRUE(DirectoryNames(m_runDir).empty());
}

// A small stack limit (`ulimit -s 64`) still runs a script: the streams' buffers are not on the
// main thread's stack, which once held 128 KiB of them.
TEST_F(ScriptTest, AScriptRunsOnASmallStack)
{
    m_stackLimit = 64 * 1024;
    // The larger grid, a run of frames and a picture touch the calls that might want much stack,
    // in addition to reading and printing.
    const RunResult r = Run("type IDC_ACROSS 200\nframe 20\npng f.png\nget frames\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "frames 20\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(m_runDir / "f.png"));
}

// A reader that goes away (`torvelle --script s.txt | head -1`) ends the run as a full disk does:
// exit code 3 and the reason, with the recording finished, rather than a silent death.
TEST_F(ScriptTest, AReaderThatGoesAwayEndsTheRunWithItsRecordingFinished)
{
    PipedRun run(m_program, m_runDir, m_dir / "stderr.txt");
    ASSERT_TRUE(run.Started());
    run.Send("record gone.gif\nframe 2\nget frames\n");
    // One answer is taken from the pipe first, so the recording has its frames and the output did
    // work at the start.
    ASSERT_EQ(run.ReadLine(), "frames 2");
    run.CloseOutput();
    std::string rest;
    // Many answers follow, so the program surely writes again after the reader has gone. Send
    // stops quietly if the program ends before it has taken all of them.
    for (int i = 0; i < 100; ++i) {
        rest += "frame\nget frames\n";
    }
    run.Send(rest);
    run.CloseInput();
    const std::optional<int> status = run.WaitForEnd(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    // An ordinary exit with code 3, not death by SIGPIPE, although PipedRun gives the program the
    // default action for that signal.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
    EXPECT_EQ(ReadFile(m_dir / "stderr.txt"),
              "torvelle: cannot write to standard output: Broken pipe\n");
    EXPECT_EQ(DecodeMedia((m_runDir / "gone.gif").string(), false).error, "");
}

// The indented lines that follow the first line holding `marker` (blank lines skipped first),
// without their indent.
std::string IndentedBlockAfter(const std::string& text, std::string_view marker)
{
    std::istringstream lines(text);
    std::string line;
    // The loop has no body: it stops behind the line with the marker. If the marker is missing it
    // runs to the end of the text and the function returns an empty string.
    while (std::getline(lines, line) && line.find(marker) == std::string::npos) {
    }
    std::string block;
    while (std::getline(lines, line)) {
        // Blank lines count as a gap only before the block. Once the block has begun, a blank line
        // is not indented and ends it, so an example with an empty line inside would be cut short.
        if (line.empty() && block.empty()) {
            continue;
        }
        if (line.compare(0, 4, "    ") != 0) {
            break;
        }
        block += line.substr(4) + "\n";
    }
    return block;
}

TEST_F(ScriptTest, TheReadmeWorkedExamplePrintsWhatTheReadmeShows)
{
    const fs::path sources = TORVELLE_SOURCE_DIR;
    const std::string readme = ReadFile(sources / "README.md");
    const std::string script = IndentedBlockAfter(readme, "Save this as `spiral.txt`:");
    const std::string shown = IndentedBlockAfter(readme, "$ torvelle --script spiral.txt");
    // Rewording the README around the example loses the marker. These checks name the cause, where
    // an empty script would otherwise run and print nothing.
    ASSERT_NE(script, "") << "the README's example script was not found";
    ASSERT_NE(shown, "") << "the README's example output was not found";

    WriteFile(m_runDir / "spiral.txt", script);
    // Started the way the README says, with the file name relative to the current directory.
    const RunResult r = Spawn("", {"--script", "spiral.txt"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, shown);
    EXPECT_EQ(Png("spiral.png").size(), QSize(546, 572));
}

TEST_F(ScriptTest, OutputThatCannotBeWrittenEndsTheRunWithExitCodeThree)
{
    const std::string longText(200000, '7');
    // The store command after the lost answer is the probe: 0.torvelle exists only if the script
    // went on. In "NothingPrinted" no output is lost, so even a full disk does not matter and the
    // exit code is 0. The path ../stdin.txt is the file in which Spawn puts the script, seen from
    // the run directory.
    const struct {
        const char* name;
        Output output;
        std::vector<std::string> args;
        std::string script;
        int exitCode;
        const char* reason;  // null when nothing is lost
    } cases[] = {
        {"FullDisk", Output::Full, {"--script", "-"}, "get frames\nclick IDC_STORE_OVER\n", 3,
         "No space left on device"},
        {"Closed", Output::Closed, {"--script", "-"}, "get frames\nclick IDC_STORE_OVER\n", 3,
         "Bad file descriptor"},
        {"ClosedWithAScriptFile", Output::Closed, {"--script", "../stdin.txt"},
         "get frames\nclick IDC_STORE_OVER\n", 3, "Bad file descriptor"},
        {"AnswerLongerThanTheBuffer", Output::Full, {"--script", "-"},
         "text IDC_LEN " + longText + "\nget text IDC_LEN\nclick IDC_STORE_OVER\n", 3,
         "No space left on device"},
        {"QuitLineLost", Output::Full, {"--script", "-"}, "key esc\n", 3,
         "No space left on device"},
        {"NothingPrinted", Output::Full, {"--script", "-"}, "frame\nclick IDC_STORE_OVER\n", 0,
         nullptr},
        {"Help", Output::Full, {"--help"}, "", 3, "No space left on device"},
        {"Version", Output::Closed, {"--version"}, "", 3, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        // All cases share one directory, so the file of an earlier case has to go first. The
        // error_code overload keeps a failing remove from throwing.
        fs::remove(m_runDir / "0.torvelle", ignored);
        m_output = c.output;
        const RunResult r = Spawn(c.script, c.args);
        // The captured output is not looked at: with /dev/full the program does not write to that
        // file at all.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        if (c.reason == nullptr) {
            EXPECT_EQ(r.err, "") << c.name;
            EXPECT_TRUE(fs::exists(m_runDir / "0.torvelle")) << c.name;
        } else {
            EXPECT_EQ(r.err, std::string("torvelle: cannot write to standard output: ") +
                                 c.reason + "\n")
                << c.name;
            // The run stopped after the line whose answer was lost.
            EXPECT_FALSE(fs::exists(m_runDir / "0.torvelle")) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The anchor table itself

class NoOwner final : public ControlOwner {
public:
    // Controls need an owner to report to. This one ignores the reports, since the test is only
    // about positions.
    void OnControlNotify(NotifyCode, int) override {}
    void OnControlChanged(const Control&) override {}
};

TEST(AnchorTable, IgnoresRegistrationsPastTheLast)
{
    NoOwner owner;
    const ControlTemplate row = {1, "IDC_ANY", ControlKind::Push, 10, 10, 10, 10, ""};
    // The controls are owned here and the table gets plain pointers, so the vector is declared
    // first and outlives the table.
    std::vector<std::unique_ptr<Control>> controls;
    // One more than the table takes: with the last valid index 255 that makes 257 controls, and
    // the last registration must have no effect.
    for (int i = 0; i < AnchorTable::MAX_ANCHORS + 1; ++i) {
        controls.push_back(std::make_unique<Control>(row, owner));
    }
    AnchorTable table;
    for (const auto& control : controls) {
        table.AddAnchor(control.get(), ANCHOR_MOVE_LEFT | ANCHOR_MOVE_RIGHT);
    }
    EXPECT_EQ(table.count, AnchorTable::MAX_ANCHORS);
    EXPECT_EQ(table.controls.back(), controls[255].get());

    // Only the left and right edges were anchored, so the 7 moves both of them and the 3 has no
    // effect on top and bottom. The last registered control moves while the surplus one keeps its
    // starting rectangle.
    table.Apply(7, 3);
    const Rect start = DialogUnitsToPixels(10, 10, 10, 10);
    EXPECT_EQ(controls[255]->GetRect(),
              (Rect{start.left + 7, start.top, start.right + 7, start.bottom}));
    EXPECT_EQ(controls[256]->GetRect(), start) << "the 257th control was moved";
}

// ---------------------------------------------------------------------------------------------
// Files the program writes

TEST_F(ScriptTest, SlotTextNeverTakesAPresetOutOfTheCurrentDirectory)
{
    // Only digits at the front of the text count as a slot: "../outside" has none and ends up in
    // slot 0, "5/../../outside" in slot 5. Deleting with "../0" is refused with the text "ixnay!",
    // and 0.torvelle is still there afterwards.
    const RunResult r = Run("text IDC_SLOT ../outside\nclick IDC_STORE_OVER\n"
                            "text IDC_SLOT 5/../../outside\nclick IDC_STORE_OVER\n"
                            "text IDC_SLOT ../0\nclick IDC_DELETE_SLOT\nget text IDC_SLOT\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "text IDC_SLOT ixnay!\n");
    EXPECT_EQ(DirectoryNames(m_runDir), (std::vector<std::string>{"0.torvelle", "5.torvelle"}));
    // The directory above holds just the run directory and the files that Spawn made, so nothing
    // called "outside" was written there.
    EXPECT_EQ(DirectoryNames(m_dir),
              (std::vector<std::string>{"run", "stderr.txt", "stdin.txt", "stdout.txt"}));
}

// ---------------------------------------------------------------------------------------------
// Recording

// The pixels of a PNG the script wrote, as 0xFFRRGGBB.
std::vector<uint32_t> PngPixels(const QImage& png)
{
    const QImage image = png.convertToFormat(QImage::Format_RGB32);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < image.height(); ++y) {
        // Read row by row, since QImage may lay its rows further apart than their pixels need. The
        // top byte of this format carries no colour, so it is set to FF to match the decoded
        // frames.
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            pixels.push_back(row[x] | 0xFF000000u);
        }
    }
    return pixels;
}

// With step 1 the frames follow each other after 10 ms. By default every second paint is kept: of
// five paints those numbered 0, 2 and 4, shown at 0, 20 and 40 ms. The png commands stand right
// after these paints, so each picture has its frame in the file.
TEST_F(ScriptTest, RecordedGifFramesAreTheFramesThePngCommandWrites)
{
    // Every step, then the default of every second step; the field turns faster after a
    // click on the tail box, so no two frames are alike.
    const RunResult r = Run(
        "record steps.gif 1\nframe\npng 0.png\nframe\npng 1.png\nclick IDC_TAIL\nframe\npng 2.png\n"
        "record stop\n"
        "record default.gif\nframe\npng d0.png\nframe 2\npng d1.png\nframe 2\npng d2.png\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const DecodedMedia steps = DecodeMedia((m_runDir / "steps.gif").string());
    ASSERT_EQ(steps.error, "");
    EXPECT_EQ(steps.width, 546);
    EXPECT_EQ(steps.height, 572);
    ASSERT_EQ(steps.frames.size(), 3u);
    EXPECT_EQ(steps.timesMs, (std::vector<int64_t>{0, 10, 20}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(steps.frames[i] == PngPixels(Png(std::to_string(i) + ".png"))) << i;
    }
    // The first two frames differ. Otherwise a file that repeats one picture could pass the
    // comparisons above.
    EXPECT_FALSE(steps.frames[0] == steps.frames[1]);

    // The end of the script finished the second recording: 5 paints, steps 0, 2 and 4 kept.
    const DecodedMedia every2 = DecodeMedia((m_runDir / "default.gif").string());
    ASSERT_EQ(every2.error, "");
    EXPECT_EQ(every2.timesMs, (std::vector<int64_t>{0, 20, 40}));
    ASSERT_EQ(every2.frames.size(), 3u);
    EXPECT_TRUE(every2.frames[0] == PngPixels(Png("d0.png")));
    EXPECT_TRUE(every2.frames[1] == PngPixels(Png("d1.png")));
    EXPECT_TRUE(every2.frames[2] == PngPixels(Png("d2.png")));
}

// `frames` is the number of paints divided by `every`, rounded up, because the first paint is
// always kept: 7 paints with every 2 keep 0, 2, 4 and 6, and 7 with every 3 keep 0, 3 and 6.
struct RecordingCase {
    const char* name;
    const char* script;
    int exitCode;
    const char* file;
    const char* codec;
    int width;
    int height;
    int frames;
    int every;
};

void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }

class ScriptRecording : public ScriptTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(ScriptRecording, IsFinishedHoweverTheScriptEnds)
{
    const RecordingCase& c = GetParam();
    const RunResult r = Run(c.script);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Only the recording is left in the directory, no temporary file beside it.
    EXPECT_EQ(DirectoryNames(m_runDir), std::vector<std::string>{c.file});
    const DecodedMedia media = DecodeMedia((m_runDir / c.file).string(), false);
    ASSERT_EQ(media.error, "");
    EXPECT_EQ(media.codec, c.codec);
    EXPECT_EQ(media.width, c.width);
    EXPECT_EQ(media.height, c.height);
    ASSERT_EQ(media.timesMs.size(), static_cast<size_t>(c.frames));
    for (int i = 0; i < c.frames; ++i) {
        // One step lasts 10 ms, so frame i is shown at i * every * 10 ms; with every 5 the second
        // frame comes at 50 ms.
        EXPECT_EQ(media.timesMs[i], i * c.every * 10) << "frame " << i;
    }
    // The rate is 100 steps a second divided by `every`. It is compared for the video formats
    // only; for a GIF the times of the frames have to do.
    if (media.codec != "gif") {
        EXPECT_NEAR(media.frameRate, 100.0 / c.every, 0.01);
    }
}

// The cases differ in how the recording ends: by command, by the end of the script, by esc and by
// a script error, which keeps its exit code 2. In the last one the canvas is 545 x 571, and the
// video is filled up to the even size 546 x 572. The two blanks inside its name are kept, while
// the 5 after the tab is read as EVERY.
INSTANTIATE_TEST_SUITE_P(
    Endings, ScriptRecording,
    ::testing::Values(
        RecordingCase{"Mp4StoppedEveryStep", "record a.mp4 1\nframe 5\nrecord stop\n", 0, "a.mp4",
                      "h264", 546, 572, 5, 1},
        RecordingCase{"WebMAtTheEndOfTheScript", "record a.webm\nframe 7\n", 0, "a.webm", "vp9",
                      546, 572, 4, 2},
        RecordingCase{"Mp4CutShortByEsc", "record a.mp4\nframe 6\nkey esc\nframe 6\n", 0, "a.mp4",
                      "h264", 546, 572, 3, 2},
        RecordingCase{"GifCutShortByAScriptError", "record a.gif 3\nframe 7\nfly\nframe 6\n", 2,
                      "a.gif", "gif", 546, 572, 3, 3},
        RecordingCase{"WebMOddCanvasPaddedAndNameWithBlanks",
                      "resize 607 581\nrecord my  clip.webm\t 5\nframe 10\n", 0, "my  clip.webm",
                      "vp9", 546, 572, 2, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptTest, PngThatCannotBeWrittenLeavesTheOldFileWhole)
{
    WriteFile(m_runDir / "frame.png", "an older picture");
    // Declared outside the block so that it outlives the limit, which must be gone before the
    // second run.
    RunResult full;
    {
        // The frame's PNG needs more than 2 KiB: the disk is full before it is written.
        FileSizeLimit limit(2048);
        ASSERT_TRUE(limit.ok());
        full = Run("frame\npng frame.png\n");
    }
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_EQ(full.err, "line 2: png: cannot write 'frame.png': File too large\n");
    // The old file is untouched and nothing lies beside it, so a failed write neither cuts the
    // target short nor leaves a part of the new picture.
    EXPECT_EQ(ReadFile(m_runDir / "frame.png"), "an older picture");
    EXPECT_EQ(DirectoryNames(m_runDir), std::vector<std::string>{"frame.png"});

    // The same command without the limit replaces the old text by a real picture, so it was the
    // limit that stopped the first run.
    const RunResult written = Run("frame\npng frame.png\n");
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(Png("frame.png").size(), QSize(546, 572));
    EXPECT_EQ(DirectoryNames(m_runDir), std::vector<std::string>{"frame.png"});
}

}  // namespace
