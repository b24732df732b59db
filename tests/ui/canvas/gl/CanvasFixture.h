#pragma once
// A window holding image views on test pictures, shared by the image-view tests.
#include <gtest/gtest.h>

#include <QColor>
#include <QCursor>
#include <QHBoxLayout>
#include <QOpenGLContext>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/QBImage.h"
#include "ui/canvas/QBImageFileDelegate.h"
#include "ui/canvas/QBImageView.h"
#include "ui/common/QBAnimations.h"
#include "ui/support/UiTestSupport.h"

namespace canvastest {

using umbrix::Point;
using umbrix::Rect;

// A w x h picture whose pixel (x, y) (y from the top) is colour(x, y).
template <class F>
std::shared_ptr<QBImage> picture(int w, int h, F colour) {
    auto image = QBImage::createWithSize(w, h);
    float* p = image->data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4) {
            const QColor c = colour(x, y);
            p[0] = 1.0f;
            p[1] = float(c.redF());
            p[2] = float(c.greenF());
            p[3] = float(c.blueF());
        }
    return image;
}

// Grey inside, a red border of 4 pixels.
std::shared_ptr<QBImage> bordered(int w, int h) {
    return picture(w, h, [w, h](int x, int y) {
        const bool border = x < 4 || y < 4 || x >= w - 4 || y >= h - 4;
        return border ? QColor(255, 0, 0) : QColor(128, 128, 128);
    });
}

// One window holding one or two canvases of 1260 x 860 points.
struct Canvas {
    // The delegates outlive the views.
    std::vector<std::unique_ptr<QBImageFileDelegate>> delegates;
    QWidget window;
    std::vector<QBImageView*> views;

    using DelegateMaker = std::function<std::unique_ptr<QBImageFileDelegate>(const std::shared_ptr<QBImage>&)>;
    explicit Canvas(const std::shared_ptr<QBImage>& image, int count = 1, QSize size = QSize(1260, 860),
                    const DelegateMaker& make = {}) {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int i = 0; i < count; ++i) {
            auto* view = new QBImageView;
            view->setFixedSize(size);
            delegates.push_back(make ? make(image) : std::make_unique<QBImageFileDelegate>(image));
            view->setDelegate(delegates.back().get());
            layout->addWidget(view);
            views.push_back(view);
        }
        if (count == 2) views[0]->setSyncView(views[1]);
        window.move(0, 0);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (QBImageView* v : views) {
            uitest::waitUntil([v] { return v->context() && v->context()->isValid(); });
            v->configureForOriginalImage(image);
            v->configureForImage(image, nullptr, true);
        }
    }
    QBImageView& view() { return *views[0]; }
    QBImageFileDelegate& delegate() { return *delegates[0]; }

    // Waits for the whole-image contents and the preview of the region.
    bool waitShown(QBImageView& v) {
        return uitest::waitUntil([&v] { return v.hasContents() && v.isPreviewShown(); }, 8000);
    }
    // A canvas point (y up) on the screen.
    static QPoint global(QBImageView& v, Point p) {
        return v.mapToGlobal(v.space().toWidget(p).toPoint());
    }
    // Puts the pointer there. The move is also sent to the window directly:
    // other programs on the same display may cover it or move the pointer.
    static void pointAt(QWidget& w, QPoint global) {
        QCursor::setPos(global);
        QWindow* window = w.window()->windowHandle();
        QTest::mouseMove(window, window->mapFromGlobal(global));
    }
    static void pointAt(QBImageView& v, Point p) { pointAt(v, global(v, p)); }
};

// Turns animations on for one test.
struct Animated {
    Animated() { QBAnimations::setEnabled(true); }
    ~Animated() { QBAnimations::setEnabled(false); }
};

}  // namespace canvastest
