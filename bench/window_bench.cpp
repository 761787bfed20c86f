// The whole frame of the real window (step, draw, blit) on the display that the environment
// names; run it under Xvfb with a 1920 x 1080 screen (bench/window_bench.sh does). Two
// settings: the start-up panel at the start-up size, and 1000 x 1000 spinners, typed into
// the boxes, with Dash, Dot and Cross, in a window that fills the screen. For each: frames per second and the
// process's CPU use with the real pump for a few seconds, then the cost of single frames
// (the whole pump turn, and the blit alone).
//
// When WINDOW_BENCH_SERVER_PID names the display server's process, its CPU use over each
// pump run is reported too: the server finishes the blit.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "field/spin_params.h"
#include "hosts/qt/canvas_widget.h"
#include "hosts/qt/desktop_window.h"
#include "res/resource.h"

namespace {

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc; negative when unknown.
double OtherCpuSeconds(long pid)
{
    if (pid <= 0) {
        return -1.0;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1.0;
    }
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void Measure(const char* name, DesktopWindow& window, int seconds, int frames, long serverPid)
{
    const QSize canvas = window.Canvas()->size();
    std::printf("== %s: window %d x %d, canvas %d x %d, grid %d x %d\n", name, window.width(),
                window.height(), canvas.width(), canvas.height(), window.App().State().Across(),
                window.App().State().Down());

    // The real pump on the event loop.
    const int64_t framesBefore = window.App().State().Frames();
    const double cpuBefore = ProcessCpuSeconds();
    const double serverBefore = OtherCpuSeconds(serverPid);
    QElapsedTimer wall;
    wall.start();
    window.StartPump();
    // The application's own event loop: QTest::qWait would sleep 10 ms between its rounds of
    // events and hold the pump's timer back.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    window.StopPump();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double pumped = static_cast<double>(window.App().State().Frames() - framesBefore);
    std::printf("pump: %.0f frames in %.2f s = %.1f frames/s; CPU %.0f%% of one core",
                pumped, elapsed, pumped / elapsed, 100.0 * (ProcessCpuSeconds() - cpuBefore) / elapsed);
    const double serverAfter = OtherCpuSeconds(serverPid);
    if (serverBefore >= 0.0 && serverAfter >= 0.0) {
        std::printf(", display server %.0f%%", 100.0 * (serverAfter - serverBefore) / elapsed);
    }
    std::printf("\n");

    // Single frames, back to back: the whole turn (step, draw, blit), then the blit alone.
    std::vector<double> whole;
    std::vector<double> blit;
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        window.PumpTick();
        whole.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    for (int i = 0; i < frames; ++i) {
        timer.start();
        window.Canvas()->repaint();
        blit.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    std::printf("frame: median %.2f ms a turn back to back (step, draw, blit; a big field's "
                "drawing overlaps the next turn), blit alone %.2f ms\n",
                Median(whole), Median(blit));
}

void Replace(QLineEdit* edit, const char* text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const char* server = std::getenv("WINDOW_BENCH_SERVER_PID");
    const long serverPid = server ? std::atol(server) : 0;
    std::printf("platform %s, screen %d x %d, %d s per pump run, %d single frames\n",
                qPrintable(QGuiApplication::platformName()),
                QGuiApplication::primaryScreen()->size().width(),
                QGuiApplication::primaryScreen()->size().height(), seconds, frames);

    // No preset of the current directory gets in the way.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "window_bench: no temporary directory\n");
        return 1;
    }

    DesktopWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "window_bench: the window was not shown\n");
        return 1;
    }
    Measure("start-up settings", window, seconds, frames, serverPid);

    auto* across = qobject_cast<QLineEdit*>(window.ControlWidget(IDC_ACROSS));
    auto* down = qobject_cast<QLineEdit*>(window.ControlWidget(IDC_DOWN));
    Replace(across, "1000");
    Replace(down, "1000");
    for (const int box : {IDC_DOT, IDC_CROSS}) {
        if (auto* check = qobject_cast<QAbstractButton*>(window.ControlWidget(box))) {
            check->click();
        }
    }
    window.showMaximized();
    QTest::qWait(500);
    // Without a window manager nothing maximizes; the window then takes the whole screen.
    const QRect screen = window.screen()->availableGeometry();
    if (window.size() != screen.size()) {
        window.setGeometry(screen);
        QTest::qWait(200);
    }
    Measure("1000 x 1000 spinners, Dash + Dot + Cross, maximized", window, seconds, frames, serverPid);
    return 0;
}
