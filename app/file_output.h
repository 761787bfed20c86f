#pragma once

#include <string>
#include <string_view>

// Replaces the file at `path` (relative to the current directory, taken byte for byte) with
// `bytes`, as a whole: the new contents are written beside it, flushed and renamed into place,
// so that a failure (a full disk, a killed process) leaves any old file as it was. Returns
// whether the new file is in place.
bool ReplaceFile(const std::string& path, std::string_view bytes);
