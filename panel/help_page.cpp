/*
 * Tries the candidate places for the help page in order, stopping at the first regular file, and
 * words the message for a failed search.
 */
#include "panel/help_page.h"

#include <system_error>

namespace {

bool IsFile(const std::filesystem::path& path)
{
    // With an error_code the check reports failure as false instead of throwing, so a missing or
    // unreadable path just moves the search on.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::filesystem::path> FindHelpPage(const std::filesystem::path& currentDir,
                                                  const std::vector<std::string>& folders)
{
    if (!currentDir.empty()) {
        const std::filesystem::path local = currentDir / "docs" / kHelpPageName;
        if (IsFile(local)) {
            return local;
        }
    }
    for (const std::string& folder : folders) {
        // Normalized as text alone, without touching the disk: folder bin/../share gives
        // share/torvelle.html.
        const std::filesystem::path page =
            (std::filesystem::path(folder) / kHelpPageName).lexically_normal();
        if (IsFile(page)) {
            return page;
        }
    }
    return std::nullopt;
}

std::string HelpPageMissingText(const std::vector<std::string>& folders)
{
    std::string text = std::string("The help page ") + kHelpPageName +
                       " cannot be found. It was looked for in docs below the current folder";
    for (const std::string& folder : folders) {
        text += ", in ";
        text += std::filesystem::path(folder).lexically_normal().string();
    }
    text += ".";
    return text;
}
