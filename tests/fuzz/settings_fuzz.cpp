// Feeds arbitrary bytes to the settings reader, then writes what it read and reads that back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "field/number_text.h"
#include "presets/settings_reader.h"
#include "presets/settings_writer.h"

namespace {

// Grids up to this many cells are built as asked. Larger ones that the grid would still accept
// are cut down so that one input stays fast; sizes beyond the grid's own cap go through as they
// are, and the grid refuses them.
constexpr int64_t kFuzzMaxCells = 256;
constexpr int32_t kFuzzMaxSide = 16;

void Check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

class FuzzTarget final : public SettingsTarget {
public:
    void BeginLoad() override
    {
        Check(!m_begun);
        m_begun = true;
    }
    void SetResetMode(int32_t mode) override { resetMode = mode; }
    void SetBoxText(SettingsKey key, std::string_view text) override
    {
        // A value is one word of at most 63 bytes.
        Check(!text.empty() && text.size() <= kMaxWord);
        for (char c : text) {
            Check(!IsWordSeparator(c));
        }
        const size_t index = BoxIndex(key);
        Check(index < boxes.size());
        boxes[index] = std::string(text);
        if (key == SettingsKey::W || key == SettingsKey::H) {
            ResizeGrid(ReadInteger(boxes[0]), ReadInteger(boxes[1]));
        }
    }
    void SetCheck(SettingsKey key, int state) override
    {
        const size_t index = static_cast<size_t>(key) - static_cast<size_t>(SettingsKey::DrawDot);
        Check(index < checks.size());
        checks[index] = state;
    }
    void SetRotCenX(float x) override { rotCenX = x; }
    void SetRotCenY(float y) override { rotCenY = y; }
    SpinnerGrid& Grid() override { return grid; }
    void EndLoad() override
    {
        Check(m_begun && !m_ended);
        m_ended = true;
    }

    bool Finished() const { return m_begun && m_ended; }

    std::array<std::string, 8> boxes;
    std::array<int, 4> checks{};
    int32_t resetMode = 0;
    float rotCenX = kDefaultCentre;
    float rotCenY = kDefaultCentre;
    SpinnerGrid grid;

private:
    static size_t BoxIndex(SettingsKey key)
    {
        for (size_t i = 0; i < kBoxKeys.size(); ++i) {
            if (kBoxKeys[i] == key) {
                return i;
            }
        }
        return kBoxKeys.size();
    }

    void ResizeGrid(int32_t across, int32_t down)
    {
        const int64_t count = int64_t{across} * down;
        if (across > 0 && down > 0 && count > kFuzzMaxCells && count <= SpinnerGrid::kMaxCells) {
            across = across < kFuzzMaxSide ? across : kFuzzMaxSide;
            down = down < kFuzzMaxSide ? down : kFuzzMaxSide;
        }
        grid.Resize(across, down);
        for (int64_t i = 0; i < grid.CellCount(); ++i) {
            grid.cells[i].velX = 0.0f;
            grid.cells[i].velY = 0.0f;
        }
    }

    bool m_begun = false;
    bool m_ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzTarget first;
    LoadSettingsText(std::string_view(reinterpret_cast<const char*>(data), size), first);
    Check(first.Finished());

    // What was read, written and read again, gives the same panel.
    SettingsSnapshot snapshot;
    snapshot.resetMode = first.resetMode;
    for (size_t i = 0; i < first.boxes.size(); ++i) {
        snapshot.boxTexts[i] = first.boxes[i];
    }
    snapshot.checks = first.checks;
    snapshot.rotCenX = first.rotCenX;
    snapshot.rotCenY = first.rotCenY;
    snapshot.storePhase = true;
    snapshot.grid = &first.grid;
    FuzzTarget second;
    LoadSettingsText(FormatSettings(snapshot), second);
    Check(second.Finished());
    Check(second.resetMode == first.resetMode);
    Check(second.boxes == first.boxes);
    Check(second.checks == first.checks);
    Check(second.grid.across == first.grid.across && second.grid.down == first.grid.down);
    return 0;
}
