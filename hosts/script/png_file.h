#pragma once

#include <cstdint>
#include <string>

// Writes width x height pixels (0x00RRGGBB, rows top to bottom, no padding) as a PNG file at
// `path`, replacing any file there. Returns false when the file cannot be written.
bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height);
