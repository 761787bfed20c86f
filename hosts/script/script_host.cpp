#include "hosts/script/script_host.h"

#include <ostream>

#include "app/torvelle_app.h"
#include "hosts/script/script_reader.h"
#include "hosts/script/script_runner.h"

void ScriptHost::ShowMessageBox(std::string_view caption, std::string_view text)
{
    m_output << "messagebox " << caption << " | " << text << '\n';
}

void ScriptHost::RunAboutBox()
{
    // The box is made as on a desktop and closed again at once.
    const CAboutDlg about;
    m_output << "about " << about.Template().caption << '\n';
}

void ScriptHost::OpenFile(const std::string& absolutePath)
{
    m_output << "open " << absolutePath << '\n';
}

void ScriptHost::Quit(int exitCode)
{
    m_output << "quit " << exitCode << '\n';
    if (!m_quitCode) {
        m_quitCode = exitCode;
    }
}

namespace {

const char* ReadFailure(ScriptReader::Result result)
{
    switch (result) {
    case ScriptReader::Result::NulByte:
        return "the line holds a NUL byte";
    case ScriptReader::Result::TooLong:
        return "the line is longer than 1048576 bytes";
    default:
        return "the script cannot be read";
    }
}

}  // namespace

int RunScript(std::istream& input, std::ostream& output, std::ostream& errors)
{
    constexpr int kScriptError = 2;
    ScriptHost host(output);
    CTorvelleApp app;
    app.InitInstance(&host);
    ScriptRunner runner(app, output);
    ScriptReader reader(input);

    std::string line;
    std::string error;
    for (;;) {
        const ScriptReader::Result result = reader.Next(line);
        if (result == ScriptReader::Result::End) {
            break;
        }
        if (result != ScriptReader::Result::Line) {
            output.flush();
            errors << "line " << reader.LineNumber() << ": " << ReadFailure(result) << '\n';
            return kScriptError;
        }
        const bool ok = runner.RunLine(line, error);
        // Whoever drives the run through a pipe sees each answer as soon as it is made.
        output.flush();
        if (!ok) {
            errors << "line " << reader.LineNumber() << ": " << error << '\n';
            return kScriptError;
        }
        if (const std::optional<int> code = host.QuitCode()) {
            return *code;
        }
    }
    return 0;
}
