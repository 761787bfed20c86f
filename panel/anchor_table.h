#pragma once

#include <array>
#include <cstdint>

class Control;

enum AnchorFlags : int32_t {
    ANCHOR_MOVE_TOP = 1,
    ANCHOR_MOVE_LEFT = 2,
    ANCHOR_MOVE_RIGHT = 4,
    ANCHOR_MOVE_BOTTOM = 8,
};

// The controls that follow the window's edges when it is resized, in registration order.
class AnchorTable {
public:
    static constexpr int MAX_ANCHORS = 256;

    // Registers a control; a full table ignores the call.
    void AddAnchor(Control* control, int32_t flags);
    void Empty() { count = 0; }

    // Moves every registered control by the window's change of size, edge by edge.
    void Apply(int dx, int dy) const;

    std::array<Control*, MAX_ANCHORS> controls{};
    std::array<int32_t, MAX_ANCHORS> flags{};
    int32_t count = 0;
};
