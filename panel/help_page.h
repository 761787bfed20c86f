#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The help page's file name, wherever it lies.
inline constexpr const char* kHelpPageName = "torvelle.html";

// Where the help button finds its page: docs/torvelle.html below `currentDir` first (skipped
// when `currentDir` is empty), then torvelle.html in each of `folders` in turn. Only a regular
// file (or a link to one) counts; none when no candidate is one.
std::optional<std::filesystem::path> FindHelpPage(const std::filesystem::path& currentDir,
                                                  const std::vector<std::string>& folders);

// The message box's text when FindHelpPage finds nothing: every place that was looked at.
std::string HelpPageMissingText(const std::vector<std::string>& folders);
