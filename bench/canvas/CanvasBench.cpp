// umbrix-bench-canvas: costs of the canvas's pixel path, as ratios against a
// peer measured in the same run.
//
//   1. float A, R, G, B previews (1260 x 860 and 5120 x 2880) to bytes:
//      ours against OpenCV's convertTo (same rounding); target <= 1.5.
//   2. a 1260 x 860 frame through the display lookup (a wide-gamut monitor)
//      against the same frame drawn as a plain textured quad; target <= 3.
//      Also the frame after a new picture (conversion, upload and, when
//      managed, the lookup pass) both ways.
//   3. one display-sized upload (1260 x 860 RGBA bytes), in milliseconds:
//      the unit later canvas benchmarks count in.
//   4. a frame of the image view (1260 x 860 points, a 4800 x 3200 picture)
//      with its contents resident: background, shadow, contents and preview,
//      at fit and at 100 %, against that upload; target <= 2. Also against
//      the plain quad of 2. (on a software renderer filling dominates, and an
//      upload is a mere copy).
//   5. the tiled view on a 6000 x 4000 picture (previews held back): the
//      configuration's cost on the GUI thread, the time to fill the view
//      with tiles at fit and 100 %, a pan step (target <= 2 uploads) and a
//      zoom step (<= 3) with tiles resident, and the longest GUI-thread
//      stall of a scripted 2-second pan while every tile takes 300 ms
//      (<= 3 uploads beyond the 16 ms tick).
//   6. the settle time of the preview controller on a real layer stack
//      (4800 x 3200 picture at 100 %): from the last pan to the new preview
//      on screen (the 200 ms wait plus the render), with the share of the
//      stack's own render of that region in it.
//   7. one drag step of the gradient handle on a 24 MP document, through the
//      owner's answer (the active layer's pending gradient) to the frame that
//      shows the new preview, against a plain copy of the mask; and the
//      canvas's own share of it (the pointer event, the handle's drawing and
//      the frame) against one upload; target <= 2.
//   8. one Size-250 brush dab at fit on a 24 MP two-layer document, wired as
//      the main window wires the brush bar: from the mouse press to the
//      frame that shows it, against a plain copy of the dab's rectangle of
//      the mask and against one 60 Hz frame; and the canvas's share of it
//      (conversion, upload and drawing of the new preview) against one
//      display-sized upload (target <= 2).
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" umbrix-bench-canvas [--threads N] [--frames N] [--only brush]
#include <tbb/global_control.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <random>
#include <vector>

#include "../BenchSupport.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "ui/canvas/DisplayLut.h"
#include "ui/canvas/PreviewBytes.h"
#include "ui/canvas/QBImageDisplayLayer.h"
#include "ui/canvas/QBImageFileDelegate.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/gradient/QBGradientControlView.h"
#include "document/QBLayer.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/brush/QBBrushCanvasLink.h"
#include "ui/canvas/brush/QBBrushControlController.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/UmbrixApplication.h"

