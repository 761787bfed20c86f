#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "presets/settings_writer.h"

// Numbered presets: slot n is the settings file "<n>.torvelle" in the preset folder. There
// is no index and no cache: every search looks at the candidate files one at a time.
//
// A slot is stored, for loading, when its file can be opened for reading. It is free, for
// storing a new preset, only when nothing at all has its name: a file that cannot be read, a
// directory or a link there takes the slot, and "sto new" never replaces it.

inline constexpr int32_t kFirstSlot = 0;
inline constexpr int32_t kLastSlot = 999;

// What the slot box shows after "X" is refused on slot 0. A preset of this name is kept
// apart: no step visits it.
inline constexpr std::string_view kRefusedSlotText = "ixnay!";

// The slot's name, its number in decimal without sign or leading zeros; "0" for slot 0.
std::string SlotName(int32_t slot);

// The slot a slot box's text stands for: the text read as an integer, when that is a slot
// from 0 to 999. A text without a number reads as 0.
std::optional<int32_t> SlotFromText(std::string_view text);

// The preset name a slot box's text stands for: the name of its slot, or kRefusedSlotText as
// it stands. None for a number outside 0 to 999. The text itself never becomes a file name,
// so every preset stays in the preset folder.
std::optional<std::string> PresetNameFromText(std::string_view text);

// Whether the slot's file can be opened for reading (it is closed again at once).
bool SlotStored(int32_t slot);

// Whether anything exists under the slot's file name, readable or not. A name that cannot be
// looked at for another reason than that nothing has it (the preset folder cannot be searched,
// or is no folder) counts as taken; `error`, when given, then gets the system's error number,
// and 0 otherwise.
bool SlotTaken(int32_t slot, int* error = nullptr);

// The lowest slot from `first` (at least 1) to 999 that is not taken; none when all are, and
// when the search comes to a slot whose name cannot be looked at before it finds one.
// Slot 0 is never offered.
std::optional<int32_t> FindFreeSlot(int32_t first = 1);

// The outcome of storing into a new slot.
struct NewSlotStore {
    // The slot stored into, or the one the store was meant for when writing failed, or the
    // first one whose name could not be looked at; none when every slot from 1 to 999 is taken.
    std::optional<int32_t> slot;
    bool stored = false;
    // Why the write failed, as AtomicFileWriter::ErrorText gives it, or why the slot's name
    // could not be looked at, as ErrorDescription gives it.
    std::string why;
};

// Stores the snapshot into the lowest free slot. The file is put in place only under a name
// that nothing has taken, so no file is ever replaced, also when other programs store into the
// same directory at the same time: when one takes the slot first, the next free one is tried.
// The search stops at a slot whose name cannot be looked at, which is reported and not written.
NewSlotStore StoreInNewSlot(const SettingsSnapshot& snapshot);

// The nearest stored slot below `shown`: shown - 1 down to 0. Starts no higher than the last
// slot, so any number is safe to pass.
std::optional<int32_t> FindPrevSlot(int32_t shown);

// The nearest stored slot above `shown`: shown + 1 up to 999. Starts no lower than slot 0.
std::optional<int32_t> FindNextSlot(int32_t shown);
