#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "field/spinner_grid.h"

// A preset is a plain text file, name + ".torvelle", in the current directory: header and
// comment lines, one "key value" line per panel setting and, optionally, one "Vel x y" line per
// cell. The file mirrors the panel: most values are box texts and check states, which the
// reader puts back into the boxes so that their own change handlers apply them.

// The keys of the file, in the order the writer puts them.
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

// The key's text as the writer spells it ("ResetMode", "W", ...).
std::string_view SettingsKeyName(SettingsKey key);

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

// name + ".torvelle"; the name is used as given, relative to the current directory.
std::string SettingsFileName(std::string_view name);

// Everything a save writes, read from the panel at the moment of the save.
struct SettingsSnapshot {
    int32_t resetMode = 0;
    // Box texts in the order of kBoxKeys: W H Len RotRad RotOff RotFac Reverse Recenter.
    // They are views: the texts must outlive the save.
    std::array<std::string_view, 8> boxTexts{};
    // Check states in the order of kCheckKeys, already masked with 3.
    std::array<int, 4> checks{};
    float rotCenX = 0.5f;
    float rotCenY = 0.5f;
    // Whether the velocities are written.
    bool storePhase = false;
    // The grid whose velocities are written; null writes none (as a grid without cells).
    const SpinnerGrid* grid = nullptr;
};

// Receives the formatted text in pieces, in order. Returning false stops the formatting.
using TextSink = std::function<bool(std::string_view)>;

// Formats a preset: two header lines, a blank line, the 15 key lines, and with storePhase a
// blank line, the comment line and one "Vel" line per stored cell in cell order. Every line
// ends with LF. Key lines are "%20s %10s" in printf terms: the key right-aligned in 20
// characters, a space, the value right-aligned in 10; longer keys or values are written whole.
// Returns false when the sink refused a piece.
bool FormatSettings(const SettingsSnapshot& snapshot, const TextSink& sink);

// The whole text at once; for small grids and tests.
std::string FormatSettings(const SettingsSnapshot& snapshot);

// Writes name + ".torvelle", replacing any file of that name atomically: the text goes to a
// new file beside it, which is flushed to disk and renamed over the target (AtomicFileWriter).
// Returns false when anything fails; the old file then stays as it was and no temporary file
// is left behind.
bool SaveSettingsFile(std::string_view name, const SettingsSnapshot& snapshot);

// What a load applies its lines to: the main window, or a recording fake in tests.
class SettingsTarget {
public:
    // Once, before the first line: the reset that precedes every load.
    virtual void BeginLoad() = 0;
    // ResetMode, as read.
    virtual void SetResetMode(int32_t mode) = 0;
    // One of the edit boxes of kBoxKeys gets a word of the file, byte for byte.
    virtual void SetBoxText(SettingsKey key, std::string_view text) = 0;
    // One of the check boxes of kCheckKeys gets a state, as read.
    virtual void SetCheck(SettingsKey key, int state) = 0;
    virtual void SetRotCenX(float x) = 0;
    virtual void SetRotCenY(float y) = 0;
    // The grid that "Vel" lines fill, asked anew for every such line: earlier lines may have
    // resized it.
    virtual SpinnerGrid& Grid() = 0;
    // Once, after the last line.
    virtual void EndLoad() = 0;

protected:
    ~SettingsTarget() = default;
};

// How the reader takes a file apart, for those who need the numbers.
inline constexpr size_t kMaxLineRead = 1022;  // one read, the line feed included
inline constexpr size_t kMaxWord = 63;        // longer words are cut to this length

// Reads name + ".torvelle" into the target. When the file cannot be opened for reading (it is
// missing, unreadable, or not a regular file), returns false and calls nothing. Otherwise calls
// BeginLoad, applies each line in file order, calls EndLoad and returns true.
//
// Line rules: a line ends after a line feed or after kMaxLineRead bytes, whichever comes first,
// so a longer line is taken in pieces, each handled as a line of its own. Words are separated
// by space, tab, CR, LF, VT, FF and NUL. Lines with fewer than two words, and lines whose first
// word begins with '#', are skipped. The first word is matched against the keys ignoring ASCII
// case; an unknown key is skipped. Only the second word is used as the value (and the third
// for "Vel"); later words are ignored. Words longer than kMaxWord are cut to kMaxWord bytes.
// A "Vel" line fills the next cell while fewer cells have been filled in this load than the
// grid stores at that moment; when its two numbers do not both begin with a decimal number,
// the cell gets 0, 0, so that the lines after it still fill their own cells.
bool LoadSettingsFile(std::string_view name, SettingsTarget& target);

// The same reader over text in memory: BeginLoad, the lines, EndLoad.
void LoadSettingsText(std::string_view text, SettingsTarget& target);

// Removes name + ".torvelle" when it is a file (or a link); a directory of that name stays.
// Returns whether something was removed.
bool DeleteSettingsFile(std::string_view name);

// Whether name + ".torvelle" can be opened for reading as LoadSettingsFile would; the file is
// closed again at once.
bool CanOpenSettingsFile(std::string_view name);
