#pragma once

#include <filesystem>

// Where the help button finds its page: docs/torvelle.html below `currentDir` when that file
// exists, else the installed copy in `installedDocDir` when that exists; otherwise the path
// below `currentDir`, which the desktop's viewer then reports as missing in its own way.
std::filesystem::path FindHelpPage(const std::filesystem::path& currentDir,
                                   const std::filesystem::path& installedDocDir);

// The documentation directory the build installs the page into ("" when unknown).
std::filesystem::path InstalledDocDir();
