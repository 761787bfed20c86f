#include "presets/preset_slots.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "field/number_text.h"
#include "presets/settings_reader.h"
#include "tools/atomic_file.h"

std::string SlotName(int32_t slot) { return IntegerText(slot); }

std::optional<int32_t> SlotFromText(std::string_view text)
{
    const int32_t slot = ReadInteger(text);
    if (slot < kFirstSlot || slot > kLastSlot) {
        return std::nullopt;
    }
    return slot;
}

std::optional<std::string> PresetNameFromText(std::string_view text)
{
    if (text == kRefusedSlotText) {
        return std::string(kRefusedSlotText);
    }
    if (const std::optional<int32_t> slot = SlotFromText(text)) {
        return SlotName(*slot);
    }
    return std::nullopt;
}

bool SlotStored(int32_t slot) { return CanOpenSettingsFile(SlotName(slot)); }

bool SlotTaken(int32_t slot)
{
    // Anything but a plain "no such file" counts as taken: a store must never replace it.
    struct stat info {};
    return lstat(SettingsFileName(SlotName(slot)).c_str(), &info) == 0 || errno != ENOENT;
}

std::optional<int32_t> FindFreeSlot(int32_t first)
{
    for (int32_t slot = std::max(first, 1); slot <= kLastSlot; ++slot) {
        if (!SlotTaken(slot)) {
            return slot;
        }
    }
    return std::nullopt;
}

NewSlotStore StoreInNewSlot(const SettingsSnapshot& snapshot)
{
    std::optional<int32_t> slot = FindFreeSlot();
    if (!slot) {
        return {};
    }
    AtomicFileWriter writer(SettingsFileName(SlotName(*slot)));
    const auto write = [&writer](std::string_view piece) { return writer.Write(piece); };
    if (!writer.IsOpen() || !FormatSettings(snapshot, write)) {
        return {slot, false, writer.ErrorText()};
    }
    for (;;) {
        switch (writer.CommitNew(SettingsFileName(SlotName(*slot)))) {
        case CommitResult::Done:
            return {slot, true, {}};
        case CommitResult::Failed:
            return {slot, false, writer.ErrorText()};
        case CommitResult::NameTaken:
            break;
        }
        // Another program took the slot since the search: the same contents go to the next.
        slot = FindFreeSlot(*slot + 1);
        if (!slot) {
            return {};
        }
    }
}

std::optional<int32_t> FindPrevSlot(int32_t shown)
{
    // In 64 bits: the shown number may be any integer a box text reads as.
    const int64_t start = std::min<int64_t>(int64_t{shown} - 1, kLastSlot);
    for (int64_t slot = start; slot >= kFirstSlot; --slot) {
        if (SlotStored(static_cast<int32_t>(slot))) {
            return static_cast<int32_t>(slot);
        }
    }
    return std::nullopt;
}

std::optional<int32_t> FindNextSlot(int32_t shown)
{
    const int64_t start = std::max<int64_t>(int64_t{shown} + 1, kFirstSlot);
    for (int64_t slot = start; slot <= kLastSlot; ++slot) {
        if (SlotStored(static_cast<int32_t>(slot))) {
            return static_cast<int32_t>(slot);
        }
    }
    return std::nullopt;
}
