#pragma once
// The process-wide queues of the layer stack.
//
//   "lcq": the image-processing queue. Every edit of layers, masks and crop and
//          every render runs on it. It carries the queue-specific key
//          QBImageProcessingQueueKey with a non-null value.
//   "pcq": the preset-preview queue, beside it.
//
// Both are made once, on first use, safely against concurrent first calls, and
// live until the process ends.
#include <functional>

#include "platform/dispatch/SerialQueue.h"

// The key marking the image-processing queue. The constant holds its own
// address, so `QBImageProcessingQueueKey` and `&QBImageProcessingQueueKey`
// name the same key.
extern const void* const QBImageProcessingQueueKey;

// Runs `fn` on the image-processing queue and returns when it has finished:
// inline when the calling code already runs on that queue, otherwise with
// `sync` (on the calling thread, after the work queued before it).
void runSynchronouslyOnImageProcessingQueue(const std::function<void()>& fn);

namespace umbrix {

// "lcq"
SerialQueue& imageProcessingQueue();
// "pcq"
SerialQueue& previewGenerationQueue();

// True when the calling code runs on the image-processing queue (the innermost
// queue carries QBImageProcessingQueueKey).
bool isOnImageProcessingQueue();

}  // namespace umbrix
