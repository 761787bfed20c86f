#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The zlib stream (RFC 1950, RFC 1951) of `data`, with a 32 KiB window. The same bytes give the
// same stream on every platform and in every build.
std::string ZlibStream(const std::vector<uint8_t>& data);

// The code lengths, none longer than `limit` bits, that code symbols of these counts in the
// fewest bits (package-merge; 2^limit must reach the number of symbols used). Ties in weight are
// broken by symbol number, so the lengths depend on the counts alone. Fewer than two symbols
// used still get a code of two one-bit symbols (the one used, and symbol 0 or 1), which every
// decoder takes.
std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint32_t>& counts, int limit);
