/*
 * Builds the picture, layer stack, cursor counter and mouse events that the brush tests share. A
 * Stack resets the shared coordinator, loads a picture and waits for its source image and
 * thumbnail before a test goes on. Its destructor waits for outstanding work and resets again, so
 * no state passes to the next test.
 */
#include "BrushTestSupport.h"

#include <gtest/gtest.h>

#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "ui/support/UiTestSupport.h"

namespace brushtest {

std::shared_ptr<QBImage> plainPicture(int w, int h) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (int i = 0; i < w * h; ++i, p += 4) {
        p[0] = 1.0f;
        p[1] = p[2] = p[3] = 0.5f;
    }
    return image;
}

Stack::Stack(int w, int h, bool activate) {
    QBLayerCoordinator::resetSharedCoordinator();
    stack = QBLayerController::create();
    stack->setImage(plainPicture(w, h));
    EXPECT_TRUE(uitest::waitUntil([&] { return stack->sourceImage() && stack->thumbnail(); }));
    if (activate) QBLayerCoordinator::activateLayer(stack->layers().front());
}

Stack::~Stack() {
    // Requests still queued or being served must end before the coordinator they may use is reset.
    EXPECT_TRUE(uitest::waitUntil([&] { return stack->waitingRequestCount() == 0 && !stack->isServingRequest(); }));
    uitest::settle();
    QBLayerCoordinator::resetSharedCoordinator();
}

CursorPosts::CursorPosts() {
    token = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBCursorDidChangeNotification, nullptr, [this](const umbrix::Notification& n) {
            EXPECT_EQ(n.sender, nullptr);
            ++count;
        });
}

// sendEvent delivers directly, so the widget has handled the event when this returns.
void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(type, p, w->mapToGlobal(p), b, bs, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace brushtest
