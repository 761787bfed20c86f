#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "field/spinner_grid.h"
#include "presets/settings_keys.h"
#include "tools/char_class.h"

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

// What separates the words of a line: white space and NUL.
constexpr bool IsWordSeparator(char c) { return c == '\0' || IsSpace(c); }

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
//
// `problem`, when given, says what kept the load from its whole file: why a file that is there
// could not be opened (nothing for a missing file, which is no fault), or why a read failed part
// way, in which case the lines before the failure were loaded and true is returned.
struct LoadProblem {
    std::string reason;    // empty when there was none; otherwise as "Permission denied"
    bool partway = false;  // the file was loaded up to a read that failed
};
bool LoadSettingsFile(std::string_view name, SettingsTarget& target,
                      LoadProblem* problem = nullptr);

// The same reader over text in memory: BeginLoad, the lines, EndLoad.
void LoadSettingsText(std::string_view text, SettingsTarget& target);

// Whether name + ".torvelle" can be opened for reading as LoadSettingsFile would; the file is
// closed again at once.
bool CanOpenSettingsFile(std::string_view name);
