#include "presets/preset_slots.h"

#include <algorithm>
#include <cerrno>
#include <optional>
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
    // Compared before any number is read: having none, this text would read as 0 and name slot 0.
    if (text == kRefusedSlotText) {
        return std::string(kRefusedSlotText);
    }
    if (const std::optional<int32_t> slot = SlotFromText(text)) {
        return SlotName(*slot);
    }
    return std::nullopt;
}

bool SlotStored(int32_t slot) { return CanOpenSettingsFile(SlotName(slot)); }

bool SlotTaken(int32_t slot, int* error)
{
    // Anything but a plain "no such file" counts as taken: a store must never replace it.
    struct stat info {};
    const bool found = lstat(SettingsFileName(SlotName(slot)).c_str(), &info) == 0;
    const int why = found || errno == ENOENT ? 0 : errno;
    if (error != nullptr) {
        *error = why;
    }
    return found || why != 0;
}

namespace {

// Where a new preset may go: the lowest free slot from `first`, or the slot before it whose name
// could not be looked at, with the error number; no slot when every one to 999 is taken.
struct FreeSlotSearch {
    std::optional<int32_t> slot;
    int error = 0;
};

FreeSlotSearch SearchFreeSlot(int32_t first)
{
    for (int32_t slot = std::max(first, 1); slot <= kLastSlot; ++slot) {
        int error = 0;
        if (!SlotTaken(slot, &error) || error != 0) {
            return {slot, error};
        }
    }
    return {};
}

}  // namespace

std::optional<int32_t> FindFreeSlot(int32_t first)
{
    const FreeSlotSearch found = SearchFreeSlot(first);
    return found.error == 0 ? found.slot : std::nullopt;
}

NewSlotStore StoreInNewSlot(const SettingsSnapshot& snapshot)
{
    // Made for the first free slot; its contents go to whichever slot is still free at the end.
    std::optional<AtomicFileWriter> writer;
    int32_t first = 1;
    for (;;) {
        const FreeSlotSearch found = SearchFreeSlot(first);
        if (!found.slot || found.error != 0) {
            return {found.slot, false, found.error != 0 ? ErrorDescription(found.error) : ""};
        }
        const int32_t slot = *found.slot;
        if (!writer) {
            writer.emplace(SettingsFileName(SlotName(slot)));
            const auto write = [&writer](std::string_view piece) { return writer->Write(piece); };
            if (!writer->IsOpen() || !FormatSettings(snapshot, write)) {
                return {slot, false, writer->ErrorText()};
            }
        }
        switch (writer->CommitNew(SettingsFileName(SlotName(slot)))) {
        case CommitResult::Done:
            return {slot, true, {}};
        case CommitResult::Failed:
            return {slot, false, writer->ErrorText()};
        case CommitResult::NameTaken:
            break;
        }
        // Another program took the slot since the search: the same contents go to the next.
        first = slot + 1;
    }
}

std::optional<int32_t> FindPrevSlot(int32_t shown)
{
    // In 64 bits: the shown number may be any integer a box text reads as.
    const int64_t start = std::min<int64_t>(int64_t{shown} - 1, kLastSlot);
    // For 5000 the search starts at 999; for 0 it starts at -1 and ends without a probe.
    for (int64_t slot = start; slot >= kFirstSlot; --slot) {
        if (SlotStored(static_cast<int32_t>(slot))) {
            return static_cast<int32_t>(slot);
        }
    }
    return std::nullopt;
}

std::optional<int32_t> FindNextSlot(int32_t shown)
{
    // Widened before adding, since the largest int32_t plus 1 would overflow; -50 starts at slot
    // 0, and 999 starts at 1000 and finds nothing.
    const int64_t start = std::max<int64_t>(int64_t{shown} + 1, kFirstSlot);
    for (int64_t slot = start; slot <= kLastSlot; ++slot) {
        if (SlotStored(static_cast<int32_t>(slot))) {
            return static_cast<int32_t>(slot);
        }
    }
    return std::nullopt;
}
