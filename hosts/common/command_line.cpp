#include "hosts/common/command_line.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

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

// Why the program may not look into `folder` (0 when it may), once it is known to be a folder.
int SearchDenied(const std::string& folder)
{
    return ::access(folder.c_str(), X_OK) == 0 ? 0 : errno;
}

// Qt's parser speaks in sentences ("Unknown option 'bogus'."); the program's lines start in
// lower case and end without a full stop.
std::string InOurVoice(const QString& qtText)
{
    std::string text = qtText.trimmed().toStdString();
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') {
        text.front() = static_cast<char>(text.front() - 'A' + 'a');
    }
    return text;
}

// Makes `path` and any missing parents, each with mode 0700 as the XDG rules ask. 0 or errno.
int MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            return 0;
        }
    }
}

// Why a name that is_directory turned down is no preset folder: missing or something else, or,
// when it could not even be looked at (a parent without permission, a name too long), why.
std::string NotAFolderText(const std::error_code& failure)
{
    const int error = failure.value();
    if (!failure || error == ENOENT || error == ENOTDIR) {
        return "is not a folder";
    }
    return std::string("cannot be used: ") + std::strerror(error);
}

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
           "  --presets DIR     keep the presets in the folder DIR, which must exist\n"
           "  --user-presets    keep the presets in the user's data folder,\n"
           "                    $XDG_DATA_HOME/torvelle or ~/.local/share/torvelle (made when\n"
           "                    missing); the desktop menu's entry starts it so\n"
           "  --fullscreen      start full screen (F11 switches, Esc leaves full screen)\n"
           "  --fps             show the frame rate on the canvas and print it once a second\n"
           "                    on standard error\n"
           "\n"
           "Presets are the files 0.torvelle to 999.torvelle in the preset folder: the\n"
           "current directory unless --presets or --user-presets names another. The window\n"
           "and a script load 0.torvelle from that folder at start when it is there.\n"
           "\n"
           "Qt's own options (-platform, -style, -session, ...) are passed on to Qt.\n"
           "\n"
           "Exit codes:\n"
           "  0  ended normally: Esc, the window closed, or the end of a script\n"
           "  1  the window cannot open: no display, or not enough memory\n"
           "  2  a bad option or value, a preset folder that cannot be used, a script that\n"
           "     cannot be read, or a script error\n"
           "  3  standard output cannot be written\n"
           "Ctrl+C (SIGINT), SIGTERM and SIGHUP end the program as Esc does, a recording\n"
           "finished first; it then ends by that signal (a second Ctrl+C ends it at once).\n";
}

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, std::string& error)
{
    // The script's path is kept byte for byte: it is taken from argv, not from Qt's text.
    std::string rawScript;
    std::optional<std::string> rawPresets;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // The parser takes "-script" as "--script", and so does this scan.
        std::string arg = argv[i];
        if (arg.starts_with('-') && !arg.starts_with("--")) {
            arg.insert(0, 1, '-');
        }
        if (arg == "--script" && i + 2 < argc && std::string_view(argv[i + 1]) == "--") {
            // "--script -- -name": the word after -- is the file, whatever it starts with.
            rawScript = argv[i + 2];
            arguments << QStringLiteral("--script=") + FromLocal(argv[i + 2]);
            i += 2;
            continue;
        }
        if (arg == "--script" && i + 1 < argc) {
            rawScript = argv[i + 1];
        } else if (arg.starts_with("--script=")) {
            rawScript = arg.substr(9);
        } else if (arg == "--presets" && i + 1 < argc) {
            rawPresets = argv[i + 1];
        } else if (arg.starts_with("--presets=")) {
            rawPresets = arg.substr(10);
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
    const QCommandLineOption presets(QStringLiteral("presets"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption userPresets(QStringLiteral("user-presets"), QString());
    for (const QCommandLineOption& option :
         {help, version, script, preset, fullScreen, fps, presets, userPresets}) {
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
        error = InOurVoice(parser.errorText());
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = "unexpected argument '" + parser.positionalArguments().front().toStdString() + "'";
        return std::nullopt;
    }
    for (const QCommandLineOption* once : {&script, &preset, &presets}) {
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
        // A scripted run has no window to fill the screen or show a rate on: an option that
        // would do nothing is refused rather than passed over.
        for (const QCommandLineOption* windowOnly : {&fullScreen, &fps}) {
            if (parser.isSet(*windowOnly)) {
                error = "--" + windowOnly->names().front().toStdString() +
                        " is for the window and cannot be used with --script";
                return std::nullopt;
            }
        }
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
    if (parser.isSet(presets) && parser.isSet(userPresets)) {
        error = "--presets and --user-presets name two preset folders; give one";
        return std::nullopt;
    }
    if (parser.isSet(presets)) {
        line.presetPlace = CommandLine::PresetPlace::Named;
        line.presetFolder =
            rawPresets ? *rawPresets : parser.value(presets).toLocal8Bit().toStdString();
        if (line.presetFolder.empty()) {
            error = "--presets needs a folder";
            return std::nullopt;
        }
    } else if (parser.isSet(userPresets)) {
        line.presetPlace = CommandLine::PresetPlace::UserData;
    }
    line.fullScreen = parser.isSet(fullScreen);
    line.showFrameRate = parser.isSet(fps);
    return line;
}

std::string NoPresetText(int slot, const std::string& folder)
{
    const std::string number = std::to_string(slot);
    const std::string file = number + ".torvelle";
    const std::string named = number + " (" + file + ") in " +
                              (folder.empty() ? std::string("the current directory")
                                              : "'" + folder + "'");
    // A name that is there but cannot be loaded says why.
    const std::string path = folder.empty() ? file : folder + "/" + file;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return "preset " + named + " is not a file";
        }
        if (::access(path.c_str(), R_OK) != 0) {
            return "preset " + named + " cannot be read: " + std::strerror(errno);
        }
    }
    return "no preset " + named;
}

std::optional<std::string> UserPresetFolder(const char* xdgDataHome, const char* home,
                                            std::string& error)
{
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
        return std::string(xdgDataHome) + "/torvelle";
    }
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share/torvelle";
    }
    error = "--user-presets needs the user's data folder, but neither XDG_DATA_HOME nor HOME "
            "names an absolute path";
    return std::nullopt;
}

