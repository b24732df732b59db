#pragma once
// What the document fuzz targets share: a main queue they drive by hand,
// installed once with picture limits small enough for masks to fit the
// fuzzer's memory, a settle step, and small generated pictures.
#include <cstddef>
#include <memory>

#include "imaging/ImageLoadLimits.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace fuzzsupport {

inline umbrix::ManualMainQueue& mainQueue() {
    static umbrix::ManualMainQueue main;
    static const bool installed = [] {
        umbrix::ImageLoadLimits limits;
        limits.maxPixels = 4'000'000;
        limits.maxSide = 8192;
        umbrix::setImageLoadLimits(limits);
        static umbrix::ScopedMainQueue scoped(main);
        return true;
    }();
    (void)installed;
    return main;
}

// Lets the image-processing queue and the main queue finish what they hold.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        umbrix::imageProcessingQueue().sync([] {});
        mainQueue().runOnce();
    }
}

inline std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h * 4; ++i) p[i] = float(i % 97) / 97.0f;
    return img;
}

}  // namespace fuzzsupport
