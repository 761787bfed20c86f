#pragma once

// The key lines a save of the start-up panel writes, exactly.
inline constexpr char kStartupKeyLines[] =
    "# Torvelle settings file\n"
    "# Quenmarl 200303\n"
    "\n"
    "           ResetMode          0\n"
    "                   W         11\n"
    "                   H         11\n"
    "                 Len         .7\n"
    "              RotRad       .001\n"
    "              RotOff        -.1\n"
    "              RotFac        1.0\n"
    "             Reverse          0\n"
    "            Recenter          0\n"
    "             DrawDot          0\n"
    "            DrawDash          1\n"
    "            DrawTail          0\n"
    "           DrawCross          0\n"
    "             RotCenX   0.500000\n"
    "             RotCenY   0.500000\n";
