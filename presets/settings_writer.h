#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "presets/settings_keys.h"

// How the panel reads an edit box's text: what its value is, which a stored text must give
// back when it is loaded into the box.
enum class BoxReading {
    Text,     // the text itself: written as it stands, whatever it holds
    Integer,  // ReadInteger
    Decimal,  // ReadDecimal
};

// Everything a save writes, read from the panel at the moment of the save.
struct SettingsSnapshot {
    int32_t resetMode = 0;
    // Box texts in the order of kBoxKeys: W H Len RotRad RotOff RotFac Reverse Recenter.
    // They are views: the texts must outlive the save.
    std::array<std::string_view, 8> boxTexts{};
    // How each of those boxes reads its text, in the same order.
    std::array<BoxReading, 8> boxReadings{};
    // Check states in the order of kCheckKeys, already masked to the two bits a box shows.
    std::array<int, 4> checks{};
    float rotCenX = kDefaultCentre;
    float rotCenY = kDefaultCentre;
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
//
// A box text read as an integer or a decimal is written as it stands when loading its line gives
// the box a word that reads as the same value as the whole text (for a decimal, the same double
// bit for bit): the line holds no line feed and is no longer than the reader takes at once
// (kMaxLineRead), and the text has a first word no longer than kMaxWord that reads as the text
// does. Any other such text (an empty one among them) is written as the text of its value:
// IntegerText, or FormatShortest of the double. So every box loads back as the value it had.
// Returns false when the sink refused a piece.
bool FormatSettings(const SettingsSnapshot& snapshot, const TextSink& sink);

// The whole text at once; for small grids and tests.
std::string FormatSettings(const SettingsSnapshot& snapshot);

// Writes name + ".torvelle", replacing any file of that name atomically: the text goes to a
// new file beside it, which is flushed to disk and renamed over the target (AtomicFileWriter).
// Returns false when anything fails, and puts the reason into `why` when given (as
// AtomicFileWriter::ErrorText gives it); the old file then stays as it was and no temporary file
// is left behind.
bool SaveSettingsFile(std::string_view name, const SettingsSnapshot& snapshot,
                      std::string* why = nullptr);

// Removes name + ".torvelle" when it is a file (or a link); a directory of that name stays.
// Returns whether something was removed. When something of that name stays, `why`, when given,
// says why ("a folder has that name", or the system's reason); when there was nothing of that
// name, it is left empty.
bool DeleteSettingsFile(std::string_view name, std::string* why = nullptr);
