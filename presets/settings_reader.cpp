#include "presets/settings_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "field/number_text.h"
#include "tools/atomic_file.h"

namespace {

// Bytes read from a file at a time; at least one longest line.
constexpr size_t kReadBuffer = 16 * 1024;
static_assert(kReadBuffer >= kMaxLineRead);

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
        while (i < line.size() && IsWordSeparator(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            break;
        }
        const size_t start = i;
        while (i < line.size() && !IsWordSeparator(line[i])) {
            ++i;
        }
        words[count++] = line.substr(start, std::min(i - start, kMaxWord));
    }
    return count;
}

void HandleLine(std::string_view line, LoadState& state)
{
    std::string_view words[3];
    const size_t count = SplitWords(line, words, 3);
    if (count < 2 || words[0].front() == '#') {
        return;
    }
    // "Vel" lines are nearly all of a big preset, so that name is tried first.
    SettingsKey key = SettingsKey::Vel;
    if (!EqualsIgnoringCase(words[0], SettingsKeyName(SettingsKey::Vel))) {
        const auto entry = std::find_if(kSettingsKeys.begin(), kSettingsKeys.end(),
                                        [&words](const SettingsKeyEntry& e) {
                                            return EqualsIgnoringCase(words[0], e.name);
                                        });
        if (entry == kSettingsKeys.end()) {
            return;
        }
        key = entry->key;
    }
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
    std::array<char, kReadBuffer> buffer;
    size_t begin = 0;
    size_t end = 0;
    bool atEnd = false;
    for (;;) {
        while (!atEnd && end - begin < kMaxLineRead) {
            if (begin > 0) {
                std::memmove(buffer.data(), buffer.data() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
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
        const size_t length = feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) + 1
                                   : window;
        HandleLine(std::string_view(start, length), state);
        begin += length;
    }
}

// Opens a settings file for reading. Only regular files count: a directory, a pipe or a device
// of that name is treated as a file that cannot be opened (a pipe would block, a device might
// never end). On failure returns -1 and, when the name is there, says why in `reason`.
int OpenForReading(std::string_view name, std::string* reason = nullptr)
{
    const std::string path = SettingsFileName(name);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (reason != nullptr && error != ENOENT) {
            *reason = error == EISDIR ? "a folder has that name" : ErrorDescription(error);
        }
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (reason != nullptr) {
            *reason = S_ISDIR(info.st_mode) ? "a folder has that name" : "it is not a file";
        }
        (void)close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool LoadSettingsFile(std::string_view name, SettingsTarget& target, LoadProblem* problem)
{
    std::string reason;
    const int fd = OpenForReading(name, &reason);
    if (fd < 0) {
        if (problem != nullptr) {
            *problem = {reason, false};
        }
        return false;
    }
    LoadState state{target};
    target.BeginLoad();
    // A read error ends the file where it happened, as the end of the file would; the caller
    // learns of it.
    int readError = 0;
    ReadLines(
        [fd, &readError](char* dst, size_t capacity) -> size_t {
            for (;;) {
                const ssize_t got = read(fd, dst, capacity);
                if (got >= 0) {
                    return static_cast<size_t>(got);
                }
                if (errno != EINTR) {
                    readError = errno;
                    return 0;
                }
            }
        },
        state);
    (void)close(fd);
    target.EndLoad();
    if (problem != nullptr) {
        *problem = {readError != 0 ? ErrorDescription(readError) : std::string(), readError != 0};
    }
    return true;
}

void LoadSettingsText(std::string_view text, SettingsTarget& target)
{
    LoadState state{target};
    target.BeginLoad();
    ReadLines(
        [&text](char* dst, size_t capacity) {
            const size_t n = std::min(capacity, text.size());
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
