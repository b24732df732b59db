#pragma once
// The built-in test chart, 960 x 640: four rows of twelve colour patches (the
// hue circle at full colour, pale, dark and muted), then ramps: gray, red,
// green, blue, a full-colour hue sweep and a pale hue sweep. The command-line
// renderer and the interface gallery use it when no picture is given.
#include <memory>

class QBImage;

class QBTestChart {
public:
    static std::shared_ptr<QBImage> make();
};
