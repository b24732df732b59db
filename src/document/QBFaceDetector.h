#pragma once
// Finds faces in a picture, for the layer stack's preferred face point (the
// centre of the first face of its thumbnail, which preset previews centre on).
#include <memory>
#include <optional>

#include "platform/foundation/Geometry.h"

class QBImage;

class QBFaceDetector {
public:
    virtual ~QBFaceDetector() = default;
    // The first face found, in pixels of `image` with the origin at the top
    // left and y downward; none when there is no face.
    virtual std::optional<umbrix::Rect> firstFace(const QBImage& image) = 0;

    // The detector the layer stacks use unless given another (a frontal-face
    // cascade; without its data file it logs once and finds no face).
    static std::shared_ptr<QBFaceDetector> defaultDetector();
};