namespace {

using umbrix::bench::median;
using umbrix::bench::seconds;

std::shared_ptr<QBImage> randomPicture(int w, int h, unsigned seed) {
    auto image = QBImage::createWithSize(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.05f, 1.05f);
    float* p = image->data();
    for (std::size_t i = 0, n = std::size_t(w) * h * 4; i < n; ++i) p[i] = d(rng);
    return image;
}

void conversion(int w, int h, int reps) {
    auto image = randomPicture(w, h, 1);
    cv::Mat src(h, w, CV_32FC4, image->data());
    cv::Mat peer;
    std::vector<std::uint8_t> ours(std::size_t(w) * h * 4);
    std::vector<double> tOurs, tPeer;
    for (int r = 0; r < reps; ++r) {
        tPeer.push_back(seconds([&] { src.convertTo(peer, CV_8UC4, 255.0); }));
        tOurs.push_back(seconds([&] { umbrix::pixelsToBytes(image->data(), w, h, image->bytesPerRow(), ours.data()); }));
    }
    const bool same = std::memcmp(peer.data, ours.data(), ours.size()) == 0;
    std::printf("preview bytes %5d x %4d: ours %7.2f ms, convertTo %7.2f ms, ratio %.2f (target <= 1.5)%s\n", w, h,
                median(tOurs) * 1e3, median(tPeer) * 1e3, median(tOurs) / median(tPeer),
                same ? "" : "  BYTES DIFFER");
}

double frameTime(QOpenGLFunctions& gl, QBImageDisplayLayer& layer, const QRect& rect, int frames) {
    std::vector<double> t;
    layer.draw(rect);  // builds the lookup and the program, uploads
    gl.glFinish();
    for (int i = 0; i < frames; ++i)
        t.push_back(seconds([&] {
            layer.draw(rect);
            gl.glFinish();
        }));
    return median(t);
}

// Frames that each show a new picture (two pictures taking turns).
double newPictureFrameTime(QOpenGLFunctions& gl, QBImageDisplayLayer& layer, const QRect& rect, int frames,
                           const std::shared_ptr<QBImage>& a, const std::shared_ptr<QBImage>& b) {
    std::vector<double> t;
    for (int i = 0; i < frames; ++i)
        t.push_back(seconds([&] {
            layer.setImage(i % 2 ? a : b);
            layer.draw(rect);
            gl.glFinish();
        }));
    return median(t);
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Frames of the image view with everything resident, against one upload.
void viewFrames(int frames, double upload, double plainQuad) {
    auto picture = randomPicture(4800, 3200, 4);
    QBImageFileDelegate delegate(picture);
    QBImageView view;
    view.setDelegate(&delegate);
    view.setFixedSize(1260, 860);
    view.show();
    if (!waitFor([&] { return view.context() && view.context()->isValid(); }, 5000)) {
        std::printf("image view: no OpenGL context\n");
        return;
    }
    view.configureForOriginalImage(picture);
    view.configureForImage(picture, nullptr, true);
    for (const char* zoom : {"fit", "100 %"}) {
        if (zoom[0] == '1') view.setScale(1.0);
        if (!waitFor([&] { return view.hasContents() && view.isPreviewShown(); }, 20000)) {
            std::printf("image view at %s: the preview did not come\n", zoom);
            continue;
        }
        view.renderFrameNow();  // uploads the contents and the preview
        std::vector<double> t;
        for (int i = 0; i < frames; ++i) t.push_back(seconds([&] { view.renderFrameNow(); }));
        std::printf("image view frame at %-5s (1260 x 860, contents resident): %.2f ms, %.2f uploads "
                    "(target <= 2), %.2f plain quads\n",
                    zoom, median(t) * 1e3, median(t) / upload, median(t) / plainQuad);
    }
}

// A file delegate whose tiles take `delayMs` each (a slow image-processing queue).
class SlowTiles : public QBImageFileDelegate {
public:
    SlowTiles(std::shared_ptr<QBImage> picture, int delayMs) : QBImageFileDelegate(std::move(picture)), delay_(delayMs) {}
    std::shared_ptr<QBImage> imageViewTileForRect(QBImageView* view, umbrix::Rect rect, umbrix::Size size,
                                                  bool original) override {
        if (delay_ > 0) QThread::msleep(delay_);
        return QBImageFileDelegate::imageViewTileForRect(view, rect, size, original);
    }
    std::atomic<int> delay_;
};

bool tilesDone(QBImageView& view) {
    const auto& t = view.croppedTiles();
    return t.pending() == 0 && t.stats().missingLastFrame == 0 && t.stats().drawnLastFrame > 0;
}

// The tiled view on a 24 MP picture (previews held back, so tiles show):
// configuration, the time to fill the view with tiles, a pan step and a zoom
// step with tiles resident, and the longest stall of the GUI thread during a
// 2-second pan while each tile takes 300 ms; all against one upload.
// One crop-drag step on a 24 MP picture turned by 0.05 rad: the pointer
// event (new crop, placement, description to the delegate) and the frame
// with the turned original and the overlay, tiles resident.
void cropDrag(int frames, double upload, double plainQuad) {
    auto picture = randomPicture(6000, 4000, 6);
    SlowTiles delegate(picture, 0);
    QBImageView view;
    view.setDelegate(&delegate);
    view.setFixedSize(1260, 860);
    view.show();
    if (!waitFor([&] { return view.context() && view.context()->isValid(); }, 5000)) return;
    view.configureForOriginalImage(picture);
    view.configureForImage(picture, nullptr, true);
    auto crop = QBCropDescription::descriptionForImageSize({6000, 4000});
    crop->setCropRect(umbrix::Rect(600, 500, 4600, 3000));
    crop->setRotation(0.05);
    view.setCropDescription(*crop);
    view.setMode(QBImageViewModeCrop);
    waitFor([&] {
        view.renderFrameNow();
        const auto& t = view.originalTiles();
        return t.pending() == 0 && t.stats().missingLastFrame == 0 && t.stats().drawnLastFrame > 0;
    }, 30000);
    const umbrix::Rect f = view.cropRectInViewCoordinates();
    const umbrix::Point corner{f.maxX() - 2, f.maxY() - 2};
    view.cropPointerAt(corner);
    const QPointF at = view.space().toWidget(corner);
    auto send = [&view](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, view.mapToGlobal(p), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    std::vector<double> t;
    for (int i = 0; i < frames; ++i) {
        const QPointF p = at + QPointF(-20.0 - (i % 2) * 10.0, 15.0 + (i % 2) * 10.0);
        t.push_back(seconds([&] {
            send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
            view.renderFrameNow();
        }));
    }
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    std::vector<double> still;
    for (int i = 0; i < frames; ++i) still.push_back(seconds([&] { view.renderFrameNow(); }));
    std::printf("crop-mode frame without a change: %.2f ms, %.2f plain quads\n", median(still) * 1e3,
                median(still) / plainQuad);
    std::printf("crop-drag step, 6000 x 4000 turned by 0.05 (1260 x 860, tiles resident): %.2f ms, %.2f uploads "
                "(target <= 2), %.2f plain quads\n",
                median(t) * 1e3, median(t) / upload, median(t) / plainQuad);
}

void tiledView(int frames, double upload, double plainQuad) {
    auto picture = randomPicture(6000, 4000, 5);
    SlowTiles delegate(picture, 0);
    delegate.setPreviewDelay(-1);
    QBImageView view;
    view.setDelegate(&delegate);
    view.setFixedSize(1260, 860);
    view.show();
    if (!waitFor([&] { return view.context() && view.context()->isValid(); }, 5000)) return;
    int before = view.croppedTiles().stats().requested;
    const double configure = seconds([&] {
        view.configureForOriginalImage(picture);
        view.configureForImage(picture, nullptr, true);
    });
    QElapsedTimer contents;
    contents.start();
    waitFor([&] { return view.hasContents(); }, 20000);
    std::printf("tiled view, 6000 x 4000: configuration %.2f ms on the GUI thread (%.2f uploads), whole-picture "
                "contents after %lld ms\n",
                configure * 1e3, configure / upload, contents.elapsed());
    for (const char* zoom : {"fit", "100 %"}) {
        if (zoom[0] == '1') view.setScale(1.0);
        QElapsedTimer fill;
        fill.start();
        waitFor([&] {
            view.renderFrameNow();
            return tilesDone(view);
        }, 30000);
        const int tiles = view.croppedTiles().stats().requested - before;
        before = view.croppedTiles().stats().requested;
        std::printf("  view filled with tiles at %-5s: %lld ms for %d tiles (%.1f ms a tile on 2 workers)\n", zoom,
                    fill.elapsed(), tiles, tiles ? 2.0 * fill.elapsed() / tiles : 0.0);
    }
    // Pan steps of 8 points to and fro over resident tiles.
    for (int i = 0; i < 4; ++i) {
        view.moveRegionBy({i % 2 ? -8.0 : 8.0, 0});
        view.renderFrameNow();
    }
    waitFor([&] { view.renderFrameNow(); return tilesDone(view); }, 20000);
    std::vector<double> pan;
    for (int i = 0; i < frames; ++i)
        pan.push_back(seconds([&] {
            view.moveRegionBy({i % 2 ? -8.0 : 8.0, 0});
            view.renderFrameNow();
        }));
    std::printf("  pan step, tiles resident: %.2f ms, %.2f uploads (target <= 2), %.2f plain quads\n",
                median(pan) * 1e3, median(pan) / upload, median(pan) / plainQuad);
    // Zoom steps between two resident levels.
    view.setScale(0.5);
    waitFor([&] { view.renderFrameNow(); return tilesDone(view); }, 30000);
    view.setScale(1.0);
    waitFor([&] { view.renderFrameNow(); return tilesDone(view); }, 30000);
    std::vector<double> zoom;
    for (int i = 0; i < frames; ++i)
        zoom.push_back(seconds([&] {
            view.setScale(i % 2 ? 1.0 : 0.5);
            view.renderFrameNow();
        }));
    std::printf("  zoom step, tiles resident: %.2f ms, %.2f uploads (target <= 3), %.2f plain quads\n",
                median(zoom) * 1e3, median(zoom) / upload, median(zoom) / plainQuad);
    // A scripted 2-second pan with slow tiles: the GUI thread must not wait.
    delegate.delay_ = 300;
    before = view.croppedTiles().stats().requested;
    QElapsedTimer clock, total;
    double longest = 0;
    std::vector<double> intervals;
    int step = 0;
    clock.start();
    total.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.nsecsElapsed() / 1e9);
        intervals.push_back(clock.nsecsElapsed() / 1e9);
        view.moveRegionBy({(step++ / 30) % 2 ? -20.0 : 20.0, 6.0 * ((step / 15) % 2 ? -1 : 1)});
        view.repaint();
        clock.restart();
    });
    ticker.start(16);
    waitFor([&] { return total.elapsed() >= 2000; }, 3000);
    ticker.stop();
    std::printf("  2 s pan with 300 ms tiles (%d tiles asked): GUI-thread interval median %.2f ms, longest %.2f ms, "
                "%.2f uploads over the 16 ms tick (target <= 3)\n",
                view.croppedTiles().stats().requested - before, intervals.empty() ? 0.0 : median(intervals) * 1e3,
                longest * 1e3, std::max(0.0, longest - 0.016) / upload);
    delegate.delay_ = 0;
}

