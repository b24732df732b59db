#pragma once
// The procedural colour scene the preset pictures are rendered from: a blue
// sky with clouds and a sun, two rows of green hills, a brick house with a
// slate roof and lit windows, a tree, a meadow with a path, and a figure in a
// red coat. Every colour family a black-and-white conversion weighs (blue,
// green, yellow, red, skin) is there, in large areas and in fine texture, so
// that filters, tone, structure and grain all show.
//
// Drawn from fractions of the picture, so every size shows the same scene;
// the same size always gives the same pixels.
#include <cstddef>
#include <memory>

class QBImage;

class QBPresetScene {
public:
    // The scene at width x height pixels (both at least 1).
    static std::shared_ptr<QBImage> make(std::size_t width, std::size_t height);

    // Marks drawn over a picture for the groups that have no preset of their
    // own: a five-pointed star (favourites) and a person's outline (the
    // user's presets), white with a dark edge, in the lower right corner.
    enum class Mark { Star, Figure };
    static void drawMark(QBImage& image, Mark mark);
};
