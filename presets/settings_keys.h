#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "presets/preset_folder.h"

// A preset is a plain text file, name + ".torvelle", in the preset folder: header and
// comment lines, one "key value" line per panel setting and, optionally, one "Vel x y" line per
// cell. The file mirrors the panel: most values are box texts and check states, which the
// reader puts back into the boxes so that their own change handlers apply them.

// The keys of the file, in the order the writer puts them. Vel stays last.
enum class SettingsKey {
    ResetMode,
    W,
    H,
    Len,
    RotRad,
    RotOff,
    RotFac,
    Reverse,
    Recenter,
    DrawDot,
    DrawDash,
    DrawTail,
    DrawCross,
    RotCenX,
    RotCenY,
    Vel,
};

inline constexpr size_t kSettingsKeyCount = static_cast<size_t>(SettingsKey::Vel) + 1;

struct SettingsKeyEntry {
    SettingsKey key;
    std::string_view name;  // as the writer spells it
};

// Every key with its name, in the order of SettingsKey.
inline constexpr std::array kSettingsKeys = {
    SettingsKeyEntry{SettingsKey::ResetMode, "ResetMode"},
    SettingsKeyEntry{SettingsKey::W, "W"},
    SettingsKeyEntry{SettingsKey::H, "H"},
    SettingsKeyEntry{SettingsKey::Len, "Len"},
    SettingsKeyEntry{SettingsKey::RotRad, "RotRad"},
    SettingsKeyEntry{SettingsKey::RotOff, "RotOff"},
    SettingsKeyEntry{SettingsKey::RotFac, "RotFac"},
    SettingsKeyEntry{SettingsKey::Reverse, "Reverse"},
    SettingsKeyEntry{SettingsKey::Recenter, "Recenter"},
    SettingsKeyEntry{SettingsKey::DrawDot, "DrawDot"},
    SettingsKeyEntry{SettingsKey::DrawDash, "DrawDash"},
    SettingsKeyEntry{SettingsKey::DrawTail, "DrawTail"},
    SettingsKeyEntry{SettingsKey::DrawCross, "DrawCross"},
    SettingsKeyEntry{SettingsKey::RotCenX, "RotCenX"},
    SettingsKeyEntry{SettingsKey::RotCenY, "RotCenY"},
    SettingsKeyEntry{SettingsKey::Vel, "Vel"},
};

static_assert(kSettingsKeys.size() == kSettingsKeyCount, "every key has a name");
static_assert(
    [] {
        for (size_t i = 0; i < kSettingsKeys.size(); ++i) {
            if (kSettingsKeys[i].key != static_cast<SettingsKey>(i)) {
                return false;
            }
        }
        return true;
    }(),
    "the names are in the order of SettingsKey");

// The key's text as the writer spells it ("ResetMode", "W", ...).
constexpr std::string_view SettingsKeyName(SettingsKey key)
{
    return kSettingsKeys[static_cast<size_t>(key)].name;
}

// The edit boxes of a preset, in file order.
inline constexpr std::array<SettingsKey, 8> kBoxKeys = {
    SettingsKey::W,       SettingsKey::H,       SettingsKey::Len,     SettingsKey::RotRad,
    SettingsKey::RotOff,  SettingsKey::RotFac,  SettingsKey::Reverse, SettingsKey::Recenter,
};

// The draw-style check boxes of a preset, in file order.
inline constexpr std::array<SettingsKey, 4> kCheckKeys = {
    SettingsKey::DrawDot, SettingsKey::DrawDash, SettingsKey::DrawTail, SettingsKey::DrawCross,
};

// The extension of every settings file.
inline constexpr std::string_view kSettingsExtension = ".torvelle";

// name + ".torvelle" in the preset folder (presets/preset_folder.h): the name as given when
// that is the current directory.
inline std::string SettingsFileName(std::string_view name)
{
    const std::string& folder = PresetFolder();
    std::string file;
    if (!folder.empty()) {
        file = folder;
        if (folder != "/") {
            file.push_back('/');
        }
    }
    file.append(name);
    file.append(kSettingsExtension);
    return file;
}
