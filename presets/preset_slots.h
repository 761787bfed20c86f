#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Numbered presets: slot n is the settings file "<n>.torvelle" in the current directory. A
// slot is stored when its file can be opened for reading; there is no index and no cache, so
// every search opens the candidate files one at a time.

inline constexpr int32_t kFirstSlot = 0;
inline constexpr int32_t kLastSlot = 999;

// The slot's name, its number in decimal without sign or leading zeros; "0" for slot 0.
std::string SlotName(int32_t slot);

// Whether the slot's file can be opened for reading (it is closed again at once).
bool SlotExists(int32_t slot);

// The lowest free slot from 1 to 999; none when all are stored. Slot 0 is never offered.
std::optional<int32_t> FindFreeSlot();

// The nearest stored slot below `shown`: shown - 1 down to 0. Starts no higher than the last
// slot, so any number is safe to pass.
std::optional<int32_t> FindPrevSlot(int32_t shown);

// The nearest stored slot above `shown`: shown + 1 up to 999. Starts no lower than slot 0.
std::optional<int32_t> FindNextSlot(int32_t shown);