// The canvas area (1260 x 860) shown and bound to `stack`; its main view once
// it has a context and its contents, else none.
QBImageView* showBound(QBPreviewController& preview, const std::shared_ptr<QBLayerController>& stack) {
    QWidget* area = preview.view();
    area->setFixedSize(1260, 860);
    area->show();
    preview.setLayerController(stack);
    QBImageView* main = preview.mainImageView();
    if (!waitFor([&] { return main->context() && main->context()->isValid() && main->hasContents(); }, 30000))
        return nullptr;
    return main;
}

// From the last of a few pan steps to the preview of the new region on
// screen, against the stack's render of that region alone.
void previewSettle(int rounds) {
    QBLayerCoordinator::resetSharedCoordinator();
    auto stack = QBLayerController::create();
    stack->setImage(randomPicture(4800, 3200, 6));
    QBLayerCoordinator::activateLayer(stack->layers().front());
    QBPreviewController preview;
    QBImageView* main = showBound(preview, stack);
    if (!main) {
        std::printf("preview settle: no OpenGL context or no contents\n");
        return;
    }
    preview.setZoom(100);
    if (!waitFor([&] { return main->isPreviewShown(); }, 30000)) {
        std::printf("preview settle: the first preview did not come\n");
        return;
    }
    std::vector<double> settle, render;
    for (int round = 0; round < rounds; ++round) {
        const double sign = round % 2 ? -1.0 : 1.0;
        for (int step = 0; step < 4; ++step) main->moveRegionBy({40.0 * sign, 10.0 * sign});
        QElapsedTimer t;
        t.start();
        if (!waitFor([&] { return main->isPreviewShown(); }, 30000)) continue;
        main->renderFrameNow();
        settle.push_back(t.nsecsElapsed() / 1e9);
        // The same region rendered again by the stack alone.
        bool answered = false;
        QElapsedTimer r;
        r.start();
        stack->getOutputImages([&](std::shared_ptr<QBImage>, std::shared_ptr<QBImage>) { answered = true; });
        if (waitFor([&] { return answered; }, 30000)) render.push_back(r.nsecsElapsed() / 1e9);
    }
    if (settle.empty() || render.empty()) {
        std::printf("preview settle: no preview came\n");
        return;
    }
    const double s = median(settle), rr = median(render);
    std::printf("preview settle at 100 %% (1260 x 860 of 4800 x 3200, %zu rounds): %.0f ms from the last pan to the "
                "preview on screen; the render %.0f ms (%.0f %% of it), the 200 ms wait %.0f %%, the rest %.0f ms\n",
                settle.size(), s * 1e3, rr * 1e3, 100 * rr / s, 100 * 0.2 / s, (s - 0.2 - rr) * 1e3);
    preview.setLayerController(nullptr);
}