std::optional<std::string> ResolvePresetFolder(const CommandLine& line, std::string& error)
{
    std::error_code failure;
    switch (line.presetPlace) {
    case CommandLine::PresetPlace::CurrentDirectory:
        return std::string();
    case CommandLine::PresetPlace::Named:
        if (!std::filesystem::is_directory(line.presetFolder, failure)) {
            error = "--presets: '" + line.presetFolder + "' " + NotAFolderText(failure);
            return std::nullopt;
        }
        if (const int denied = SearchDenied(line.presetFolder); denied != 0) {
            error = "--presets: '" + line.presetFolder + "' cannot be used: " +
                    std::strerror(denied);
            return std::nullopt;
        }
        return line.presetFolder;
    case CommandLine::PresetPlace::UserData:
        break;
    }
    std::optional<std::string> folder =
        UserPresetFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), error);
    if (!folder) {
        return std::nullopt;
    }
    if (const int made = MakeFolders(*folder); made != 0) {
        error = "cannot make the preset folder '" + *folder + "': " + std::strerror(made);
        return std::nullopt;
    }
    if (!std::filesystem::is_directory(*folder, failure)) {
        error = "the preset folder '" + *folder + "' " + NotAFolderText(failure);
        return std::nullopt;
    }
    if (const int denied = SearchDenied(*folder); denied != 0) {
        error = "the preset folder '" + *folder + "' cannot be used: " + std::strerror(denied);
        return std::nullopt;
    }
    return folder;
}

std::vector<std::string> HelpFolders(const std::string& executableDir)
{
    return {executableDir + "/" TORVELLE_HELP_FROM_BIN, executableDir + "/docs"};
}
