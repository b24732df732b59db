#pragma once
// The set-up the layer-stack render tests share: a main queue turned by hand,
// an undo manager in force, a fresh coordinator, and the helpers that settle
// the queues, ask for one preview and set a parameter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/model/QBParameter.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

namespace umbrix::test {

inline bool samePixels(const std::shared_ptr<QBImage>& a, const std::shared_ptr<QBImage>& b) {
    return a && b && a->imageWidth() == b->imageWidth() && a->imageHeight() == b->imageHeight() &&
           std::memcmp(a->data(), b->data(), a->dataSize()) == 0;
}

class LayerStackTest : public ::testing::Test {
protected:
    using Image = std::shared_ptr<QBImage>;

    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed{main};
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext undoContext{&undo};

    void SetUp() override {
        QBLayerController::registerArchiveClass();
        QBLayerCoordinator::resetSharedCoordinator();
    }
    void TearDown() override { QBLayerCoordinator::resetSharedCoordinator(); }

    // Lets queued renders and their answers on the main queue run.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            umbrix::imageProcessingQueue().sync([] {});
            umbrix::previewGenerationQueue().sync([] {});
            main.runOnce();
        }
    }
    // One preview request answered through the main queue.
    std::pair<Image, Image> preview(QBLayerController& c) {
        bool answered = false;
        std::pair<Image, Image> result;
        c.getOutputImages([&](Image i, Image t) {
            result = {i, t};
            answered = true;
        });
        main.runUntil([&] { return answered; }, std::chrono::seconds(60));
        EXPECT_TRUE(answered);
        return result;
    }
    static void set(const QBLayerRef& layer, const char* identifier, float value) {
        QBParameterRef p = layer->parameterWithIdentifier(identifier);
        ASSERT_TRUE(p) << identifier;
        p->setValue(value);
    }
};

}  // namespace umbrix::test
