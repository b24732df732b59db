#pragma once
// Cursors made by turning an interface image: the double arrow of the crop
// handles and the rotation arrow of the gradient handle. Each call draws a
// new image; the hot spot is the image's centre.
#include <QCursor>
#include <QString>

class QBCursors {
public:
    // The named image turned by `radians` (counter-clockwise on screen for a
    // positive angle) on a canvas of its own size; what turns outside is cut.
    static QCursor cursorWithImageName(const QString& name, double radians, qreal devicePixelRatio = 1.0);
    static QCursor leftRightCursor(double radians, qreal devicePixelRatio = 1.0);
    static QCursor rotationCursor(double radians, qreal devicePixelRatio = 1.0);
    // Adds the canvas's own images ("leftright_cursor", "gr_rotate_icon") to
    // the image store; done by the calls above, once.
    static void registerImages();
};
