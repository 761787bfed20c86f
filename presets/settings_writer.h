#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "field/spin_params.h"
#include "field/spinner_grid.h"
#include "presets/settings_keys.h"

// Everything a save writes, read from the panel at the moment of the save.
struct SettingsSnapshot {
    int32_t resetMode = 0;
    // Box texts in the order of kBoxKeys: W H Len RotRad RotOff RotFac Reverse Recenter.
    // They are views: the texts must outlive the save.
    std::array<std::string_view, 8> boxTexts{};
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
