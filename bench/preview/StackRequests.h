#pragma once
// Preview requests of a layer stack as the canvas asks them, for the preview
// benchmarks: answered through a main queue driven by hand.
#include <chrono>
#include <memory>
#include <stdexcept>

#include "../BenchSupport.h"
#include "document/QBLayerController.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace umbrix::bench {

// One request answered through the main queue; its wall-clock seconds, from
// the call to the answer.
inline double request(QBLayerController& stack, umbrix::ManualMainQueue& main) {
    bool answered = false;
    bool rendered = false;
    const double s = seconds([&] {
        stack.getOutputImages([&](std::shared_ptr<QBImage> image, std::shared_ptr<QBImage>) {
            rendered = bool(image);
            answered = true;
        });
        main.runUntil([&] { return answered; }, std::chrono::hours(1));
    });
    if (!rendered) throw std::runtime_error("the request was answered without a preview");
    return s;
}

// The queued change reports delivered (the layer's bookkeeping on the
// image-processing queue, its report to the stack on the main queue).
inline void settle(umbrix::ManualMainQueue& main) {
    for (int i = 0; i < 3; ++i) {
        umbrix::imageProcessingQueue().sync([] {});
        main.runOnce();
    }
}

// A request after every layer's caches were reset.
inline double coldRequest(QBLayerController& stack, umbrix::ManualMainQueue& main) {
    runSynchronouslyOnImageProcessingQueue([&] {
        for (const QBLayerRef& layer : stack.layers()) layer->resetCache();
    });
    return request(stack, main);
}

}  // namespace umbrix::bench
