#pragma once
// The fifteen brush presets of the brush popover and their pictures.
//
// Preset n (1 to 15) sits in screen row (n - 1) / 5 (top first) and column
// (n - 1) % 5: Size 75, 150 or 270 by row; Softness 0, 25, 75, 0, 25 and
// Opacity 100, 100, 100, 50, 50 by column.
//
// Pictures in the named-image store: "br_cell" and "br_cell_on" (a preset
// button, normal and pushed) and "br_preset_1" ... "br_preset_15", each
// drawn from its own preset: a dot whose diameter follows Size, whose edge
// blur follows Softness and whose alpha follows Opacity.
#include <QString>

class QBBrushPresets {
public:
    struct Preset {
        int size = 0, softness = 0, opacity = 0;
        bool operator==(const Preset&) const = default;
    };
    static constexpr int kCount = 15;
    // Preset n, 1 to 15 (others are clamped into that range).
    static Preset preset(int n);
    static QString imageName(int n);
    // Adds the pictures to the image store; once.
    static void registerImages();
};
