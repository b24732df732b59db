#include "platform/dispatch/ProcessingQueues.h"

const void* const QBImageProcessingQueueKey = &QBImageProcessingQueueKey;

namespace umbrix {

namespace {
// The non-null value the image-processing queue carries under its key.
char gImageProcessingQueueMark = 1;
}  // namespace

// Both queues live until the process ends: work may still be queued on them
// while static objects are destroyed.
SerialQueue& imageProcessingQueue() {
    static SerialQueue* const queue = [] {
        auto* q = new SerialQueue("lcq");
        q->setSpecific(QBImageProcessingQueueKey, &gImageProcessingQueueMark);
        return q;
    }();
    return *queue;
}

SerialQueue& previewGenerationQueue() {
    static SerialQueue* const queue = new SerialQueue("pcq");
    return *queue;
}

bool isOnImageProcessingQueue() { return SerialQueue::getSpecific(QBImageProcessingQueueKey) != nullptr; }

}  // namespace umbrix

void runSynchronouslyOnImageProcessingQueue(const std::function<void()>& fn) {
    if (umbrix::isOnImageProcessingQueue()) {
        fn();
        return;
    }
    umbrix::imageProcessingQueue().sync(fn);
}
