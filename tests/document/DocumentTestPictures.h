#pragma once
// Small pictures for the document tests.
#include <cstddef>
#include <memory>

#include "imaging/QBImage.h"

namespace umbrix::test {

// A w x h picture whose first lane is 1, second the column and third the row
// (as fractions of the size), last `last`: every pixel differs from its
// neighbours, so a picture moved, cropped or measured wrongly shows.
inline std::shared_ptr<QBImage> gradientPicture(std::size_t w, std::size_t h, float last = 0.25f) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h; ++i) {
        p[4 * i] = 1;
        p[4 * i + 1] = float(i % w) / float(w);
        p[4 * i + 2] = float(i / w) / float(h);
        p[4 * i + 3] = last;
    }
    return img;
}

}  // namespace umbrix::test
