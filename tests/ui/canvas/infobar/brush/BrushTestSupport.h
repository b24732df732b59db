#pragma once
// Shared pieces of the brush tests: a real layer stack with a picture, and
// a counter of cursor notifications.
#include <QApplication>
#include <QMouseEvent>
#include <memory>

#include "document/QBLayerController.h"
#include "platform/foundation/ObserverToken.h"

class QBImage;
class QWidget;

namespace brushtest {

std::shared_ptr<QBImage> plainPicture(int w, int h);

// A stack holding a w x h picture, its first layer active; the coordinator
// is reset before and after.
struct Stack {
    std::shared_ptr<QBLayerController> stack;
    explicit Stack(int w = 300, int h = 200, bool activate = true);
    ~Stack();
};

struct CursorPosts {
    int count = 0;
    umbrix::ObserverToken token;
    CursorPosts();
};

void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs);

}  // namespace brushtest
