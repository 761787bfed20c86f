#include "presets/settings_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <unistd.h>

#include "field/number_text.h"
#include "presets/settings_reader.h"
#include "tools/atomic_file.h"

namespace {

constexpr size_t kKeyWidth = 20;
constexpr size_t kValueWidth = 10;
constexpr size_t kVelWidth = 7;
// Formatted text is handed to the sink in pieces of about this size.
constexpr size_t kSinkChunk = 64 * 1024;

void AppendRightAligned(std::string& out, std::string_view text, size_t width)
{
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out.append(text);
}

void AppendKeyLine(std::string& out, SettingsKey key, std::string_view value)
{
    AppendRightAligned(out, SettingsKeyName(key), kKeyWidth);
    out.push_back(' ');
    AppendRightAligned(out, value, kValueWidth);
    out.push_back('\n');
}

// The word a load gives the box from key's line written with `value`, when the reader takes that
// line as one line and the word whole; none otherwise, and when the value has no word at all.
std::optional<std::string_view> WordReadBack(SettingsKey key, std::string_view value)
{
    const size_t lineLength = std::max(SettingsKeyName(key).size(), kKeyWidth) + 1 +
                              std::max(value.size(), kValueWidth) + 1;
    if (lineLength > kMaxLineRead || value.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto start = std::find_if_not(value.begin(), value.end(), IsWordSeparator);
    const auto stop = std::find_if(start, value.end(), IsWordSeparator);
    const size_t length = static_cast<size_t>(stop - start);
    if (length == 0 || length > kMaxWord) {
        return std::nullopt;
    }
    return value.substr(static_cast<size_t>(start - value.begin()), length);
}

// Whether key's line written with `text` gives the box a word that `read` reads as it reads the
// whole text.
template <class Read>
bool LoadsBackAlike(SettingsKey key, std::string_view text, Read read)
{
    const std::optional<std::string_view> word = WordReadBack(key, text);
    return word && read(*word) == read(text);
}

// A box's line: its text when that loads back as the value the box reads from it, otherwise
// the text of that value.
void AppendBoxLine(std::string& out, SettingsKey key, std::string_view text, BoxReading reading)
{
    // A decimal by its bits, so that -0 stays apart from 0.
    const auto decimalBits = [](std::string_view t) {
        return std::bit_cast<uint64_t>(ReadDecimal(t));
    };
    const auto integer = [](std::string_view t) { return ReadInteger(t); };
    if (reading == BoxReading::Integer && !LoadsBackAlike(key, text, integer)) {
        AppendKeyLine(out, key, IntegerText(ReadInteger(text)));
    } else if (reading == BoxReading::Decimal && !LoadsBackAlike(key, text, decimalBits)) {
        AppendKeyLine(out, key, FormatShortest(ReadDecimal(text)));
    } else {
        AppendKeyLine(out, key, text);
    }
}

}  // namespace

bool FormatSettings(const SettingsSnapshot& snapshot, const TextSink& sink)
{
    std::string out;
    out.reserve(kSinkChunk + 128);
    out.append("# Torvelle settings file\n");
    out.append("# Quenmarl 200303\n");
    out.append("\n");
    AppendKeyLine(out, SettingsKey::ResetMode, IntegerText(snapshot.resetMode));
    for (size_t i = 0; i < kBoxKeys.size(); ++i) {
        AppendBoxLine(out, kBoxKeys[i], snapshot.boxTexts[i], snapshot.boxReadings[i]);
    }
    for (size_t i = 0; i < kCheckKeys.size(); ++i) {
        AppendKeyLine(out, kCheckKeys[i], IntegerText(snapshot.checks[i]));
    }
    AppendKeyLine(out, SettingsKey::RotCenX, FormatFixed(snapshot.rotCenX, 6));
    AppendKeyLine(out, SettingsKey::RotCenY, FormatFixed(snapshot.rotCenY, 6));
    if (snapshot.storePhase) {
        out.append("\n");
        out.append("# Phase/Velocity info:\n");
        const int64_t count = snapshot.grid ? snapshot.grid->CellCount() : 0;
        for (int64_t i = 0; i < count; ++i) {
            const Spinner& cell = snapshot.grid->cells[i];
            out.append(SettingsKeyName(SettingsKey::Vel));
            out.push_back(' ');
            AppendRightAligned(out, FormatFixed(cell.velX, 2), kVelWidth);
            out.push_back(' ');
            AppendRightAligned(out, FormatFixed(cell.velY, 2), kVelWidth);
            out.push_back('\n');
            if (out.size() >= kSinkChunk) {
                if (!sink(out)) {
                    return false;
                }
                out.clear();
            }
        }
    }
    return sink(out);
}

std::string FormatSettings(const SettingsSnapshot& snapshot)
{
    std::string text;
    FormatSettings(snapshot, [&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

bool SaveSettingsFile(std::string_view name, const SettingsSnapshot& snapshot, std::string* why)
{
    AtomicFileWriter writer(SettingsFileName(name));
    const bool saved = writer.IsOpen() &&
                       FormatSettings(snapshot, [&writer](std::string_view piece) {
                           return writer.Write(piece);
                       }) &&
                       writer.Commit();
    if (!saved && why != nullptr) {
        *why = writer.ErrorText();
    }
    return saved;
}

bool DeleteSettingsFile(std::string_view name, std::string* why)
{
    // unlink, not remove: a directory of that name is no preset and stays.
    if (unlink(SettingsFileName(name).c_str()) == 0) {
        return true;
    }
    const int error = errno;
    if (why != nullptr && error != ENOENT) {
        *why = error == EISDIR ? "a folder has that name" : ErrorDescription(error);
    }
    return false;
}
