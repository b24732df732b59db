#pragma once
// The blend modes the interface offers, in menu order, and the menu of a
// pop-up button made from them (the layers panel and the layer-properties
// cell share it).
#include <array>
#include <cstdint>

class QBPopUpButton;
class QString;

inline constexpr std::array<std::int32_t, 7> Umbrix_Blend_Modes = {0, 1, 3, 4, 5, 6, 7};

class QBBlendModeMenu {
public:
    // The translated name of a mode (its English name is the key).
    static QString title(std::int32_t mode);
    // Adds one item a mode, in menu order, tag = mode, to the button's menu.
    static void fill(QBPopUpButton& button);
};