// One drag step of the gradient handle on a 24 MP document: the pointer
// event, the report a turn later and the owner's answer to it (the active
// layer's pending gradient), the render of the new preview and the frame.
void gradientDrag(int rounds, double upload) {
    QBLayerCoordinator::resetSharedCoordinator();
    auto stack = QBLayerController::create();
    stack->setImage(randomPicture(6000, 4000, 7));
    std::shared_ptr<QBLayer> layer = stack->layers().front();
    QBLayerCoordinator::activateLayer(layer);
    std::shared_ptr<QBMask> mask = layer->mask();
    QBPreviewController preview;
    QBImageView* main = showBound(preview, stack);
    if (!main || !waitFor([&] { return main->isPreviewShown(); }, 30000)) {
        std::printf("gradient drag: no OpenGL context or no preview\n");
        return;
    }
    std::vector<double> maskTimes;
    preview.setGradientCallback([&](double tilt, double height, double x, double y) {
        maskTimes.push_back(seconds([&] { mask->generateGradientAtRelativePoint({x, y}, tilt, height, 1.0); }));
    });
    preview.setActionState(QBPreviewController::ActionGradient);
    QBGradientControlView* handle = preview.gradientControlView();
    auto send = [handle](QEvent::Type type, umbrix::Point p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF w = handle->widgetPointForViewPoint(p);
        QMouseEvent e(type, w, handle->mapToGlobal(w), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &e);
    };
    const umbrix::Point o = handle->originInView();
    send(QEvent::MouseMove, o, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, o, Qt::LeftButton, Qt::LeftButton);
    waitFor([] { return false; }, 300);
    // A plain copy of the mask's bytes: the unit of the step.
    std::vector<std::uint8_t> copy(mask->width() * mask->height());
    std::vector<double> copies;
    for (int i = 0; i < 5; ++i) copies.push_back(seconds([&] { std::memcpy(copy.data(), mask->data(), copy.size()); }));
    const double plainCopy = median(copies);

    QImage handleImage(handle->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> steps, events, paints, flushes, frames, renders;
    for (int i = 0; i < rounds; ++i) {
        const std::shared_ptr<QBImage> before = main->previewImage();
        const std::size_t reportsBefore = maskTimes.size();
        QElapsedTimer t;
        t.start();
        events.push_back(seconds([&] {
            send(QEvent::MouseMove, {o.x + 8.0 * (i % 2 ? -1 : 1), o.y + 6.0}, Qt::NoButton, Qt::LeftButton);
        }));
        // The handle's own drawing, and the window's flush of it (with a GL
        // child, the whole window is composed again).
        paints.push_back(seconds([&] {
            handleImage.fill(Qt::transparent);
            handle->render(&handleImage, QPoint(), QRegion(), QWidget::DrawChildren);
        }));
        flushes.push_back(seconds([&] { handle->repaint(); }));
        if (!waitFor([&] { return main->isPreviewShown() && main->previewImage() != before; }, 30000)) continue;
        frames.push_back(seconds([&] { main->renderFrameNow(); }));
        steps.push_back(t.nsecsElapsed() / 1e9);
        if (maskTimes.size() > reportsBefore)
            renders.push_back(steps.back() - maskTimes.back() - events.back() - paints.back() - flushes.back() -
                              frames.back());
    }
    send(QEvent::MouseButtonRelease, o, Qt::LeftButton, Qt::NoButton);
    if (steps.empty() || maskTimes.empty()) {
        std::printf("gradient drag: no new preview came\n");
        return;
    }
    const double step = median(steps), share = median(events) + median(paints) + median(frames);
    std::printf("gradient drag step, 6000 x 4000 (1260 x 860, %zu rounds): %.1f ms to the frame = %.1f plain mask "
                "copies (%.2f ms); the gradient %.1f ms, the stack's render and the turns %.1f ms, the window's "
                "flush of the handle %.2f ms; the canvas's share (event %.2f ms, handle drawing %.2f ms, frame "
                "%.2f ms) %.2f uploads (target <= 2)\n",
                steps.size(), step * 1e3, step / plainCopy, plainCopy * 1e3, median(maskTimes) * 1e3,
                renders.empty() ? 0.0 : median(renders) * 1e3, median(flushes) * 1e3, median(events) * 1e3,
                median(paints) * 1e3, median(frames) * 1e3, share / upload);
    preview.setLayerController(nullptr);
}

// One dab of a Size-250 brush at fit on a 24 MP document of two layers (the
// upper one painted), from the press to the frame showing the new preview.
void brushDab(int rounds, double upload) {
    QBLayerCoordinator::resetSharedCoordinator();
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext scopedUndo(&undo);
    auto stack = QBLayerController::create();
    stack->setImage(randomPicture(6000, 4000, 7));
    const QBLayerRef upper = stack->addLayerAboveLayer(stack->layers().front());
    if (!upper) {
        std::printf("brush dab: no second layer\n");
        return;
    }
    QBLayerCoordinator::activateLayer(upper);
    QBBrushControlController bar;
    bar.setLayerController(stack);
    bar.setBrushSize(250);
    QBPreviewController preview;
    QBBrushCanvasLink::connect(preview, bar);
    QWidget* area = preview.view();
    area->setFixedSize(1260, 860);
    area->show();
    preview.setLayerController(stack);
    QBImageView* main = preview.mainImageView();
    if (!waitFor([&] { return main->context() && main->context()->isValid() && main->hasContents(); }, 60000) ||
        !waitFor([&] { return main->isPreviewShown(); }, 60000)) {
        std::printf("brush dab: no OpenGL context or no preview\n");
        return;
    }
    preview.setActionState(QBPreviewController::ActionBrush);
    const auto mask = upper->mask();
    const double scale = main->currentScale();
    const auto partial = [stack](const std::shared_ptr<QBImage>& shown, const std::shared_ptr<QBImage>& next) {
        return stack->previewChangeBetween(shown, next);
    };
    std::vector<double> total, events, canvas, canvasWhole, still, copy;
    std::vector<double> uploadPixels, framePixels, notices, presses, releases, canvasSet, canvasFrame, shownInLoop;
    int framesInLoop = 0;
    // The stack's change notifications each dab causes (each one asks for a render).
    int noticed = 0;
    const umbrix::ObserverToken noticeToken = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBLayerControllerDidChangeStateNotification, stack.get(), [&noticed](const umbrix::Notification&) { ++noticed; });
    const std::uint64_t partsBefore = upper->partialCompositeCount();
    for (int round = 0; round < rounds; ++round) {
        // Each dab starts with the stack idle and the last answer shown.
        waitFor([&] { return !stack->isServingRequest() && stack->waitingRequestCount() == 0; }, 60000);
        waitFor([] { return false; }, 50);
        const std::shared_ptr<QBImage> before = main->previewImage();
        const QPointF at(300 + 60 * round % 660, 300 + 40 * round % 260);
        const int noticedBefore = noticed;
        const int framesBefore = main->framesDrawn();
        QElapsedTimer t;
        t.start();
        presses.push_back(seconds([&] {
            QMouseEvent press(QEvent::MouseButtonPress, at, main->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(main, &press);
        }));
        releases.push_back(seconds([&] {
            QMouseEvent release(QEvent::MouseButtonRelease, at, main->mapToGlobal(at), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(main, &release);
        }));
        events.push_back(presses.back() + releases.back());
        if (!waitFor([&] { return main->previewImage() && main->previewImage() != before; }, 60000)) continue;
        // The frame showing the new preview, unless the event loop drew it
        // (and had the window composed) before the wait saw the answer.
        const bool drawnInLoop = main->framesDrawn() != framesBefore;
        if (!drawnInLoop) main->renderFrameNow();
        total.push_back(t.nsecsElapsed() / 1e9);
        framesInLoop += drawnInLoop;
        const QRect drawn = main->lastFrameRect();
        framePixels.push_back(double(drawn.width()) * drawn.height());
        // Late notifications of this dab (none are expected) still count for it.
        waitFor([] { return false; }, 100);
        notices.push_back(noticed - noticedBefore);
        // The canvas's share, replayed: the view back at the picture before
        // the dab, then the new one converted, uploaded and drawn; in part
        // (as the canvas does) and whole (as before it learnt to).
        const std::shared_ptr<QBImage> shown = main->previewImage();
        const auto replay = [&](bool inPart) {
            main->setPreviewChangeQuery(nullptr);
            main->setPreviewImage(before);
            main->renderFrameNow();
            if (inPart) main->setPreviewChangeQuery(partial);
            // The conversion (on the CPU), then the upload and the frame (GL).
            const double set = seconds([&] { main->setPreviewImage(shown); });
            const double frame = seconds([&] { main->renderFrameNow(); });
            main->setPreviewChangeQuery(partial);
            if (inPart) {
                canvasSet.push_back(set);
                canvasFrame.push_back(frame);
            }
            return set + frame;
        };
        canvasWhole.push_back(replay(false));
        canvas.push_back(replay(true));
        const QRect sent = main->previewDisplayLayer().lastUploadRect();
        uploadPixels.push_back(double(sent.width()) * sent.height());
        still.push_back(seconds([&] { main->renderFrameNow(); }));
        // The event loop's frame in part, as a dab's frame is shown: drawn,
        // then the window composed with it and sent to the X server.
        const int framesNow = main->framesDrawn();
        shownInLoop.push_back(seconds([&] {
            main->updateDevicePart(QRect(0, 0, 380, 380));
            waitFor([&] { return main->framesDrawn() != framesNow; }, 5000);
        }));
    }
    const std::uint64_t parts = upper->partialCompositeCount() - partsBefore;
    // The stroke's own work alone, as the release waits for it: opening the
    // change, one dab, and closing it (the undo record and the commit).
    std::vector<double> opens, dabs, closes;
    for (int i = 0; i < rounds; ++i) {
        waitFor([&] { return !stack->isServingRequest() && stack->waitingRequestCount() == 0; }, 60000);
        const double radius = bar.brushSize() * 0.5 / double(std::min(mask->width(), mask->height())) / scale;
        opens.push_back(seconds([&] { mask->beginGrouping(); }));
        dabs.push_back(seconds([&] { mask->updateAtRelativePointWithRadius({0.3 + 0.04 * i, 0.5}, radius, 1.0); }));
        closes.push_back(seconds([&] { mask->endGrouping(); }));
    }
    // A plain copy of the dab's rectangle of mask bytes.
    const int side = std::min<int>(int(std::ceil(2 * 125 / scale)), int(std::min(mask->width(), mask->height())));
    std::vector<std::uint8_t> target(std::size_t(side) * side);
    const std::uint8_t* source = mask->data();
    for (int i = 0; i < std::max(rounds, 5); ++i)
        copy.push_back(seconds([&] {
            for (int y = 0; y < side; ++y)
                std::memcpy(target.data() + std::size_t(y) * side, source + std::size_t(y) * mask->width(),
                            std::size_t(side));
        }));
    if (total.empty()) {
        std::printf("brush dab: no new preview came\n");
        return;
    }
    const double t = median(total), c = median(canvas), cw = median(canvasWhole), k = median(copy);
    const double f = median(still), e = median(events);
    const std::shared_ptr<QBImage> last = main->previewImage();
    const double shownPixels = last ? double(last->imageWidth()) * last->imageHeight() : 0.0;
    std::printf("brush dab (Size 250 at fit %.3f, %d x %d mask pixels, 6000 x 4000, two layers, %zu rounds, %llu "
                "composited in part): %.1f ms from the press to the frame = %.0f x a plain copy of the dab's "
                "rectangle (%.3f ms), %.2f x a 60 Hz frame (target <= 1); the stroke's events %.1f ms (press "
                "%.1f ms, release %.1f ms); %d of the frames drawn and composed by the event loop\n",
                scale, side, side, total.size(), static_cast<unsigned long long>(parts), t * 1e3, t / k, k * 1e3,
                t / (1.0 / 60), e * 1e3, median(presses) * 1e3, median(releases) * 1e3, framesInLoop);
    std::printf("  a frame in part of 380 x 380 shown by the event loop (drawn, the window composed and flushed to "
                "the X server): %.2f ms\n",
                median(shownInLoop) * 1e3);
    std::printf("  the stroke's work on the image-processing queue: opening %.2f ms, one dab %.2f ms, closing "
                "(undo record and commit) %.2f ms\n",
                median(opens) * 1e3, median(dabs) * 1e3, median(closes) * 1e3);
    std::printf("  the canvas's share (conversion, upload and frame of the new preview): %.2f ms = %.2f uploads "
                "(target <= 2): the conversion %.2f ms, the upload and the frame with GL %.2f ms; the whole "
                "frame without a change %.2f ms; uploaded %.0f of %.0f pixels, "
                "the frame drew %.0f device pixels; the whole preview converted, uploaded and drawn instead "
                "%.2f ms = %.2f uploads; %.0f stack change notifications a dab\n",
                c * 1e3, c / upload, median(canvasSet) * 1e3, median(canvasFrame) * 1e3, f * 1e3,
                median(uploadPixels), shownPixels, median(framePixels), cw * 1e3,
                cw / upload, median(notices));
    preview.setLayerController(nullptr);
    QBLayerCoordinator::resetSharedCoordinator();
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0, frames = 30;
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--frames")) frames = std::max(3, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    }
    // "--only brush": the upload unit and the brush dab alone (for profiling).
    const bool brushOnly = only && !std::strcmp(only, "brush");
    std::optional<tbb::global_control> limit;
    if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
    std::printf("threads: %s\n", threads > 0 ? std::to_string(threads).c_str() : "all");

    if (!brushOnly) {
        conversion(1260, 860, 15);
        conversion(5120, 2880, 7);
    }

    // The layer stack answers on the main queue.
    UmbrixApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::printf("no OpenGL context: the frame and upload figures need a display\n");
        return 0;
    }
    QOpenGLFunctions gl(&context);
    const int w = 1260, h = 860;
    const QRect rect(0, 0, w, h);
    QOpenGLFramebufferObject fbo(w, h);
    fbo.bind();
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)));

    auto picture = randomPicture(w, h, 2);
    const std::vector<std::uint8_t> wide = umbrix::DisplayLut::wideGamutProfile();
    QBImageDisplayLayer managed, plain;
    managed.setMonitorProfileSource([&] { return wide; });
    plain.setMonitorProfileSource([] { return std::vector<std::uint8_t>{}; });
    managed.setImage(picture);
    plain.setImage(picture);
    const double tPlain = frameTime(gl, plain, rect, frames);
    const double tManaged = frameTime(gl, managed, rect, frames);
    std::printf("frame %d x %d: through the lookup %.2f ms, plain quad %.2f ms, ratio %.2f (target <= 3)%s\n", w, h,
                tManaged * 1e3, tPlain * 1e3, tManaged / tPlain, managed.drewThroughLookup() ? "" : "  LOOKUP NOT USED");

    auto other = randomPicture(w, h, 3);
    const double nPlain = newPictureFrameTime(gl, plain, rect, frames, picture, other);
    const double nManaged = newPictureFrameTime(gl, managed, rect, frames, picture, other);
    std::printf("frame with a new %d x %d picture: through the lookup %.2f ms, plain %.2f ms, ratio %.2f "
                "(%d lookup passes)\n",
                w, h, nManaged * 1e3, nPlain * 1e3, nManaged / nPlain, managed.lookupPasses());

    // The upload unit: the bytes of one display-sized preview into a kept texture.
    QOpenGLTexture texture(QOpenGLTexture::Target2D);
    texture.setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture.setSize(w, h);
    texture.allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    const std::uint8_t* bytes = managed.textureBuffer().data();
    std::vector<double> tUpload;
    for (int i = 0; i < frames; ++i)
        tUpload.push_back(seconds([&] {
            texture.setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, bytes);
            gl.glFinish();
        }));
    std::printf("upload %d x %d RGBA8: %.2f ms (the unit of later canvas benchmarks)\n", w, h, median(tUpload) * 1e3);

    managed.releaseGL();
    plain.releaseGL();
    texture.destroy();
    fbo.release();
    context.doneCurrent();

    if (!brushOnly) {
        viewFrames(frames, median(tUpload), tPlain);
        tiledView(frames, median(tUpload), tPlain);
        previewSettle(std::max(3, frames / 3));
        cropDrag(frames, median(tUpload), tPlain);
        gradientDrag(std::max(3, frames / 3), median(tUpload));
    }
    brushDab(std::max(3, frames / 3), median(tUpload));
    return 0;
}
