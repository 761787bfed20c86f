#include "hosts/common/command_line.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace {

constexpr int kLastPreset = 999;

// Qt's own options: those that take a value, then those that do not. They are accepted here
// so that Qt (and a session manager's -session) can have them.
const char* const kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "style", "stylesheet", "session", "display", "geometry",
    "name", "title", "visual", "cmap", "qmljsdebugger"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

QString FromLocal(const char* text) { return QString::fromLocal8Bit(text); }

}  // namespace

const char* HelpText()
{
    return "Usage: torvelle [OPTION]...\n"
           "A grid of sticks spinning about their cells at different speeds.\n"
           "\n"
           "Options:\n"
           "  -h, --help        show this help and exit\n"
           "  -v, --version     show the version and exit\n"
           "  --script FILE     run the panel actions of FILE without a window or display\n"
           "                    (- for standard input; -- before a FILE that starts with -)\n"
           "  --preset N        load preset N (the file N.torvelle) after the start-up preset\n"
           "  --fullscreen      start full screen (F11 switches, Esc leaves full screen)\n"
           "  --fps             show the frame rate on the canvas and print it once a second\n"
           "                    on standard error\n"
           "\n"
           "Qt's own options (-platform, -style, -session, ...) are passed on to Qt.\n"
           "\n"
           "Exit codes:\n"
           "  0  ended normally: Esc, the window closed, or the end of a script\n"
           "  1  the window cannot open: no display\n"
           "  2  a bad option or value, a script that cannot be read, or a script error\n"
           "  3  standard output cannot be written\n";
}

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error)
{
    // The script's path is kept byte for byte: it is taken from argv, not from Qt's text.
    std::string rawScript;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--script" && i + 2 < argc && std::string_view(argv[i + 1]) == "--") {
            // "--script -- -name": the word after -- is the file, whatever it starts with.
            rawScript = argv[i + 2];
            arguments << QStringLiteral("--script=") + FromLocal(argv[i + 2]);
            i += 2;
            continue;
        }
        if (arg == "--script" && i + 1 < argc) {
            rawScript = argv[i + 1];
        } else if (arg.substr(0, 9) == "--script=") {
            rawScript = std::string(arg.substr(9));
        }
        arguments << FromLocal(argv[i]);
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption script(QStringLiteral("script"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption preset(QStringLiteral("preset"), QString(), QStringLiteral("N"));
    const QCommandLineOption fullScreen(QStringLiteral("fullscreen"), QString());
    const QCommandLineOption fps(QStringLiteral("fps"), QString());
    for (const QCommandLineOption& option : {help, version, script, preset, fullScreen, fps}) {
        parser.addOption(option);
    }
    for (const char* name : kQtValueOptions) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(),
                                            QStringLiteral("value")));
    }
    for (const char* name : kQtFlagOptions) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString()));
    }

    if (!parser.parse(arguments)) {
        error = parser.errorText().toStdString();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = "unexpected argument '" + parser.positionalArguments().front().toStdString() + "'";
        return std::nullopt;
    }
    for (const QCommandLineOption* once : {&script, &preset}) {
        if (parser.values(*once).size() > 1) {
            error = "--" + once->names().front().toStdString() + " is given more than once";
            return std::nullopt;
        }
    }

    CommandLine line;
    if (parser.isSet(help)) {
        line.mode = CommandLine::Mode::Help;
        return line;
    }
    if (parser.isSet(version)) {
        line.mode = CommandLine::Mode::Version;
        return line;
    }
    if (parser.isSet(script)) {
        if (rawScript.empty()) {
            error = "--script needs a FILE (or - for standard input)";
            return std::nullopt;
        }
        line.mode = CommandLine::Mode::Script;
        line.scriptPath = rawScript;
    }
    if (parser.isSet(preset)) {
        const std::string text = parser.value(preset).toStdString();
        int slot = -1;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), slot);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || slot < 0 ||
            slot > kLastPreset) {
            error = "--preset needs a preset number from 0 to 999, not '" + text + "'";
            return std::nullopt;
        }
        line.preset = slot;
    }
    line.fullScreen = parser.isSet(fullScreen);
    line.showFrameRate = parser.isSet(fps);
    return line;
}

std::string NoPresetText(int slot)
{
    const std::string number = std::to_string(slot);
    return "no preset " + number + " (" + number + ".torvelle) in the current directory";
}
