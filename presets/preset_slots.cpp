#include "presets/preset_slots.h"

#include <algorithm>

#include "field/number_text.h"
#include "presets/settings_file.h"

std::string SlotName(int32_t slot) { return FormatFixed(static_cast<double>(slot), 0); }

bool SlotExists(int32_t slot) { return CanOpenSettingsFile(SlotName(slot)); }

std::optional<int32_t> FindFreeSlot()
{
    for (int32_t slot = 1; slot <= kLastSlot; ++slot) {
        if (!SlotExists(slot)) {
            return slot;
        }
    }
    return std::nullopt;
}

std::optional<int32_t> FindPrevSlot(int32_t shown)
{
    // In 64 bits: the shown number may be any integer a box text reads as.
    const int64_t start = std::min<int64_t>(int64_t{shown} - 1, kLastSlot);
    for (int64_t slot = start; slot >= kFirstSlot; --slot) {
        if (SlotExists(static_cast<int32_t>(slot))) {
            return static_cast<int32_t>(slot);
        }
    }
    return std::nullopt;
}

std::optional<int32_t> FindNextSlot(int32_t shown)
{
    const int64_t start = std::max<int64_t>(int64_t{shown} + 1, kFirstSlot);
    for (int64_t slot = start; slot <= kLastSlot; ++slot) {
        if (SlotExists(static_cast<int32_t>(slot))) {
            return static_cast<int32_t>(slot);
        }
    }
    return std::nullopt;
}
