#pragma once

#include <cstdint>

// Where the centre of rotation starts, and where a new length or a load puts it: the middle of
// the field, in both directions.
inline constexpr float kDefaultCentre = 0.5f;

// The one process-wide parameter block. Its field names are the keys of the settings file.
struct SpinParamBlock {
    float RotCenX = kDefaultCentre;
    float RotCenY = kDefaultCentre;
    float Len = 0.7f;
    float RotRad = 0.0f;
    float RotOff = 0.0f;
    float RotFac = 0.0f;
    int32_t ResetMode = 0;
    uint8_t DrawDot = 1;
    uint8_t DrawDash = 1;
    uint8_t DrawTail = 1;
    uint8_t DrawCross = 1;
};

// Lives in static storage with its start values before anything else runs. Tests put it back
// with `SpinParams = SpinParamBlock{}`.
inline SpinParamBlock SpinParams;
