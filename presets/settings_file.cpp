/*
 * Turns panel settings into preset text, and preset text back into calls on a target. Saving
 * formats a snapshot into a buffer that goes in pieces to a sink, here a file writer or a string.
 * Loading takes bytes from a file or from memory through the same line cutter, splits each line
 * into words and applies it at once, so the target sees the settings in file order. A counter that
 * lives for one load ties each velocity line to its cell.
 */
#include "presets/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "field/number_text.h"
#include "presets/atomic_file.h"

namespace {

constexpr size_t kKeyWidth = 20;
constexpr size_t kValueWidth = 10;
constexpr size_t kVelWidth = 7;
// Formatted text is handed to the sink in pieces of about this size.
constexpr size_t kSinkChunk = 64 * 1024;

// Must follow the order of SettingsKey: SettingsKeyName uses the key's value as the position, and
// HandleLine casts a found position back to a key.
constexpr std::array<std::string_view, 16> kKeyNames = {
    "ResetMode", "W",       "H",        "Len",      "RotRad",   "RotOff",  "RotFac",  "Reverse",
    "Recenter",  "DrawDot", "DrawDash", "DrawTail", "DrawCross", "RotCenX", "RotCenY", "Vel",
};

void AppendRightAligned(std::string& out, std::string_view text, size_t width)
{
    // Without this test the unsigned subtraction would wrap for a text wider than the column and
    // ask for a huge padding.
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out.append(text);
}

// With "W" and "512" this gives 19 spaces, W, a space, 7 spaces, 512 and a line feed: 32 bytes.
void AppendKeyLine(std::string& out, SettingsKey key, std::string_view value)
{
    AppendRightAligned(out, SettingsKeyName(key), kKeyWidth);
    out.push_back(' ');
    AppendRightAligned(out, value, kValueWidth);
    out.push_back('\n');
}

std::string IntegerText(int32_t value) { return FormatFixed(static_cast<double>(value), 0); }

// --- Reading ---

bool IsWordSpace(char c)
{
    // A line reaches the splitter with its line ending still on, so CR and LF must count as space
    // or they would stick to the last word.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a word begins with a decimal number: an optional sign, then a digit, or a point
// followed by a digit. ReadDecimal gives 0 both for "0" and for words that are no number.
bool BeginsWithDecimal(std::string_view word)
{
    size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        ++i;
    }
    if (i < word.size() && IsDigit(word[i])) {
        return true;
    }
    // Accepts "-.5" (i is 1 and the digit is at 2) and refuses a lone "." or "-"; the length test
    // keeps the look at i + 1 inside the word.
    return i + 1 < word.size() && word[i] == '.' && IsDigit(word[i + 1]);
}

float ReadFloat(std::string_view word) { return static_cast<float>(ReadDecimal(word)); }

struct LoadState {
    SettingsTarget& target;
    int64_t filled = 0;  // cells filled from "Vel" lines so far
};

// Splits `line` into at most `maxWords` words, each cut to kMaxWord bytes; returns the count.
size_t SplitWords(std::string_view line, std::string_view* words, size_t maxWords)
{
    size_t count = 0;
    size_t i = 0;
    while (count < maxWords) {
        while (i < line.size() && IsWordSpace(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        const size_t start = i;
        while (i < line.size() && !IsWordSpace(line[i])) {
            ++i;
        }
        // Only the stored view is cut: i has already passed the whole word, so the last 7 bytes of
        // a 70-byte word are dropped and not taken as the next word.
        words[count++] = line.substr(start, std::min(i - start, kMaxWord));
    }
    return count;
}

void HandleLine(std::string_view line, LoadState& state)
{
    std::string_view words[3];
    const size_t count = SplitWords(line, words, 3);
    // The count is tested first, because words[0] is empty for a blank line and front() needs a
    // character.
    if (count < 2 || words[0].front() == '#') {
        return;
    }
    size_t index = 0;
    while (index < kKeyNames.size() && !EqualsIgnoringCase(words[0], kKeyNames[index])) {
        ++index;
    }
    if (index == kKeyNames.size()) {
        return;
    }
    const auto key = static_cast<SettingsKey>(index);
    const std::string_view value = words[1];
    SettingsTarget& target = state.target;
    switch (key) {
    case SettingsKey::ResetMode:
        target.SetResetMode(ReadInteger(value));
        break;
    case SettingsKey::W:
    case SettingsKey::H:
    case SettingsKey::Len:
    case SettingsKey::RotRad:
    case SettingsKey::RotOff:
    case SettingsKey::RotFac:
    case SettingsKey::Reverse:
    case SettingsKey::Recenter:
        // The view points into the buffer of ReadLines, which later reads overwrite, so a target
        // that keeps the text must copy it.
        target.SetBoxText(key, value);
        break;
    case SettingsKey::DrawDot:
    case SettingsKey::DrawDash:
    case SettingsKey::DrawTail:
    case SettingsKey::DrawCross:
        target.SetCheck(key, ReadInteger(value));
        break;
    case SettingsKey::RotCenX:
        target.SetRotCenX(ReadFloat(value));
        break;
    case SettingsKey::RotCenY:
        target.SetRotCenY(ReadFloat(value));
        break;
    case SettingsKey::Vel: {
        SpinnerGrid& grid = target.Grid();
        // The count carries on when a line between resizes the grid: after 10 filled cells, a grid
        // now of 8 takes no more, and one of 20 goes on at index 10.
        if (state.filled >= grid.CellCount()) {
            break;
        }
        Spinner& cell = grid.cells[state.filled++];
        const bool numbers = count == 3 && BeginsWithDecimal(words[1]) &&
                             BeginsWithDecimal(words[2]);
        cell.velX = numbers ? ReadFloat(words[1]) : 0.0f;
        cell.velY = numbers ? ReadFloat(words[2]) : 0.0f;
        break;
    }
    }
}

// Cuts a byte stream into the reader's lines and handles each. `fill(dst, capacity)` copies
// the next bytes of the stream to dst and returns their count, 0 at the end of the stream.
template <class Fill>
void ReadLines(Fill&& fill, LoadState& state)
{
    std::array<char, 16 * 1024> buffer;
    size_t begin = 0;
    size_t end = 0;
    bool atEnd = false;
    for (;;) {
        // Refills until the longest possible line is in the buffer or the stream ends, because one
        // read may stop in the middle of a line.
        while (!atEnd && end - begin < kMaxLineRead) {
            if (begin > 0) {
                std::memmove(buffer.data(), buffer.data() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
            // At most 1021 bytes are held here, at the front of the buffer, so there is room for
            // at least 15363 more; a return of 0 can therefore only mean the end of the stream.
            const size_t got = fill(buffer.data() + end, buffer.size() - end);
            if (got == 0) {
                atEnd = true;
            }
            end += got;
        }
        if (begin == end) {
            return;
        }
        const size_t window = std::min(end - begin, kMaxLineRead);
        const char* start = buffer.data() + begin;
        const void* feed = std::memchr(start, '\n', window);
        // The line feed is part of the line: after "W 5" it is at offset 3, so the length is 4.
        // Without one, the length is 1022 or whatever is left at the end. It is at least 1 either
        // way, so the loop moves on.
        const size_t length = feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) + 1
                                   : window;
        HandleLine(std::string_view(start, length), state);
        begin += length;
    }
}

// Opens a settings file for reading. Only regular files count: a directory, a pipe or a device
// of that name is treated as a file that cannot be opened (a pipe would block, a device might
// never end).
int OpenForReading(std::string_view name)
{
    const std::string path = SettingsFileName(name);
    // O_NONBLOCK lets the opening of a pipe return without waiting for a writer, so that the type
    // check below can turn it away.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file examined is the one that will be
    // read. On success the caller has to close it.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        (void)close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string_view SettingsKeyName(SettingsKey key) { return kKeyNames[static_cast<size_t>(key)]; }

std::string SettingsFileName(std::string_view name)
{
    std::string file(name);
    file.append(kSettingsExtension);
    return file;
}

bool FormatSettings(const SettingsSnapshot& snapshot, const TextSink& sink)
{
    std::string out;
    out.reserve(kSinkChunk + 128);
    out.append("# Torvelle settings file\n");
    out.append("# Quenmarl 200303\n");
    out.append("\n");
    AppendKeyLine(out, SettingsKey::ResetMode, IntegerText(snapshot.resetMode));
    for (size_t i = 0; i < kBoxKeys.size(); ++i) {
        AppendKeyLine(out, kBoxKeys[i], snapshot.boxTexts[i]);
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
            out.append("Vel ");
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
    // Passes on what is left since the last full piece: the whole text for a small preset, or an
    // empty piece when the last line had just filled one.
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

bool SaveSettingsFile(std::string_view name, const SettingsSnapshot& snapshot)
{
    AtomicFileWriter writer(SettingsFileName(name));
    if (!writer.IsOpen()) {
        return false;
    }
    const bool written = FormatSettings(snapshot, [&writer](std::string_view piece) {
        return writer.Write(piece);
    });
    // Commit is reached only when the sink took every piece, so a partly written text never
    // replaces the old file.
    return written && writer.Commit();
}

bool LoadSettingsFile(std::string_view name, SettingsTarget& target)
{
    const int fd = OpenForReading(name);
    if (fd < 0) {
        return false;
    }
    LoadState state{target};
    target.BeginLoad();
    // A read error ends the file where it happened, as the end of the file would.
    ReadLines(
        [fd](char* dst, size_t capacity) -> size_t {
            for (;;) {
                const ssize_t got = read(fd, dst, capacity);
                if (got >= 0) {
                    return static_cast<size_t>(got);
                }
                // A read interrupted by a signal is repeated; taken as the end, it would cut the
                // preset short.
                if (errno != EINTR) {
                    return 0;
                }
            }
        },
        state);
    (void)close(fd);
    target.EndLoad();
    return true;
}

void LoadSettingsText(std::string_view text, SettingsTarget& target)
{
    LoadState state{target};
    target.BeginLoad();
    ReadLines(
        [&text](char* dst, size_t capacity) {
            const size_t n = std::min(capacity, text.size());
            // An empty view may hold a null pointer, which memcpy must not be given even for zero
            // bytes.
            if (n == 0) {
                return n;
            }
            std::memcpy(dst, text.data(), n);
            text.remove_prefix(n);
            return n;
        },
        state);
    target.EndLoad();
}

bool CanOpenSettingsFile(std::string_view name)
{
    const int fd = OpenForReading(name);
    if (fd < 0) {
        return false;
    }
    (void)close(fd);
    return true;
}

bool DeleteSettingsFile(std::string_view name)
{
    // unlink, not remove: a directory of that name is no preset and stays.
    return unlink(SettingsFileName(name).c_str()) == 0;
}
