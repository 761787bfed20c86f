#pragma once

#include <cstdint>
#include <string>

// The PNG file of width x height pixels (0x00RRGGBB, rows top to bottom, no padding): 8-bit RGB,
// 100 dots per inch, its rows filtered and compressed by our own deflate. Every host that
// compiles this file writes the same bytes for the same frame, whatever the platform or its
// libraries. Empty when there is no frame (a null pointer or a size below 1) or the file would
// pass PNG's 2^31 - 1 limit on a side.
std::string EncodePng(const uint32_t* pixels, int width, int height);

// Writes EncodePng's bytes as a file at `path`, replacing any file there atomically (through a
// symbolic link, the file it points to): when the file cannot be written, false is returned,
// `error` says why ("No such file or directory", "a folder has that name", no memory for the
// file) and an old file of that name stays as it was.
bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height,
                  std::string& error);
