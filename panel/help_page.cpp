#include "panel/help_page.h"

#include <system_error>

namespace {

bool IsFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::filesystem::path FindHelpPage(const std::filesystem::path& currentDir,
                                   const std::filesystem::path& installedDocDir)
{
    const std::filesystem::path local = currentDir / "docs" / "torvelle.html";
    if (IsFile(local) || installedDocDir.empty()) {
        return local;
    }
    const std::filesystem::path installed = installedDocDir / "torvelle.html";
    return IsFile(installed) ? installed : local;
}

std::filesystem::path InstalledDocDir()
{
#ifdef TORVELLE_DOC_DIR
    return TORVELLE_DOC_DIR;
#else
    return {};
#endif
}
