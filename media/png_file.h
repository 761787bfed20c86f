#pragma once

#include <cstdint>
#include <string>

// Writes width x height pixels (0x00RRGGBB, rows top to bottom, no padding) as a PNG file at
// `path`, replacing any file there atomically (through a symbolic link, the file it points to):
// when the file cannot be written, false is returned, `error` says why ("No such file or
// directory", "a folder has that name") and an old file of that name stays as it was.
bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height,
                  std::string& error);
