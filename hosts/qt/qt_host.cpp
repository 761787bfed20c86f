#include "hosts/qt/qt_host.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleFactory>

#include "hosts/common/command_line.h"
#include "hosts/common/stop_signals.h"
#include "hosts/qt/desktop_window.h"

namespace {

constexpr const char* kHowWithoutDisplay =
    "use `torvelle --script FILE` to run without a window, or start it with `xvfb-run -a torvelle`";

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// While the application is being made, Qt's messages are held back: a fatal one then means
// that the display named in the environment cannot be reached, which is said in one line.
// When the start succeeds the held messages go out as usual.
QtMessageHandler g_defaultHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> g_heldMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/,
                           const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt's own first complaint says why ("could not connect to display :1"); the fatal
        // text after it only repeats that no platform could start.
        QString reason = text;
        for (const auto& [heldType, heldText] : g_heldMessages) {
            if (heldType == QtWarningMsg || heldType == QtCriticalMsg) {
                reason = heldText;
                break;
            }
        }
        reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
        std::cerr << "torvelle: cannot open the display named by DISPLAY or WAYLAND_DISPLAY ("
                  << reason.toStdString() << "); " << kHowWithoutDisplay << '\n';
        std::_Exit(1);
    }
    g_heldMessages.emplace_back(type, text);
}

// Whether Qt's option -NAME (or --NAME) is among the arguments, followed by its value as the
// next word or, where Qt takes that form too (`withEquals`), after a '='. A word without a dash
// is a value, never an option.
bool HasArgument(int argc, char** argv, std::string_view name, bool withEquals)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        if (!arg.starts_with('-')) {
            continue;
        }
        arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
        if ((arg == name && i + 1 < argc) ||
            (withEquals && arg.starts_with(name) && arg.size() > name.size() + 1 &&
             arg[name.size()] == '=')) {
            return true;
        }
    }
    return false;
}

// Whether the environment or Qt's -platform option names somewhere for a window to open.
bool DisplayNamed(int argc, char** argv)
{
    return HasDisplay() || HasArgument(argc, argv, "platform", false);
}

// A display that cannot be opened for a start-up error's box: the error was said already.
void QuietFatalHandler(QtMsgType type, const QMessageLogContext& /*context*/,
                       const QString& /*text*/)
{
    if (type == QtFatalMsg) {
        std::_Exit(2);
    }
}

}  // namespace

void ShowStartupError(int argc, char** argv, const std::string& text)
{
    if (!DisplayNamed(argc, argv)) {
        return;
    }
    qInstallMessageHandler(QuietFatalHandler);
    QApplication app(argc, argv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Torvelle"),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool HasDisplay()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

int RunDesktop(int argc, char** argv, const CommandLine& options, const std::string& presetFolder)
{
    if (!DisplayNamed(argc, argv)) {
        std::cerr << "torvelle: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                  << kHowWithoutDisplay << '\n';
        return 1;
    }
    // Qt takes its own options out of the arguments as it starts.
    const bool styleNamed = HasArgument(argc, argv, "style", true);
    g_defaultHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication app(argc, argv);
    // The desktop entry this window belongs to, for task bars and docks.
    QGuiApplication::setDesktopFileName(QStringLiteral(TORVELLE_APP_ID));
    qInstallMessageHandler(g_defaultHandler);
    for (const auto& [type, text] : g_heldMessages) {
        g_defaultHandler(type, QMessageLogContext(), text);
    }
    g_heldMessages.clear();

    // The panel's controls are small; a style with the narrow margins they were laid out for
    // keeps every text inside its control whatever the desktop's theme.
    // A style named on the command line wins.
    if (!styleNamed) {
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(style);
        }
    }
    const std::string programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    const AppPlaces places{presetFolder, HelpFolders(programDir)};
    DesktopWindow window(places);
    if (options.preset && !window.App().Window().Send(input::LoadPreset{*options.preset})) {
        std::cerr << "torvelle: " << NoPresetText(*options.preset, presetFolder) << '\n';
        return 2;
    }
    window.ShowFrameRate(options.showFrameRate, options.showFrameRate);
    if (options.fullScreen) {
        window.showFullScreen();
    } else {
        window.show();
    }
    // From here on, Ctrl+C in the terminal, a kill or the end of the session ends the program as
    // closing the window does, so that a recording under way is finished first. Until now
    // there was nothing to finish, and such a signal ended the program at once, also where the
    // start-up waits (a box, or Qt waiting for a thread that could not be had).
    CatchStopSignals();
    std::optional<QSocketNotifier> stopNotifier;
    if (StopSignalDescriptor() >= 0) {
        stopNotifier.emplace(StopSignalDescriptor(), QSocketNotifier::Read);
        QObject::connect(&*stopNotifier, &QSocketNotifier::activated, &window, [&] {
            stopNotifier->setEnabled(false);
            window.CloseFromOutside();
        });
    }
    window.StartPump();
    return QApplication::exec();
}
