/*
 * Shows a picture on an OpenGL widget with zooming, panning, cropping and drawing, as stacked
 * layers: the uncropped original, the cropped picture and a preview. Input changes the zoom model;
 * commitGeometry and panBy then bring the shown geometry, the paired view and the delegate up to
 * date. Announcing a region drops the preview and starts a timer, whose request comes back through
 * setPreviewImage. Tiles and whole-image contents are made on a small thread pool and handed back
 * to the GUI thread, where generations and stamps reject late answers. paintGL redraws either the
 * damaged pixels or the whole scene.
 */
#include "ui/canvas/QBImageView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTabletEvent>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QOpenGLTexture>
#include <QOpenGLTextureBlitter>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "imaging/QBCropDescription.h"
#include "ui/canvas/PreviewBytes.h"
#include "ui/canvas/QBCropOverlay.h"
#include "ui/canvas/QBCursors.h"
#include "ui/canvas/QBDisplayProfile.h"
#include "ui/canvas/QBImageDisplayLayer.h"
#include "ui/canvas/QBImageViewDelegate.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

constexpr int kAnimationMs = 200;
// announceRegionChange restarts this wait, so a run of wheel steps closer together than 200 ms
// ends in one preview request and not one per step.
constexpr int kPreviewDelayMs = 200;
// The whole-image contents are made at most this many pixels a side.
constexpr double kContentsSide = 2048.0;

// Counts the live monitors of all views together: the constructor and destructor of CropMonitor
// keep it in balance, and cropMonitorCount reads it.
std::atomic<int> gCropMonitors{0};

// Shared edges count as inside, so a picture fitted exactly to the view is contained in it.
// boundsChanged relies on this when it decides whether to fit again.
bool contains(const Rect& outer, const Rect& inner) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

bool contains(const Rect& r, Point p) {
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

// Canvas rectangle (y up) in painter coordinates (y down) of a canvas `height` high.
QRectF painterRect(const Rect& r, double height) {
    // The top edge in painter terms is the distance from the canvas top to maxY: in a canvas 100
    // high, a rectangle from y 10 to 30 starts at 70.
    return QRectF(r.minX(), height - r.maxY(), r.width(), r.height());
}

}  // namespace

// The pointer monitor of crop mode: sees every pointer move of the
// application while the view is in crop mode.
class QBImageView::CropMonitor : public QObject {
public:
    // Installed on the application and not on the view, so moves over other widgets arrive as
    // well. The raw view pointer holds because the view owns the monitor and resets it in its own
    // destructor.
    explicit CropMonitor(QBImageView* view) : view_(view) {
        qApp->installEventFilter(this);
        ++gCropMonitors;
    }
    ~CropMonitor() override {
        qApp->removeEventFilter(this);
        --gCropMonitors;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove)
            view_->cropPointerMoved(static_cast<QMouseEvent*>(event)->globalPosition());
        // The monitor just watches: returning false lets the event go on to its receiver.
        return false;
    }

private:
    QBImageView* view_;
};

int QBImageView::cropMonitorCount() { return gCropMonitors.load(); }

QBImageView::QBImageView(QWidget* parent)
    : QOpenGLWidget(parent), previewLayer_(std::make_unique<QBImageDisplayLayer>()),
      profile_(new QBDisplayProfile(this)), fetchPool_(std::make_unique<QThreadPool>()) {
    // Both tile layers and the whole-image fetches share these two threads, so the delegate's tile
    // method has to cope with two calls at a time.
    fetchPool_->setMaxThreadCount(2);
    croppedTiles_ = std::make_unique<QBTiledLayer>(fetchPool_.get(), this, [this] { update(); });
    originalTiles_ = std::make_unique<QBTiledLayer>(fetchPool_.get(), this, [this] { update(); });
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    zoom_.setContentsScale(devicePixelRatioF());
    // This is the view's own update, which asks for a whole frame. The handler below it damages
    // only the device pixels of the changed part.
    previewLayer_->setNeedsDisplayHandler([this] { update(); });
    previewLayer_->setPartNeedsDisplayHandler([this](const QRect& part) { previewPartChanged(part); });
    // Frames drawn in part build on the last frame: it must be kept.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    previewLayer_->setMonitorProfileSource([this] { return profile_->bytes(); });
    connect(profile_, &QBDisplayProfile::screenProfileChanged, this, [this] { previewLayer_->screenProfileChanged(); });

    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setTimerType(Qt::PreciseTimer);
    previewTimer_->setInterval(kPreviewDelayMs);
    connect(previewTimer_, &QTimer::timeout, this, &QBImageView::schedulePreviewRequest);

    scaleAnimation_ = new QVariantAnimation(this);
    scaleAnimation_->setDuration(kAnimationMs);
    scaleAnimation_->setEasingCurve(QEasingCurve::Linear);
    // Values that arrive while the animation is not running are ignored, so that setting its start
    // and end values cannot move the shown scale. A running one also drives the follower, whose
    // own animations synchronizeWithImageView has stopped, and so both views step together.
    connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (scaleAnimation_->state() != QAbstractAnimation::Running) return;
        shownScale_ = v.toDouble();
        if (QBImageView* f = leadingFollower()) {
            f->shownScale_ = shownScale_;
            f->update();
        }
        update();
    });
    // The last word comes from the model, which has held the target since before the animation
    // began, and not from an interpolated value.
    connect(scaleAnimation_, &QVariantAnimation::finished, this, [this] {
        shownScale_ = zoom_.currentScale();
        update();
    });
    positionAnimation_ = new QVariantAnimation(this);
    positionAnimation_->setDuration(kAnimationMs);
    positionAnimation_->setEasingCurve(QEasingCurve::Linear);
    connect(positionAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (positionAnimation_->state() != QAbstractAnimation::Running) return;
        const QPointF p = v.toPointF();
        shownPosition_ = {p.x(), p.y()};
        if (QBImageView* f = leadingFollower()) {
            f->shownPosition_ = shownPosition_;
            f->update();
        }
        update();
    });
    connect(positionAnimation_, &QVariantAnimation::finished, this, [this] {
        shownPosition_ = zoom_.layer().position;
        update();
    });

    // Acts on the Did phase because cursorForCurrentState asks the popover manager itself and has
    // to see the state after the change.
    popoverObservation_ = QBPopoverManager::sharedManager().observe(
        "popoverIsPresented", [this](std::string_view, umbrix::PropertyNotifier::Phase phase) {
            if (phase == umbrix::PropertyNotifier::Phase::Did) updateCursor();
        });
    cursorObservation_ = umbrix::NotificationCenter::defaultCenter().addObserver(
        "QBCursorDidChangeNotification", nullptr, [this](const umbrix::Notification&) { updateCursor(); });
}

// The order matters. Observers, the crop monitor and the timer go first so that nothing calls into
// a view being taken down. New generations and empty tile sources then make late results
// worthless, and the pool is drained before the GL objects are released.
QBImageView::~QBImageView() {
    popoverObservation_ = {};
    cursorObservation_ = {};
    cropMonitor_.reset();
    previewTimer_->stop();
    ++croppedContents_.generation;
    ++originalContents_.generation;
    croppedTiles_->setSource({}, {});
    originalTiles_->setSource({}, {});
    // Jobs hold raw pointers to this view and its delegate, so both have to stay alive until the
    // pool is empty.
    fetchPool_->waitForDone();
    // A view that was never initialised for GL has no context and nothing to release. Otherwise
    // the context must be current while textures and frames are deleted.
    if (context()) {
        makeCurrent();
        croppedTiles_->releaseGL();
        originalTiles_->releaseGL();
        croppedContents_.texture.reset();
        originalContents_.texture.reset();
        turnedFrame_.reset();
        originalFrame_.reset();
        if (blitter_) blitter_->destroy();
        blitter_.reset();
        previewLayer_->releaseGL();
        doneCurrent();
    }
}

// ---- Modes ------------------------------------------------------------------

void QBImageView::setMode(QBImageViewMode m) {
    // mode_ keeps the old mode through the preview calls below, and lastMode_ remembers it so that
    // letting go of the space bar can return to it. The mode is set early just in the crop
    // branches, where the fit depends on it.
    if (m == mode_) return;
    dragging_ = false;
    lastMode_ = mode_;
    bool skipToEnd = false;
    if (m == QBImageViewModeMove) {
        hidePreviewLayer();
    } else {
        showPreviewLayer();
        if (m == QBImageViewModeView && mode_ == QBImageViewModeMove) {
            announceRegionChange();
            if (syncView_ && syncView_->inHierarchy()) syncView_->announceRegionChange();
            skipToEnd = true;
        }
    }
    if (!skipToEnd) {
        if (mode_ == QBImageViewModeCrop) {
            // Set before the fit, because announceRegionChange returns at once in crop mode; with
            // the old mode still in place the fitted region would go unannounced.
            mode_ = m;
            fitToContainerAnimated(false);
            navigationEnabled_ = true;
            originalShown_ = false;
            croppedHidden_ = previewShown_;
            cropMonitor_.reset();
        } else if (m == QBImageViewModeCrop) {
            // Here the early mode has the opposite effect: the fit on the way into crop mode
            // announces no region and so asks for no preview.
            mode_ = m;
            fitToContainerAnimated(false);
            navigationEnabled_ = false;
            // A preview asked for before cropping would only be hidden.
            previewTimer_->stop();
            // Places the original under the present crop before it is made visible below.
            performCropValidationsAndDisplay();
            croppedHidden_ = true;
            originalShown_ = true;
            cropMonitor_.reset();
            cropMonitor_ = std::make_unique<CropMonitor>(this);
        }
    }
    if (syncView_) {
        // The partner's mode is written directly and not through its setMode, so its own fit,
        // preview and crop monitor steps do not run.
        syncView_->mode_ = m;
        syncView_->updateCursor();
    }
    mode_ = m;
    croppedHidden_ = previewShown_ || mode_ == QBImageViewModeCrop;
    update();
    updateCursor();
}

// ---- The pair ---------------------------------------------------------------

void QBImageView::setSyncView(QBImageView* other) {
    // The link runs both ways. A former partner is released first so that it does not keep
    // pointing here, and null simply breaks the pair.
    if (syncView_ && syncView_ != other) syncView_->syncView_ = nullptr;
    syncView_ = other;
    if (other) other->syncView_ = this;
}

// One view of a pair leads at a time. leadingFollower returns null for the other one, which keeps
// a copied change from being sent back.
void QBImageView::becomeSendingSyncView() {
    sendingSyncEvents_ = true;
    if (syncView_) syncView_->sendingSyncEvents_ = false;
}

// Null unless this view leads and its partner is in the hierarchy, so callers use the result both
// as the test and as the target.
QBImageView* QBImageView::leadingFollower() const {
    if (!sendingSyncEvents_ || !syncView_ || !syncView_->inHierarchy()) return nullptr;
    return syncView_;
}

void QBImageView::sendSyncEvent() {
    if (QBImageView* f = leadingFollower()) f->synchronizeWithImageView(const_cast<QBImageView*>(this));
}

// Copies scale, anchor, position and the fit flag but not the picture bounds. Positions are in
// canvas points and are taken unchanged, so the two views line up when their canvases and pictures
// have the same size. The shown values come along too, which lets a follower join in the middle of
// an animation that the leader goes on driving.
void QBImageView::synchronizeWithImageView(QBImageView* other) {
    if (!other || other == this) return;
    LayerGeom& mine = zoom_.layer();
    const LayerGeom& theirs = other->zoom_.layer();
    mine.scale = theirs.scale;
    mine.anchor = theirs.anchor;
    mine.position = theirs.position;
    zoom_.setFit(other->zoom_.isFit());
    scaleAnimation_->stop();
    positionAnimation_->stop();
    shownScale_ = other->shownScale_;
    shownPosition_ = other->shownPosition_;
    update();
}

// ---- Geometry commits -------------------------------------------------------

LayerGeom QBImageView::presentationLayer() const {
    // The geometry on screen at this moment: bounds and anchor from the model, scale and position
    // from a possibly running animation. Callers take it before they change the model, since it is
    // where the next animation starts.
    LayerGeom g = zoom_.layer();
    g.scale = shownScale_;
    g.position = shownPosition_;
    return g;
}

// A depth and not a flag, so that with nested blocks animations come back after the outermost one.
void QBImageView::runNoAnimationBlock(const std::function<void()>& block) {
    ++noAnimationDepth_;
    block();
    --noAnimationDepth_;
}

bool QBImageView::isAnimating() const {
    return scaleAnimation_->state() == QAbstractAnimation::Running ||
           positionAnimation_->state() == QAbstractAnimation::Running;
}

// The animations stop first; a later step of theirs would overwrite the values set here.
void QBImageView::setPresentationFromModel() {
    scaleAnimation_->stop();
    positionAnimation_->stop();
    shownScale_ = zoom_.layer().scale;
    shownPosition_ = zoom_.layer().position;
}

void QBImageView::animateTo(const LayerGeom& shown, Animation kind) {
    // The model already holds the target, so the animation runs from `shown` to it. With
    // animations off, or inside runNoAnimationBlock, the shown geometry jumps there instead.
    const LayerGeom& model = zoom_.layer();
    if (kind == NoAnimation || noAnimationDepth_ > 0 || !QBAnimations::enabled()) {
        setPresentationFromModel();
        return;
    }
    scaleAnimation_->stop();
    positionAnimation_->stop();
    shownScale_ = shown.scale;
    shownPosition_ = shown.position;
    // Scale and position animate apart and only where they differ: a zoom that leaves the position
    // alone starts one animation, and equal values start none.
    if (shown.scale != model.scale) {
        scaleAnimation_->setStartValue(shown.scale);
        scaleAnimation_->setEndValue(model.scale);
        scaleAnimation_->start();
    }
    if (!(shown.position == model.position)) {
        positionAnimation_->setStartValue(QPointF(shown.position.x, shown.position.y));
        positionAnimation_->setEndValue(QPointF(model.position.x, model.position.y));
        positionAnimation_->start();
    }
}

// The common end of the zoom commands. `shown` has to be taken before the model changes, and
// `changed` is what the model reported. The follower is synchronised last, after the animations
// have started, so that it copies the starting values of this change and not those of the one
// before.
void QBImageView::commitGeometry(const LayerGeom& shown, bool changed, Animation kind) {
    // What shows keeps its place when the model's anchor moved.
    LayerGeom s = shown;
    if (!(s.anchor == zoom_.layer().anchor)) s.setAnchorAdjustingPosition(zoom_.layer().anchor);
    // An unchanged model during a running animation still restarts it from the present place,
    // towards the same target and at linear pace.
    if (changed || isAnimating()) {
        animateTo(s, changed ? kind : LinearAnimation);
    } else {
        shownScale_ = s.scale;
        shownPosition_ = s.position;
    }
    if (changed) announceRegionChange();
    update();
    updateCursor();
    sendSyncEvent();
}

// ---- Zoom and pan -----------------------------------------------------------

void QBImageView::zoomIn() {
    becomeSendingSyncView();
    const LayerGeom shown = presentationLayer();
    commitGeometry(shown, zoom_.zoomIn().changed, DefaultAnimation);
}

void QBImageView::zoomOut() {
    // At the smallest scale nothing happens, and the partner also keeps the lead if it has it.
    if (!(zoom_.scale() > zoom_.minScale())) return;
    becomeSendingSyncView();
    const LayerGeom shown = presentationLayer();
    commitGeometry(shown, zoom_.zoomOut().changed, DefaultAnimation);
}

void QBImageView::actualSize() {
    becomeSendingSyncView();
    const LayerGeom shown = presentationLayer();
    // The pointer goes from screen to widget to canvas coordinates, the y-up space in which the
    // model keeps its layer.
    const Point pointer = space().fromWidget(mapFromGlobal(QCursor::pos()));
    commitGeometry(shown, zoom_.actualSize(pointer).changed, DefaultAnimation);
}

void QBImageView::fitToScreenAnimated(bool animated) {
    if (zoom_.isFit()) return;
    becomeSendingSyncView();
    fitToContainerAnimated(animated);
}

// Does not take the lead of the pair, as resizing and mode changes come through here too.
// fitToScreenAnimated is the variant for a command: it takes the lead first and does nothing when
// the picture is already fitted.
void QBImageView::fitToContainerAnimated(bool animated) {
    const LayerGeom shown = presentationLayer();
    commitGeometry(shown, zoom_.fitToContainer().changed, animated ? LinearAnimation : NoAnimation);
}

// Leaves the lead to its callers: magnify and wheelEvent both call becomeSendingSyncView first,
// and without that the partner would not follow. A factor of 1.2 enlarges the current scale by a
// fifth.
void QBImageView::scale(double factor, bool animated, bool anchorPointInCenter) {
    const LayerGeom shown = presentationLayer();
    const Point pointer = space().fromWidget(mapFromGlobal(QCursor::pos()));
    commitGeometry(shown, zoom_.scaleBy(factor, anchorPointInCenter, pointer).changed,
                   animated ? DefaultAnimation : NoAnimation);
}

void QBImageView::setScale(double s, bool animated) {
    becomeSendingSyncView();
    const LayerGeom shown = presentationLayer();
    commitGeometry(shown, zoom_.setScale(s).changed, animated ? DefaultAnimation : NoAnimation);
}

void QBImageView::moveRegionBy(Point offset) {
    becomeSendingSyncView();
    const LayerGeom shown = presentationLayer();
    const bool changed = zoom_.moveRegionBy(offset).changed;
    if (!changed) return;
    commitGeometry(shown, true, NoAnimation);
}

// ---- Turn and size ----------------------------------------------------------

ViewSpace QBImageView::space() const { return ViewSpace(QSizeF(width(), height()), rotation_); }

// The turned frame is dropped because its size may no longer fit. A turn that changes the canvas
// size is then handled like a resize, including the new position and the region announcement.
void QBImageView::setFrameCenterRotation(double degrees) {
    const Size before = canvasSize();
    rotation_ = ViewSpace(QSizeF(), degrees).rotation();
    turnedFrame_.reset();
    const Size after = canvasSize();
    if (!(before == after)) boundsChanged(before, after);
    update();
}

void QBImageView::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    // The old size comes from lastBounds_ and not from the event, whose sizes are those of the
    // widget and not of the turned canvas.
    const Size before = lastBounds_;
    boundsChanged(before, canvasSize());
}

// A resized frame no longer holds the last picture, so partial drawing has nothing to build on and
// the next frame must be whole.
void QBImageView::resizeGL(int, int) { frameDamage_.reset(); }

// Keeps the layer's position in proportion: x 400 in a canvas 800 wide aims for 500 in one 1000
// wide. The aim is first checked as a move from the old place, then the result is checked once
// more on its own. A zero old side counts as 1 to avoid dividing by it.
void QBImageView::keepPosition(Size oldSize, Size newSize) {
    LayerGeom& l = zoom_.layer();
    const Point p = l.position;
    const double ow = oldSize.width > 0 ? oldSize.width : 1.0, oh = oldSize.height > 0 ? oldSize.height : 1.0;
    const Point target{p.x / ow * newSize.width, p.y / oh * newSize.height};
    l.position = zoom_.validatedPositionForFrame(l.frame(), p, target);
    l.position = zoom_.validatedPosition();
}

void QBImageView::boundsChanged(Size oldSize, Size newSize) {
    // A picture fitted before the view had bounds of its own (configured
    // while hidden) fits the first real ones.
    const bool firstBounds = oldSize.isEmpty();
    // With no old size the new one takes its place, so the ratios in keepPosition are 1 and the
    // overlay stays where it is.
    if (oldSize.isEmpty()) oldSize = newSize;
    lastBounds_ = newSize;
    zoom_.setViewBounds(newSize);
    validateOriginalLayerPositioning();
    // Taken before the position changes, because the test below sets the old frame against the old
    // bounds and the new frame against the new ones.
    const Rect frame = zoom_.layer().frame();
    const Rect oldBounds(0, 0, oldSize.width, oldSize.height), newBounds(0, 0, newSize.width, newSize.height);
    if (!zoom_.layer().bounds.isEmpty()) {
        if (!zoom_.isFit()) {
            keepPosition(oldSize, newSize);
            setPresentationFromModel();
            // When the whole picture was visible before and still is, the visible region is the
            // same and needs no new preview. Otherwise the resize has uncovered or hidden some of
            // it.
            if (!(contains(newBounds, zoom_.layer().frame()) && contains(oldBounds, frame))) announceRegionChange();
        } else if (firstBounds || contains(oldBounds, frame)) {
            // A fitted picture is fitted again without animation, so that it follows the window
            // edge while it is being dragged.
            fitToContainerAnimated(false);
        } else {
            keepPosition(oldSize, newSize);
            setPresentationFromModel();
        }
        zoom_.layer().position = zoom_.validatedPosition();
        setPresentationFromModel();
    }
    // The overlay keeps its size and its relative place (flexible margins).
    if (informative_ && !overlayFrame_.isEmpty()) {
        // Shares the free space as before: an overlay 200 wide at x 300 in a side of 800 has 300
        // of 600 free points on its left, and in a side of 1000 gets 400 of 800. One that fills
        // the old side exactly has no free space to share and keeps its x.
        auto place = [](double x, double w, double oldSide, double newSide) {
            return oldSide - w != 0 ? x * (newSide - w) / (oldSide - w) : x;
        };
        overlayFrame_.origin.x =
            std::round(place(overlayFrame_.minX(), overlayFrame_.width(), oldSize.width, newSize.width));
        overlayFrame_.origin.y =
            std::round(place(overlayFrame_.minY(), overlayFrame_.height(), oldSize.height, newSize.height));
    }
    update();
}

void QBImageView::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    // The view may have been made for one pixel ratio and shown on a screen with another.
    if (devicePixelRatioF() != zoom_.contentsScale()) backingScaleChanged();
}

// The same zoom now covers a different number of device pixels, so the region is announced again
// although it has not moved; that drops the preview made for the old ratio and asks for a new one.
void QBImageView::backingScaleChanged() {
    zoom_.setContentsScale(devicePixelRatioF());
    previewLayer_->setContentsScale(devicePixelRatioF());
    announceRegionChange();
}

// ---- Content ----------------------------------------------------------------

// ---- Crop -------------------------------------------------------------------

double QBImageView::originalLayerFitScale() const {
    return QBCropGeometry::originalLayerFitScale(canvasSize(), original_.bounds);
}

Rect QBImageView::cropRectInViewCoordinates() const {
    return crop_.cropRectInViewCoordinates(canvasSize(), original_.bounds);
}

KVRect QBImageView::cropRectWithBaseRect(const Rect& relative, double rotation) const {
    return crop_.cropRectWithBaseRect(relative, rotation, original_.bounds);
}

KVRect QBImageView::cropRect() const { return crop_.cropRect(original_.bounds); }

KVRect QBImageView::sessionCropRect() const { return crop_.sessionCropRect(original_.bounds); }

void QBImageView::setSessionCropRect(const KVRect& rect) {
    // The crop rectangle is related to the original's bounds, so it is ignored until those are
    // usable.
    if (QBCropGeometry::usable(original_.bounds)) crop_.setSessionCropRect(rect, original_.bounds);
}

void QBImageView::setCropDescription(const QBCropDescription& description) {
    // Outside crop mode the description is only stored. In crop mode the original lies on screen
    // according to it and has to be placed again at once.
    const bool cropping = mode_ == QBImageViewModeCrop;
    crop_.setCropDescription(description, canvasSize(), original_.bounds, cropping);
    if (cropping) performCropValidationsAndDisplay();
}

std::shared_ptr<QBCropDescription> QBImageView::cropDescription() const {
    return crop_.cropDescription(original_.bounds);
}

// Derives the original's anchor, scale, position and turn from the crop and the canvas size. It
// has to run again after a change to the crop, the canvas or the original's bounds, or the picture
// and the crop frame part ways.
void QBImageView::validateOriginalLayerPositioning() {
    if (original_.bounds.isEmpty()) return;
    const QBCropGeometry::Placement at = crop_.originalPlacement(canvasSize(), original_.bounds);
    original_.anchor = at.anchor;
    original_.scale = at.scale;
    original_.position = at.position;
    originalTurn_ = at.rotation;
}

void QBImageView::performCropValidationsAndDisplay() {
    validateOriginalLayerPositioning();
    hidePreviewLayer();
    update();
}

void QBImageView::configureForOriginalImage(const std::shared_ptr<QBImage>& image) {
    if (!image || image->imageWidth() == 0 || image->imageHeight() == 0) {
        // Neither picture may outlive the image it showed.
        originalImage_.reset();
        croppedTiles_->setSource({}, {});
        originalTiles_->setSource({}, {});
        // The new generation makes fetches still under way fail their check on arrival, so they
        // cannot bring the old picture back.
        for (Contents* c : {&originalContents_, &croppedContents_}) {
            ++c->generation;
            c->valid = false;
            c->grey.clear();
        }
        update();
        return;
    }
    previewImage_.reset();
    originalImage_ = image;
    // Raised before fetchContents, which captures the number for its job. The bounds below are
    // likewise set before the placement and the tile source that read them.
    ++originalContents_.generation;
    originalContents_.valid = false;
    original_ = LayerGeom{};
    original_.bounds = {double(image->imageWidth()), double(image->imageHeight())};
    validateOriginalLayerPositioning();
    sourceTiles(true);
    fetchContents(image, true);
    update();
}

void QBImageView::configureForImage(const std::shared_ptr<QBImage>& image, const QBCropDescription* cropDescription,
                                    bool) {
    // An empty image is ignored here and the current picture stays. Clearing both pictures is left
    // to configureForOriginalImage.
    if (!image || image->imageWidth() == 0 || image->imageHeight() == 0) return;
    if (cropDescription) setCropDescription(*cropDescription);
    previewImage_.reset();
    hidePreviewLayer();
    ++croppedContents_.generation;
    croppedContents_.valid = false;
    // The picture starts centred at scale 1, the shown geometry jumps there, and the unanimated
    // fit follows, so nothing glides in from the previous picture's place. Tiles are given their
    // source last, from the new bounds.
    zoom_.configure({double(image->imageWidth()), double(image->imageHeight())});
    LayerGeom& l = zoom_.layer();
    l.scale = 1.0;
    l.anchor = {0.5, 0.5};
    const Size v = canvasSize();
    l.position = {v.width / 2, v.height / 2};
    setPresentationFromModel();
    fitToContainerAnimated(false);
    sourceTiles(false);
    fetchContents(image, false);
}

// Renews the tile sources but does not fetch the whole-image contents again. The configure calls
// do that, and without a delegate they fetch nothing, so the delegate belongs in place before a
// picture is configured.
void QBImageView::setDelegate(QBImageViewDelegate* delegate) {
    delegate_ = delegate;
    sourceTiles(false);
    sourceTiles(true);
}

void QBImageView::sourceTiles(bool original) {
    // The kept upright picture belongs to the old source.
    if (original) originalFrameComplete_ = false;
    QBTiledLayer& tiles = original ? *originalTiles_ : *croppedTiles_;
    const Size size = original ? original_.bounds : zoom_.layer().bounds;
    // Without a delegate or a picture the layer gets an empty source, which lets go of the
    // function holding the old delegate pointer.
    if (!delegate_ || size.isEmpty()) {
        tiles.setSource({}, {});
        return;
    }
    // A job names the view only to pass it on; it never touches it.
    QBImageViewDelegate* delegate = delegate_;
    QBImageView* view = this;
    tiles.setSource(size, [delegate, view, original](Rect r, Size s) {
        return delegate->imageViewTileForRect(view, r, s, original);
    });
    update();
}

void QBImageView::fetchContents(const std::shared_ptr<QBImage>& image, bool original) {
    if (!delegate_) return;
    Contents& c = original ? originalContents_ : croppedContents_;
    const quint64 generation = c.generation;
    const double w = double(image->imageWidth()), h = double(image->imageHeight());
    // Pictures are made smaller but not larger: 6000 by 4000 gives a factor of about 0.341 and
    // 2048 by 1365 pixels, while 1000 by 800 stays as it is.
    const double k = std::min(1.0, kContentsSide / std::max(w, h));
    const Size size{std::max(1.0, std::round(w * k)), std::max(1.0, std::round(h * k))};
    QBImageViewDelegate* delegate = delegate_;
    QBImageView* view = this;
    // Copied into the job but tested and followed only on the GUI thread, where the view is also
    // destroyed; the test and the use therefore cannot be split by its end.
    QPointer<QBImageView> self(this);
    fetchPool_->start([self, view, delegate, w, h, size, original, generation] {
        // The view is only named here, never touched off its thread.
        std::shared_ptr<QBImage> tile = delegate->imageViewTileForRect(view, Rect(0, 0, w, h), size, original);
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        int tw = 0, th = 0;
        if (tile && tile->hasData()) {
            *bytes = QBTiledLayer::greyBytes(*tile);
            tw = int(tile->imageWidth());
            th = int(tile->imageHeight());
        }
        // Posted to the application object, which is there whether or not the view still is. The
        // bytes are shared with the job, so nothing large is copied on the way.
        QMetaObject::invokeMethod(
            qApp,
            [self, bytes, tw, th, original, generation] {
                if (!self) return;
                Contents& c = original ? self->originalContents_ : self->croppedContents_;
                // Rejects contents of a picture that has been replaced since the fetch began, and
                // a fetch that brought no data; in both cases what is there now stays.
                if (c.generation != generation || bytes->empty()) return;
                c.grey = std::move(*bytes);
                c.width = tw;
                c.height = th;
                c.valid = true;
                // No texture is made here because no GL context need be current. uploadContents
                // does it in the next frame.
                c.uploaded = false;
                self->update();
            },
            Qt::QueuedConnection);
    });
}

void QBImageView::setPreviewImage(const std::shared_ptr<QBImage>& image) {
    // A null image clears the preview. So does one that arrives during a drag other than drawing,
    // since the region it was made for is just being moved away.
    if (!image || (dragging_ && mode_ != QBImageViewModeDraw)) {
        previewImage_.reset();
        hidePreviewLayer();
        return;
    }
    previewImage_ = image;
    // In Move mode the image is kept but not shown; setMode shows it when that mode ends, unless
    // the region has changed and dropped it by then.
    if (mode_ == QBImageViewModeMove) return;
    showPreviewLayer();
}

void QBImageView::showPreviewLayer() {
    if (mode_ != QBImageViewModeCrop && previewImage_) {
        // Remembers whether the preview already covered the cropped picture. If it did, and just a
        // part was converted, the layer has asked for that part itself, and a whole update would
        // throw the saving away.
        const bool wasShown = previewShown_ && croppedHidden_;
        previewShown_ = true;
        croppedHidden_ = true;
        // A shown preview that changed in part asked for those pixels only.
        if (!setPreviewLayerImage(previewImage_) || !wasShown) update();
        return;
    }
    hidePreviewLayer();
}

// Clears the layer but keeps previewImage_, so showPreviewLayer can bring the same preview back.
// Callers whose preview is out of date reset previewImage_ themselves.
void QBImageView::hidePreviewLayer() {
    if (previewShown_) {
        previewLayer_->setImage(nullptr);
        previewShown_ = false;
    }
    croppedHidden_ = previewShown_ || mode_ == QBImageViewModeCrop;
    update();
}

// True when only the changed part of the preview was converted, in which case the part handler has
// asked for the redraw. False leaves it to the caller to update the whole view.
bool QBImageView::setPreviewLayerImage(const std::shared_ptr<QBImage>& image) {
    previewLayer_->setContentsScale(zoom_.contentsScale());
    // True once a picture pixel is wider than a device pixel: scale 0.6 on a display of ratio 2
    // gives 1.2, scale 0.4 gives 0.8.
    previewLayer_->setScaleToFill(zoom_.currentScale() * zoom_.contentsScale() > 1.0);
    const std::shared_ptr<QBImage>& shown = previewLayer_->image();
    if (previewChangeQuery_ && image && shown && shown != image)
        if (const std::optional<Rect> changed = previewChangeQuery_(shown, image)) {
            // Whole pixels holding the rectangle.
            const int x0 = int(std::floor(changed->minX())), y0 = int(std::floor(changed->minY()));
            // A change from x 10.2 to 20.7 becomes pixels 10 up to 21, a width of 11.
            const int x1 = int(std::ceil(changed->maxX())), y1 = int(std::ceil(changed->maxY()));
            const int wholeBefore = previewLayer_->conversions();
            previewLayer_->setImage(image, changed->isEmpty() ? QRect() : QRect(x0, y0, x1 - x0, y1 - y0));
            // Converted whole after all (another size, say): that asked for the whole view.
            return previewLayer_->conversions() == wholeBefore;
        }
    previewLayer_->setImage(image);
    return false;
}

void QBImageView::previewPartChanged(const QRect& picturePart) {
    const ViewSpace vs = space();
    // The mapping below holds for an upright canvas only; a turned one is redrawn whole.
    if (!previewShown_ || vs.quarterTurns() != 0) {
        update();
        return;
    }
    const QRect gl = previewLayer_->deviceRectForPicturePart(previewLayerRect(), picturePart);
    if (gl.isEmpty()) return;
    // The layer's rectangle counts y from the bottom and the damage from the top: in a view 1000
    // pixels high, a part at 100 with height 50 starts at 850.
    const int deviceHeight = qRound(height() * devicePixelRatioF());
    updateDevicePart(QRect(gl.x(), deviceHeight - gl.y() - gl.height(), gl.width(), gl.height()));
}

// Device pixels with y from the bottom, as GL wants them. Whole and partial frames both use this
// one rounding, so a redrawn part falls exactly on the pixels of the frame before it.
QRect QBImageView::previewLayerRect() const {
    const double dpr = devicePixelRatioF();
    const Rect overlay = zoom_.frameForOverlayer();
    return QRect(qRound(overlay.minX() * dpr), qRound(overlay.minY() * dpr), qRound(overlay.width() * dpr),
                 qRound(overlay.height() * dpr));
}

// The short way for a change that lies wholly within the preview: no background, no shadows, no
// painter. Returns false without having drawn when anything else would have to be mixed in, and
// paintGL then draws the scene.
bool QBImageView::drawPreviewPartAlone(const QRect& part, const QSize& deviceSize) {
    if (!previewShown_ || mode_ == QBImageViewModeCrop || drawnOpacity_ < 1.0) return false;
    const QRect gl = previewLayerRect();
    const QRect layer(gl.x(), deviceSize.height() - gl.y() - gl.height(), gl.width(), gl.height());
    if (!layer.contains(part)) return false;
    // What drawScene paints over the preview.
    const double dpr = devicePixelRatioF();
    const auto covers = [&](const QRectF& r) {
        // Two pixels of margin allow for rounding and soft edges of what lies on top.
        return QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).adjusted(-2, -2, 2, 2).intersects(part);
    };
    const double h = canvasSize().height;
    if (informative_ && informative_->paint && !overlayFrame_.isEmpty() &&
        covers(QRectF(overlayFrame_.minX(), h - overlayFrame_.maxY(), overlayFrame_.width(), overlayFrame_.height())))
        return false;
    if (drawsPointerImage() && covers(pointerImageRect(lastPointer_))) return false;
    QOpenGLFunctions* f = context()->functions();
    f->glDisable(GL_BLEND);
    f->glDisable(GL_DEPTH_TEST);
    f->glDisable(GL_STENCIL_TEST);
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(part.x(), deviceSize.height() - part.y() - part.height(), part.width(), part.height());
    // The viewport stays that of the whole view and the scissor alone limits the drawing, so the
    // preview keeps its place and scale.
    f->glViewport(0, 0, deviceSize.width(), deviceSize.height());
    previewLayer_->setContentsScale(dpr);
    previewLayer_->draw(gl);
    f->glDisable(GL_SCISSOR_TEST);
    return true;
}

// Hides the widget's own update. frameDamage_ without a value means that the whole view is due; a
// rectangle in it, even an empty one, means that just this much is known to have changed.
void QBImageView::update() {
    frameDamage_.reset();
    QOpenGLWidget::update();
}

void QBImageView::updateDevicePart(const QRect& part) {
    if (part.isEmpty()) return;
    // When a whole frame is already due, a part cannot shrink it, so frameDamage_ stays without a
    // value.
    if (frameDamage_) frameDamage_ = frameDamage_->united(part);
    QOpenGLWidget::update();
}

void QBImageView::updateViewPart(const QRectF& rect) {
    if (rect.isEmpty()) return;
    const double dpr = devicePixelRatioF();
    // Rounded outwards with one pixel to spare: 10.3 to 20.3 points at ratio 2 become pixels 19 to
    // 42, both included.
    updateDevicePart(QRect(QPoint(int(std::floor(rect.left() * dpr)) - 1, int(std::floor(rect.top() * dpr)) - 1),
                           QPoint(int(std::ceil(rect.right() * dpr)) + 1, int(std::ceil(rect.bottom() * dpr)) + 1)));
}

// Centred on the pointer and turned from the canvas's upward y to the painter's downward one.
// updateCursorAt damages this rectangle, so it has to match where drawScene paints the image.
QRectF QBImageView::pointerImageRect(Point p) const {
    const QSizeF s = pointerImage_.deviceIndependentSize();
    const double h = canvasSize().height;
    return QRectF(QPointF(p.x - s.width() / 2, h - p.y - s.height() / 2), s);
}

void QBImageView::setCompareVisible(bool visible) {
    if (visible) {
        showPreviewLayer();
        // Goes to the layer without touching previewImage_, which is why the edited preview can be
        // put back when the comparison ends.
        if (delegate_) setPreviewLayerImage(delegate_->originalPreviewImageForImageView(this));
    } else if (previewImage_) {
        showPreviewLayer();
        setPreviewImage(previewImage_);
    } else {
        hidePreviewLayer();
    }
    update();
}

void QBImageView::announceRegionChange() {
    // A crop drag changes the crop and not the visible region of the cropped picture, so no
    // preview is asked for.
    if (mode_ == QBImageViewModeCrop) return;
    if (QBImageView* f = leadingFollower()) f->announceRegionChange();
    previewTimer_->stop();
    // Clearing the stamp turns away an answer to an earlier request, which would show a preview of
    // the old region. The stored preview goes for the same reason.
    validCallbackStamp_ = 0;
    previewImage_.reset();
    hidePreviewLayer();
    if (delegate_) delegate_->imageViewDidUpdateRegion(this, zoom_.visibleRegion(), zoom_.scale());
    Q_EMIT regionDidChange();
    // Starting a timer that is already running begins its wait anew, so the request goes out once
    // the region has rested.
    previewTimer_->start();
}

void QBImageView::schedulePreviewRequest() {
    // The stamp is stored before the delegate is called, because it may answer at once. An answer
    // counts while its stamp is still the current one: a newer request replaces it, a region
    // change clears it, and the guarded pointer covers a view that is gone.
    const quint64 stamp = ++stampCounter_;
    validCallbackStamp_ = stamp;
    if (!delegate_) return;
    QPointer<QBImageView> self(this);
    delegate_->imageViewGenerateNewPreview(this, [self, stamp](std::shared_ptr<QBImage> image) {
        if (!self || self->validCallbackStamp_ != stamp) return;
        self->setPreviewImage(image);
    });
}

// A context arms the view for one action click: presses do nothing until a release inside the
// picture reports the click and disarms it. A null context cancels.
void QBImageView::prepareForActionClick(const QCursor& cursor, std::shared_ptr<void> contextInfo) {
    actionContextInfo_ = std::move(contextInfo);
    hasActionCursor_ = actionContextInfo_ != nullptr;
    actionCursor_ = hasActionCursor_ ? cursor : QCursor();
    updateCursor();
}

void QBImageView::setBackgroundPatternName(const QString& name) {
    backgroundPattern_ = name;
    update();
}

void QBImageView::setInformativeOverlayView(std::optional<InformativeOverlay> overlay) {
    informative_ = std::move(overlay);
    overlayFrame_ = Rect();
    if (informative_) placeInformativeOverlay();
    update();
}

void QBImageView::placeInformativeOverlay() {
    const LayerGeom& l = zoom_.layer();
    if (l.bounds.isEmpty()) return;
    // Relative places run from the first pixel to the last, hence the side less one: for a picture
    // 1001 wide at scale 0.5, a relative width of 0.2 gives 200 picture pixels and 100 points.
    const double w = l.bounds.width - 1, h = l.bounds.height - 1;
    const Size size{std::round(w * informative_->relativeSize.width) * l.scale,
                    std::round(h * informative_->relativeSize.height) * l.scale};
    const Rect f = l.frame();
    Point position{f.minX() + w * informative_->relativePosition.x * l.scale,
                   f.minY() + h * informative_->relativePosition.y * l.scale};
    Rect frame(position.x - size.width / 2, position.y - size.height / 2, size.width, size.height);
    // The frame starts on whole points.
    frame.origin.x -= frame.minX() - std::floor(frame.minX());
    frame.origin.y -= frame.minY() - std::floor(frame.minY());
    overlayFrame_ = frame;
}

// ---- Cursor -----------------------------------------------------------------

int QBImageView::sideForPoint(Point p) const { return crop_.sideForPoint(p, canvasSize(), original_.bounds); }

void QBImageView::cropPointerMoved(QPointF globalPosition) {
    // The side under the press holds for the whole drag.
    if (dragging_) return;
    cropPointerAt(space().fromWidget(mapFromGlobal(globalPosition)));
}

void QBImageView::cropPointerAt(Point p) {
    const int side = sideForPoint(p);
    // Work is done only when another side comes under the pointer, as this runs for each pointer
    // move in the application.
    if (side == cropActiveSide_) return;
    cropActiveSide_ = side;
    update();
    updateCursorAt(p);
}

QCursor QBImageView::cursorForCurrentState() const {
    // The order is the precedence: an open popover wins over crop mode, crop mode over a pending
    // action click, and that over the cursor of the mode.
    if (QBPopoverManager::sharedManager().popoverIsPresented()) return Qt::ArrowCursor;
    const qreal ratio = devicePixelRatioF();
    if (mode_ == QBImageViewModeCrop) {
        const int s = cropActiveSide_;
        if (s == QBCropSideInside) return dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
        if (s == 0) return Qt::ArrowCursor;
        const double quarter = std::numbers::pi / 4;
        // Sides are bits, and a corner sets two of them. Left with bottom and right with top share
        // one diagonal, the other two corners the opposite one. What remains is one side alone:
        // top or bottom turns the cursor by a quarter, left or right leaves it level.
        if (((s & QBCropSideLeft) && (s & QBCropSideBottom)) || ((s & QBCropSideRight) && (s & QBCropSideTop)))
            return QBCursors::leftRightCursor(quarter, ratio);
        if (((s & QBCropSideBottom) && (s & QBCropSideRight)) || ((s & QBCropSideLeft) && (s & QBCropSideTop)))
            return QBCursors::leftRightCursor(-quarter, ratio);
        if (!(s & QBCropSideLeft) && !(s & QBCropSideRight)) return QBCursors::leftRightCursor(2 * quarter, ratio);
        return QBCursors::leftRightCursor(0, ratio);
    }
    if (hasActionCursor_) return actionCursor_;
    if (mode_ == QBImageViewModeView || mode_ == QBImageViewModeMove)
        return dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
    if (mode_ == QBImageViewModeDraw && delegate_)
        return delegate_->cursorForDrawingInImageView(const_cast<QBImageView*>(this));
    return Qt::ArrowCursor;
}

// The area in which the mode's cursor applies and a drawing press is accepted; outside it the
// arrow shows.
Rect QBImageView::currentActionRect() const {
    const Rect f = zoom_.frameForOverlayer();
    const Size v = canvasSize();
    const Rect b(0, 0, v.width, v.height);
    if (actionContextInfo_) return f;
    if (mode_ == QBImageViewModeCrop) return b;
    if (mode_ != QBImageViewModeDraw) return f;
    const double r = delegate_ ? delegate_->brushRadiusForDrawingInImageView(const_cast<QBImageView*>(this)) : 0.0;
    const Rect c = zoom_.layer().frame();
    // Widened by the brush radius, so a stroke may start just beside the picture. With the picture
    // from 100 to 500 and a radius of 20 it runs from 80 to 520.
    Rect a(f.minX() - r, f.minY() - r, f.width() + 2 * r, f.height() + 2 * r);
    // Cut at the view's right edge: if that lies at 510 in the same example, the width is 400 + 20
    // + 10 = 430, and 80 + 430 ends at 510.
    if (a.maxX() > b.maxX()) a.size.width = f.width() + r + (b.maxX() - f.maxX());
    if (b.maxX() - c.maxX() == 30) a.size.width = f.width() + r + 30;
    if (a.maxY() > b.maxY()) a.size.height = f.height() + r + (b.maxY() - f.maxY());
    if (b.maxY() - c.maxY() == 30) a.size.height = f.height() + r + 30;
    if (b.minY() > a.minY()) {
        // The height shrinks before the origin moves, since the difference is read from the old
        // origin. The top edge stays where it was.
        a.size.height -= b.minY() - a.minY();
        a.origin.y = b.minY();
    }
    return a;
}

void QBImageView::updateCursorAt(Point p) {
    const bool moved = !(lastPointer_ == p);
    const Point before = lastPointer_;
    lastPointer_ = p;
    const bool inside = contains(currentActionRect(), p);
    setCursor(inside ? cursorForCurrentState() : QCursor(Qt::ArrowCursor));
    // The drawn brush follows the pointer: the frame redraws where it was and
    // where it is now.
    const bool over = inside && mode_ == QBImageViewModeDraw;
    // Redraws when the pointer enters or leaves the drawing area, or moves within it. The old
    // place is damaged if a brush was drawn there, the new one if it will be; pointerOverDrawing_
    // must therefore keep its old value until after this block.
    if (!pointerImage_.isNull() && (over != pointerOverDrawing_ || (over && moved))) {
        if (space().quarterTurns() != 0) {
            update();
        } else {
            if (pointerOverDrawing_) updateViewPart(pointerImageRect(before));
            if (over) updateViewPart(pointerImageRect(p));
        }
    }
    pointerOverDrawing_ = over;
    Q_EMIT cursorDidUpdate();
}

void QBImageView::setPointerImage(const QImage& image) {
    // Clearing an image that is already missing costs no redraw.
    if (image.isNull() && pointerImage_.isNull()) return;
    pointerImage_ = image;
    if (pointerOverDrawing_) update();
}

bool QBImageView::drawsPointerImage() const {
    return !pointerImage_.isNull() && pointerOverDrawing_ && mode_ == QBImageViewModeDraw;
}

void QBImageView::leaveEvent(QEvent* event) {
    QOpenGLWidget::leaveEvent(event);
    // Tested before the flag is cleared, because the flag tells whether a brush is on screen that
    // has to be wiped.
    if (pointerOverDrawing_ && !pointerImage_.isNull()) update();
    pointerOverDrawing_ = false;
}

// Where the pointer was last seen by this view's events.
void QBImageView::updateCursor() { updateCursorAt(lastPointer_); }

void QBImageView::enterEvent(QEnterEvent* event) {
    QOpenGLWidget::enterEvent(event);
    QWidget* focus = QApplication::focusWidget();
    const bool typing = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                        qobject_cast<QPlainTextEdit*>(focus);
    // Taking the focus lets the space bar reach the view under the pointer, but not while someone
    // is typing in a text field.
    if (!typing) setFocus(Qt::MouseFocusReason);
    updateCursorAt(space().fromWidget(event->position()));
}

// ---- Pointer and keys -------------------------------------------------------

Point QBImageView::adjustedDeltaForDeltaPoint(Point d) const {
    // Brings the angle into 0 to 359, so -90 becomes 270. A widget move of (10, 0) at 90 degrees
    // then becomes (0, 10) on the canvas; angles other than the quarter turns leave it as it is.
    int r = int(std::trunc(rotation_)) % 360;
    if (r < 0) r += 360;
    if (r == 90) return {-d.y, d.x};
    if (r == 270) return {d.y, -d.x};
    if (r == 180) return {-d.x, -d.y};
    return d;
}

Point QBImageView::relativePointForPosition(QPointF widgetPosition, bool originalSource) const {
    const LayerGeom& l = zoom_.layer();
    const Point v = space().fromWidget(widgetPosition);
    const Rect f = l.frame();
    const double s = l.scale > 0 ? l.scale : 1.0;
    // Back from the view to picture pixels: with the frame starting at 100 and scale 2, a pointer
    // at 300 is at pixel 100.
    const Point q{(v.x - f.minX()) / s, (v.y - f.minY()) / s};
    if (!originalSource || original_.bounds.isEmpty()) {
        const double w = l.bounds.width - 1, h = l.bounds.height - 1;
        // Divided by the last pixel's index, so pixel 100 of 1001 is 0.1. The result is not
        // clamped: a point beside the picture lies below 0 or above 1, which pointerUp uses to
        // tell a miss.
        return {w > 0 ? q.x / w : 0.0, h > 0 ? q.y / h : 0.0};
    }
    // Through the crop description: into the crop rectangle, turned about its centre.
    const std::shared_ptr<QBCropDescription> d = cropDescription();
    const Size S = d->imageSize();
    const Rect c = d->cropRect();
    const Point a{q.x + c.minX(), q.y + c.minY()};
    const Point m{c.minX() + c.width() / 2, c.minY() + c.height() / 2};
    const double cs = std::cos(d->rotation()), sn = std::sin(d->rotation());
    // The point is turned about the crop's centre and then divided by the size of the uncropped
    // image, so a stroke keeps its place in the original whatever the crop. Without rotation it is
    // merely shifted by the crop's corner.
    const Point p{m.x + (a.x - m.x) * cs - (a.y - m.y) * sn, m.y + (a.x - m.x) * sn + (a.y - m.y) * cs};
    return {S.width > 1 ? p.x / (S.width - 1) : 0.0, S.height > 1 ? p.y / (S.height - 1) : 0.0};
}

bool QBImageView::isEventSpaceBar(const QKeyEvent* event, bool* mouseInside) const {
    // Filled in whatever key it was, from the pointer's place on screen and not from the event.
    if (mouseInside) *mouseInside = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(QCursor::pos());
    return event && event->text() == QStringLiteral(" ");
}

Size QBImageView::minimumCropSize() const {
    return QBCropGeometry::minimumCropSize(canvasSize(), original_.bounds);
}

void QBImageView::magnify(double magnification) {
    if (!navigationEnabled_) return;
    becomeSendingSyncView();
    // 2 stands for a zoom under way, 1 for a pan and 0 for neither; wheelEvent reads the same
    // state. Changes of a hundredth or less are dropped, and 0.05 scales by 1.05.
    movingState_ = 2;
    const float m = float(magnification);
    if (std::abs(m) > 0.01f) scale(1.0 + double(m), false, false);
}

void QBImageView::touchesEnded() {
    if (movingState_ == 2) movingState_ = 0;
    pressure_ = 1.0;
}

bool QBImageView::event(QEvent* event) {
    // The ratio is compared in the next turn of the event loop, after the change of screen or
    // window has been dealt with.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::WindowChangeInternal)
        QTimer::singleShot(0, this, [this] {
            if (devicePixelRatioF() != zoom_.contentsScale()) backingScaleChanged();
        });
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) magnify(g->value());
        else if (g->gestureType() == Qt::EndNativeGesture) touchesEnded();
        event->accept();
        return true;
    }
    return QOpenGLWidget::event(event);
}

void QBImageView::panBy(QPointF widgetDelta, bool fromWheel) {
    const Point d = adjustedDeltaForDeltaPoint({widgetDelta.x(), widgetDelta.y()});
    // Announced before the move so that the preview of the old region is gone when the picture
    // shifts under it. If the model cannot move that way, the preview stays.
    if (fromWheel && zoom_.canMoveInOffsetDirection(d.x, d.y)) announceRegionChange();
    LayerGeom& l = zoom_.layer();
    const Point before = l.position;
    // Widget deltas grow downwards and canvas positions upwards, hence the minus on y. The move is
    // limited first as a step and then as a place, so a pan stops at the edge.
    l.position = zoom_.validatedPositionForFrame(l.frame(), before, {before.x + d.x, before.y - d.y});
    l.position = zoom_.validatedPosition();
    // At the edge nothing has moved: no redraw, no message to the partner and no second
    // announcement.
    if (l.position == before) return;
    setPresentationFromModel();
    update();
    sendSyncEvent();
    // A wheel pan announces each step; a drag tells the delegate only where
    // it is and announces when it ends.
    if (fromWheel) announceRegionChange();
    else if (delegate_) delegate_->imageViewDidUpdateRegion(this, zoom_.visibleRegion(), zoom_.scale());
}

void QBImageView::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (!navigationEnabled_) return;
    becomeSendingSyncView();
    const Qt::ScrollPhase phase = event->phase();
    const bool gesture =
        phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate || phase == Qt::ScrollMomentum;
    const bool momentum = phase == Qt::ScrollMomentum;
    const bool precise = !event->pixelDelta().isNull();
    // Touchpads give pixels. A wheel gives eighths of a degree, so a usual notch of 120 becomes 15
    // degrees.
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 8.0;
    const bool option = event->modifiers() & Qt::AltModifier;
    // Alt may turn a vertical wheel into a horizontal one: take the larger.
    double dy = delta.y();
    if (option && dy == 0) dy = delta.x();
    // Pixel scrolling zooms by its length, 10 pixels giving 1.5; a wheel notch has a fixed factor
    // whatever its size.
    const float factor = precise ? float(1.0 + dy / 20.0) : (dy > 0 ? 1.2f : 0.8f);

    enum { Zoom, Pan, StepC } action = StepC;
    // Letting go of Alt in the middle of a zoom turns the rest of the gesture into a pan.
    if (movingState_ == 2 && !option) movingState_ = 1;
    if (movingState_ == 0) {
        // With nothing under way, the first event decides: Alt with pixel scrolling starts a zoom,
        // another gesture starts a pan, and a plain wheel notch zooms without leaving a state
        // behind.
        if (precise && option) {
            movingState_ = 2;
            action = StepC;
        } else if (gesture) {
            movingState_ = 1;
            action = Pan;
        } else {
            action = Zoom;
        }
    } else if (!gesture) {
        // An event outside the gesture phases closes what was under way; its own delta is still
        // panned.
        movingState_ = 0;
        action = Pan;
    }
    if (action == StepC) {
        // The events of a gesture already under way land here. A pan goes on through its momentum,
        // while a zoom ignores momentum, so the picture does not keep growing after the fingers
        // have lifted.
        if (!momentum && movingState_ == 2) action = Zoom;
        else if (movingState_ == 1) action = Pan;
        else action = StepC;
    }
    if (action == Zoom) scale(double(factor), false, false);
    else if (action == Pan) panBy(QPointF(delta.x(), delta.y()), true);
    updateCursor();
}

void QBImageView::tabletEvent(QTabletEvent* event) {
    const QPointF at = event->position();
    switch (event->type()) {
    case QEvent::TabletPress:
        pressure_ = event->pressure();
        if (event->button() == Qt::LeftButton) pointerDown(at, event->pressure());
        break;
    case QEvent::TabletMove:
        pressure_ = event->pressure();
        if (event->buttons() & Qt::LeftButton) pointerDragged(at, event->pressure());
        else updateCursorAt(space().fromWidget(at));
        break;
    case QEvent::TabletRelease:
        // A click count of 1 means that a pen release does not trigger the double-click zoom in
        // pointerUp.
        if (event->button() == Qt::LeftButton) pointerUp(at, 1);
        pressure_ = 1.0;
        break;
    default:
        break;
    }
    // Qt makes mouse events out of tablet events that are not accepted, and the pointer handlers
    // would then run twice for one pen move.
    event->accept();
}

void QBImageView::strokePoint(QPointF position, double pressure) {
    float f = float(pressure);
    // A pressure of exactly 1 is also what the mouse handlers pass, so the last one known from the
    // pen is used, softened by the root: 0.25 gives 0.5. With no pen in use pressure_ is 1 and the
    // result is 1.
    if (f == 1.0f) f = float(std::sqrt(pressure_));
    if (delegate_) delegate_->imageViewDidDrawAtRelatedPoint(this, relativePointForPosition(position, true), f);
}

void QBImageView::cropDragged(Point p) {
    // Usable bounds are required for the drag step and for the description passed on below.
    if (!QBCropGeometry::usable(original_.bounds)) return;
    const Point start = space().fromWidget(dragStart_);
    // Every step starts again from the session: only the whole travel counts.
    crop_.dragStep(cropActiveSide_, {start.x - p.x, start.y - p.y}, canvasSize(), original_.bounds);
    performCropValidationsAndDisplay();
    announceRegionChange();
    if (delegate_) delegate_->imageViewDidModifyCropDescription(this, *cropDescription());
}

void QBImageView::pointerDown(QPointF position, double pressure) {
    // Tells mouseDoubleClickEvent whether the second press has already been handled.
    pressSinceRelease_ = true;
    lastDragPosition_ = position;
    const Point p = space().fromWidget(position);
    if (mode_ == QBImageViewModeCrop) {
        dragStart_ = position;
        dragging_ = true;
        // Opens the crop session before the first drag step, as dragStep counts the whole travel
        // from it; finalizeCropModification closes it on release.
        prepareForCropModification();
        updateCursorAt(p);
        update();
        return;
    }
    if (!navigationEnabled_ || actionContextInfo_) return;
    if (mode_ == QBImageViewModeDraw) {
        // A press beside the picture starts no stroke: dragging_ stays false, so the moves that
        // follow draw nothing.
        if (!contains(currentActionRect(), p)) return;
        dragging_ = true;
        if (delegate_) delegate_->imageViewDidBeginDrawing(this);
        updateCursorAt(p);
        strokePoint(position, pressure);
        return;
    }
    if (!dragging_) {
        becomeSendingSyncView();
        dragging_ = true;
        dragStart_ = position;
        updateCursorAt(p);
        if (syncView_) {
            // The partner is marked too, so it shows the closed hand and turns down previews that
            // arrive during the drag.
            syncView_->dragging_ = true;
            syncView_->updateCursor();
        }
        // The preview was cut for the region at rest and would not move with the picture. The
        // announcement on release asks for a new one.
        if (mode_ == QBImageViewModeView) hidePreviewLayer();
    }
}

void QBImageView::pointerDragged(QPointF position, double pressure) {
    const QPointF delta = position - lastDragPosition_;
    // Kept up to date in each mode, so a pan that begins in the middle of a drag moves by the last
    // step and does not jump.
    lastDragPosition_ = position;
    const Point p = space().fromWidget(position);
    if (mode_ == QBImageViewModeCrop) {
        // The side, and so the cursor, hold for the whole drag.
        if (dragging_) cropDragged(p);
        else updateCursorAt(p);
        return;
    }
    if (!navigationEnabled_) return;
    if (mode_ == QBImageViewModeDraw && dragging_) {
        strokePoint(position, pressure);
    } else if (mode_ == QBImageViewModeMove || (mode_ == QBImageViewModeView && dragging_)) {
        // Move mode pans even without dragging_. setMode clears that flag, so pressing the space
        // bar with the button already down carries on as a pan without a new press.
        becomeSendingSyncView();
        panBy(delta, false);
    }
    updateCursorAt(p);
}

void QBImageView::pointerUp(QPointF position, int clickCount) {
    pressSinceRelease_ = false;
    const Point p = space().fromWidget(position);
    if (mode_ == QBImageViewModeCrop) {
        dragging_ = false;
        finalizeCropModification();
        updateCursorAt(p);
        update();
        return;
    }
    if (!navigationEnabled_) return;
    if (actionContextInfo_) {
        const Point r = relativePointForPosition(position, false);
        // A click beside the picture leaves the action armed for another try.
        if (r.x >= 0 && r.x <= 1 && r.y >= 0 && r.y <= 1) {
            // The copy keeps the context alive through the call, even if the delegate replaces the
            // stored one meanwhile.
            const std::shared_ptr<void> context = actionContextInfo_;
            if (delegate_) delegate_->imageViewDidActionClickAtPoint(this, r, context);
            actionContextInfo_.reset();
            hasActionCursor_ = false;
            actionCursor_ = QCursor();
            updateCursorAt(p);
        }
        return;
    }
    if (mode_ == QBImageViewModeDraw) {
        // Also after a refused press: ending a change that never began is harmless.
        if (delegate_) delegate_->imageViewDidEndDrawing(this);
        dragging_ = false;
        updateCursorAt(p);
    } else if (dragging_) {
        // Cleared before the mode change and the announcement below, since setPreviewImage refuses
        // previews while a drag is on.
        dragging_ = false;
        if (syncView_) {
            syncView_->dragging_ = false;
            syncView_->updateCursor();
        }
        updateCursorAt(p);
        if (mode_ == QBImageViewModeMove) {
            // The space bar came up during this drag, and keyReleaseEvent left the return to the
            // earlier mode for now, so that the pan could finish undisturbed.
            if (!moveEnabledBySpacebar_ && spaceReleasedDuringDrag_) {
                spaceReleasedDuringDrag_ = false;
                setMode(lastMode_);
                announceRegionChange();
            }
        } else if (mode_ == QBImageViewModeView) {
            announceRegionChange();
        }
    }
    // A double click switches between fitted and actual size. It comes after the ordinary release,
    // so the drag is already closed when the zoom starts.
    if (clickCount == 2 && mode_ == QBImageViewModeView) {
        if (zoom_.isFit()) actualSize();
        else fitToScreenAnimated(true);
    }
}

void QBImageView::rightClick(QMouseEvent* event, QPointF position) {
    if (mode_ == QBImageViewModeCrop) return;
    if (delegate_)
        delegate_->imageViewDidReceiveRightClick(this, event, contains(zoom_.layer().frame(), space().fromWidget(position)));
}

void QBImageView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) pointerDragged(event->position(), 1.0);
    else updateCursorAt(space().fromWidget(event->position()));
}

void QBImageView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A left press with Control counts as a right click and starts neither a drag nor a stroke.
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))) {
        rightClick(event, event->position());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    clickCount_ = 1;
    pointerDown(event->position(), 1.0);
}

void QBImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier)) return;
    // The second press of a double click (when it came without its own press).
    clickCount_ = 2;
    // Qt sends a double click in place of the second press, so the press is made up here; without
    // it the release would have no drag to end.
    if (!pressSinceRelease_) pointerDown(event->position(), 1.0);
}

void QBImageView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const int clicks = clickCount_;
    // Set back before pointerUp, so the count of 2 serves a single release.
    clickCount_ = 1;
    pointerUp(event->position(), clicks);
}

void QBImageView::keyPressEvent(QKeyEvent* event) {
    if (dragging_ && hasActionCursor_) return;
    bool inside = false;
    if (isEventSpaceBar(event, &inside) && inside && navigationEnabled_) {
        // Without this test a repeated key would enter setMode again and again while the bar is
        // held; the event also must not be passed on as an ordinary key.
        if (mode_ == QBImageViewModeMove) return;  // auto-repeat
        moveEnabledBySpacebar_ = true;
        spaceReleasedDuringDrag_ = false;
        // The partner learns of it as well: the pointer may cross into it while the bar is held,
        // and it then takes the focus and receives the key release.
        if (syncView_) syncView_->moveEnabledBySpacebar_ = true;
        setMode(QBImageViewModeMove);
        return;
    }
    QOpenGLWidget::keyPressEvent(event);
}

void QBImageView::keyReleaseEvent(QKeyEvent* event) {
    const bool space = isEventSpaceBar(event);
    // A held key repeats as releases and presses, and each such release would leave Move mode for
    // a moment.
    if (space && event->isAutoRepeat()) return;
    if (!dragging_) {
        if (space && moveEnabledBySpacebar_ && navigationEnabled_) {
            moveEnabledBySpacebar_ = false;
            if (syncView_) syncView_->moveEnabledBySpacebar_ = false;
            setMode(lastMode_);
            // setMode announces the step from Move to View by itself but not the one from Move to
            // Draw, so the region is announced here for both.
            announceRegionChange();
            return;
        }
        QOpenGLWidget::keyReleaseEvent(event);
        return;
    }
    if (space && moveEnabledBySpacebar_) {
        if (syncView_) syncView_->moveEnabledBySpacebar_ = false;
        moveEnabledBySpacebar_ = false;
        // The mode stays Move until the button is released; pointerUp sees this flag and goes back
        // to lastMode_.
        spaceReleasedDuringDrag_ = true;
    }
}

// ---- Drawing ----------------------------------------------------------------

void QBImageView::initializeGL() {
    frameDamage_.reset();
    // A widget may get another context, for instance when it moves to another window. Textures and
    // frames belong to the old one and are released while it is current. The bytes in Contents
    // stay, and clearing `uploaded` has them turned into new textures by the next frame that draws
    // them.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        croppedTiles_->releaseGL();
        originalTiles_->releaseGL();
        croppedContents_.texture.reset();
        croppedContents_.uploaded = false;
        originalContents_.texture.reset();
        originalContents_.uploaded = false;
        turnedFrame_.reset();
        originalFrame_.reset();
        if (blitter_) blitter_->destroy();
        blitter_.reset();
        previewLayer_->releaseGL();
        doneCurrent();
    });
}

void QBImageView::uploadContents(Contents& c) {
    // Called while drawing, when the context is current. Bytes already uploaded are not sent again
    // until new ones arrive or the context changes.
    if (!c.valid || c.uploaded) return;
    c.texture = QBImageDisplayLayer::makeGreyTileTexture(c.grey.data(), c.width, c.height);
    c.uploaded = true;
}

void QBImageView::drawLayerContents(Contents& c, const LayerGeom& g, const QSize& deviceSize) {
    uploadContents(c);
    if (!c.texture) return;
    const double dpr = devicePixelRatioF();
    const Rect f = g.frame();
    const Rect device(f.minX() * dpr, f.minY() * dpr, f.width() * dpr, f.height() * dpr);
    // Written as a negation so that a width which is not a number is refused as well.
    if (!(device.width() > 0) || !(device.height() > 0)) return;
    // Only the part on screen: a deep zoom keeps the viewport within limits.
    const double x0 = std::max(0.0, std::floor(device.minX())), y0 = std::max(0.0, std::floor(device.minY()));
    const double x1 = std::min(double(deviceSize.width()), std::ceil(device.maxX()));
    const double y1 = std::min(double(deviceSize.height()), std::ceil(device.maxY()));
    if (!(x1 > x0) || !(y1 > y0)) return;
    // The visible part as fractions of the picture: a layer from -500 to 1500 on a screen 1000
    // wide shows the source from 0.25 with a width of 0.5.
    const QRectF source((x0 - device.minX()) / device.width(), (y0 - device.minY()) / device.height(),
                        (x1 - x0) / device.width(), (y1 - y0) / device.height());
    // Smooth while the contents are shrunk on screen, sharp pixels otherwise.
    const bool smooth = device.width() < c.width;
    previewLayer_->drawGreyTile(*c.texture, QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)), smooth, source);
}

void QBImageView::drawTiledLayer(QBTiledLayer& tiles, Contents& c, const LayerGeom& g, const QSize& deviceSize) {
    const QBTiledLayer::Placement at{g.frame(), g.scale, devicePixelRatioF(), deviceSize};
    // The coarse whole image is drawn underneath only while tiles are missing for the visible
    // part, so gaps look blurred and not empty; the tiles then go on top.
    if (!tiles.coversVisible(at)) drawLayerContents(c, g, deviceSize);
    tiles.draw(*previewLayer_, at);
}

void QBImageView::drawTurnedOriginal(const QSize& deviceSize) {
    const double dpr = devicePixelRatioF();
    const LayerGeom& g = original_;
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    GLint maxSide = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    const double w = g.bounds.width * g.scale * dpr, h = g.bounds.height * g.scale * dpr;
    if (!(w > 0) || !(h > 0)) return;
    // Within the GL limits: a larger picture is drawn smaller and enlarged by the turn.
    const double factor = std::min(1.0, double(std::max(GLint(256), maxSide)) / std::max(w, h));
    // With a limit of 16384, a picture 20000 by 10000 on screen gets a factor of 0.8192 and a
    // frame of 16384 by 8192.
    const QSize size(std::max(1, int(std::ceil(w * factor))), std::max(1, int(std::ceil(h * factor))));
    GLint previous = 0;
    // The target on entry is remembered and bound again later. It is the widget's own frame or
    // turnedFrame_, so binding framebuffer 0 would send the picture elsewhere.
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // The upright picture changes only with its size and its pixels; a crop
    // drag moves and turns it, so the last one is used again when complete.
    const auto& stats = originalTiles_->stats();
    // The kept frame counts as current while its size, the number of tiles received, the contents'
    // generation and their upload state are all unchanged.
    const OriginalFrameKey key{size, stats.received, originalContents_.generation, originalContents_.uploaded};
    const bool reuse = originalFrame_ && originalFrame_->size() == size && originalFrameKey_ == key &&
                       originalFrameComplete_;
    if (!originalFrame_ || originalFrame_->size() != size) {
        originalFrame_ = std::make_unique<QOpenGLFramebufferObject>(size);
        gl->glBindTexture(GL_TEXTURE_2D, originalFrame_->texture());
        // The turn samples between pixels, so the frame is filtered linearly in both directions.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (!reuse) {
        // The picture upright, filling a frame of its own size on screen
        // (whole, also when the frame on screen is drawn in part).
        const GLboolean clipped = gl->glIsEnabled(GL_SCISSOR_TEST);
        gl->glDisable(GL_SCISSOR_TEST);
        originalFrame_->bind();
        gl->glViewport(0, 0, size.width(), size.height());
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        // Anchor and position at zero put the picture's corner in the frame's corner, and the
        // scale takes in the factor, so the picture fills the frame exactly.
        LayerGeom upright = g;
        upright.anchor = {0, 0};
        upright.position = {0, 0};
        upright.scale = g.scale * factor;
        drawTiledLayer(*originalTiles_, originalContents_, upright, size);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        if (clipped) gl->glEnable(GL_SCISSOR_TEST);
        // Read afresh, since the drawing itself may have uploaded the contents; the key made on
        // entry would then fail to match next time and cost another drawing.
        originalFrameKey_ = {size, originalTiles_->stats().received, originalContents_.generation,
                             originalContents_.uploaded};
        // While tiles are pending or were missing the frame is not reused, so the next paint fills
        // the gaps.
        originalFrameComplete_ = originalTiles_->pending() == 0 && originalTiles_->stats().missingLastFrame == 0;
    }
    gl->glViewport(0, 0, deviceSize.width(), deviceSize.height());
    gl->glDisable(GL_BLEND);

    // Then turned about the anchor, which sits at the layer's position.
    if (!blitter_) {
        blitter_ = std::make_unique<QOpenGLTextureBlitter>();
        if (!blitter_->create()) {
            blitter_.reset();
            return;
        }
    }
    const double dw = deviceSize.width(), dh = deviceSize.height();
    // The last call acts first. The square from -1 to 1 is moved to 0 to 2, stretched to the
    // picture's size on screen, shifted to put the anchor at the origin, turned, moved to the
    // layer's position and finally brought to GL's range.
    QMatrix4x4 m;
    m.translate(-1, -1);
    m.scale(2.0 / dw, 2.0 / dh);
    m.translate(g.position.x * dpr, g.position.y * dpr);
    m.rotate(float(originalTurn_ * 180.0 / std::numbers::pi), 0, 0, 1);
    m.translate(-g.anchor.x * w, -g.anchor.y * h);
    // Dividing by the factor undoes the reduction: 16384 / 0.8192 gives the 20000 pixels wanted on
    // screen.
    m.scale(size.width() / factor / 2.0, size.height() / factor / 2.0);
    m.translate(1, 1);
    blitter_->bind();
    blitter_->blit(originalFrame_->texture(), m, QOpenGLTextureBlitter::OriginBottomLeft);
    blitter_->release();
}

void QBImageView::drawScene(QPainter& p, const QSize& deviceSize, QPoint patternOrigin, const QRect& clip) {
    const double dpr = devicePixelRatioF();
    const Size canvas = canvasSize();
    const QRectF all(0, 0, canvas.width, canvas.height);
    // A frame in part: the painter and the GL layers draw only inside `clip`.
    if (!clip.isEmpty()) p.setClipRect(QRectF(clip.x() / dpr, clip.y() / dpr, clip.width() / dpr, clip.height() / dpr));

    // Drawn from the shown geometry and not the model, which may already hold the end of a running
    // animation.
    const LayerGeom shown = presentationLayer();
    const bool drawOriginal =
        originalShown_ && (originalContents_.valid || !originalTiles_->sourceSize().isEmpty());
    const bool drawCropped = !croppedHidden_ && (croppedContents_.valid || !croppedTiles_->sourceSize().isEmpty());
    const Rect overlay = zoom_.frameForOverlayer();

    // The background only where no opaque layer lies: a frame is then about
    // one pass over the screen, not two.
    QRectF opaque;
    // The topmost opaque layer decides. A turned original is left out because its bounding frame
    // has corners where the background shows.
    if (previewShown_) opaque = painterRect(overlay, canvas.height);
    else if (drawCropped) opaque = painterRect(shown.frame(), canvas.height);
    else if (drawOriginal && originalTurn_ == 0) opaque = painterRect(original_.frame(), canvas.height);
    opaque = opaque.intersected(all);
    // Shrunk to whole points, so the background also runs under edges that cover their pixels only
    // in part.
    opaque = QRectF(QPointF(std::ceil(opaque.left()), std::ceil(opaque.top())),
                    QPointF(std::floor(opaque.right()), std::floor(opaque.bottom())));
    const QPixmap pattern = QBImageStore::named(backgroundPattern_, dpr);
    QBrush brush(QColor(0x26, 0x26, 0x26));
    if (!pattern.isNull()) {
        brush = QBrush(pattern);
        brush.setTransform(QTransform::fromTranslate(patternOrigin.x(), patternOrigin.y()));
    }
    if (opaque.isEmpty() || !opaque.isValid()) {
        p.fillRect(all, brush);
    } else {
        // Top and bottom strips take the full width, left and right ones only the height between
        // them, so no point is filled twice.
        const QRectF strips[] = {
            QRectF(all.left(), all.top(), all.width(), opaque.top() - all.top()),
            QRectF(all.left(), opaque.bottom(), all.width(), all.bottom() - opaque.bottom()),
            QRectF(all.left(), opaque.top(), opaque.left() - all.left(), opaque.height()),
            QRectF(opaque.right(), opaque.top(), all.right() - opaque.right(), opaque.height()),
        };
        for (const QRectF& r : strips)
            if (r.width() > 0 && r.height() > 0) p.fillRect(r, brush);
    }
    const Point offset = ZoomModel::shadowOffset(rotation_, kShadowRadius);
    // The offset is in canvas terms with y upwards, the painter's y runs down.
    const QPointF painterOffset(offset.x, -offset.y);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (drawOriginal && originalTurn_ == 0) {
        shadow_.draw(p, painterRect(original_.frame(), canvas.height), painterOffset, kShadowRadius, dpr);
    } else if (drawOriginal) {
        // The turned picture's shadow turns with it; its offset stays on screen.
        const LayerGeom& g = original_;
        const double w = g.bounds.width * g.scale, h = g.bounds.height * g.scale;
        p.save();
        p.translate(g.position.x + painterOffset.x(), canvas.height - g.position.y + painterOffset.y());
        // The turn is counter-clockwise in the canvas, where y runs up, and so negative for the
        // painter. The rectangle below is laid around the anchor, with its vertical share counted
        // from the top for the same reason.
        p.rotate(-originalTurn_ * 180.0 / std::numbers::pi);
        shadow_.draw(p, QRectF(-g.anchor.x * w, -(1 - g.anchor.y) * h, w, h), QPointF(), kShadowRadius, dpr);
        p.restore();
    }
    if (drawCropped) shadow_.draw(p, painterRect(shown.frame(), canvas.height), painterOffset, kShadowRadius, dpr);
    if (previewShown_) shadow_.draw(p, painterRect(overlay, canvas.height), painterOffset, kShadowRadius, dpr);

    // The painter batches its work and owns the GL state. It must be told before raw GL calls are
    // made and again when they end; otherwise shadows could land on top of the layers, or later
    // painting use the wrong state.
    p.beginNativePainting();
    {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        gl->glDisable(GL_BLEND);
        if (clip.isEmpty()) {
            gl->glDisable(GL_SCISSOR_TEST);
        } else {
            gl->glEnable(GL_SCISSOR_TEST);
            gl->glScissor(clip.x(), deviceSize.height() - clip.y() - clip.height(), clip.width(), clip.height());
        }
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_STENCIL_TEST);
        if (drawOriginal && originalTurn_ == 0) drawTiledLayer(*originalTiles_, originalContents_, original_, deviceSize);
        else if (drawOriginal) drawTurnedOriginal(deviceSize);
        else originalTiles_->hide();
        if (drawCropped) drawTiledLayer(*croppedTiles_, croppedContents_, shown, deviceSize);
        else croppedTiles_->hide();
        if (previewShown_) {
            previewLayer_->setContentsScale(dpr);
            previewLayer_->draw(previewLayerRect());
        }
        // The tiles leave the viewport on their last one; the painter draws on the whole frame.
        QOpenGLContext::currentContext()->functions()->glViewport(0, 0, deviceSize.width(), deviceSize.height());
    }
    p.endNativePainting();

    // From here on things are painted over the layers. Something new added here that can lie over
    // the preview also needs a test in drawPreviewPartAlone, or partial frames would wipe it out.
    if (mode_ == QBImageViewModeCrop && !original_.bounds.isEmpty())
        QBCropOverlay::drawGrid(p, canvas.height, Rect(0, 0, canvas.width, canvas.height), cropRectInViewCoordinates(),
                                cropActiveSide_, crop_.guidesType());

    if (informative_ && informative_->paint && !overlayFrame_.isEmpty()) {
        // The callback may change the painter's pen, transform or clip; saving keeps that away
        // from the pointer image.
        p.save();
        informative_->paint(p, painterRect(overlayFrame_, canvas.height));
        p.restore();
    }
    if (drawsPointerImage()) {
        const QSizeF s = pointerImage_.deviceIndependentSize();
        p.drawImage(QPointF(lastPointer_.x - s.width() / 2, canvas.height - lastPointer_.y - s.height() / 2),
                    pointerImage_);
    }
}

void QBImageView::setDrawnOpacity(double opacity, const QColor& backdrop) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == drawnOpacity_ && backdrop == fadeBackdrop_) return;
    drawnOpacity_ = opacity;
    fadeBackdrop_ = backdrop;
    update();
}

// Chooses among three ways: the preview part alone, the scene on the bound frame, or, for a
// quarter turn, the scene in a frame of its own that is then turned onto the widget.
void QBImageView::paintGL() {
    ++framesDrawn_;
    const double dpr = devicePixelRatioF();
    const ViewSpace vs = space();
    // Only the changed pixels when they are known and the kept frame is this
    // view's last one at the same size; the whole view otherwise.
    const QSize wholeSize(qRound(width() * dpr), qRound(height() * dpr));
    QRect part;
    if (frameDamage_ && vs.quarterTurns() == 0 && wholeSize == lastFrameSize_) {
        // Whole points, so that the painter's clip and the GL scissor agree.
        const QRect d = frameDamage_->intersected(QRect(QPoint(), wholeSize));
        if (!d.isEmpty()) {
            // At ratio 1.5, damage in pixels 4 to 7 touches points 2 to 6, which are pixels 3 to
            // 8. The part may grow by this rounding but does not lose a damaged pixel.
            const int x0 = int(std::floor(d.left() / dpr)), y0 = int(std::floor(d.top() / dpr));
            const int x1 = int(std::ceil((d.right() + 1) / dpr)), y1 = int(std::ceil((d.bottom() + 1) / dpr));
            part = QRect(QPoint(qRound(x0 * dpr), qRound(y0 * dpr)), QPoint(qRound(x1 * dpr) - 1, qRound(y1 * dpr) - 1))
                       .intersected(QRect(QPoint(), wholeSize));
        }
    }
    // An empty rectangle, not a missing one: nothing is damaged now, and parts reported from here
    // on can collect in it.
    frameDamage_ = QRect();
    lastFrameSize_ = wholeSize;
    lastFrameRect_ = part.isEmpty() ? QRect(QPoint(), wholeSize) : part;
    if (!part.isEmpty()) ++partFramesDrawn_;
    // Below full opacity the finished frame is covered by the backdrop's share.
    const auto fade = qScopeGuard([this, part, dpr] {
        // Runs on each way out of the function, after the painter inside the branch has ended. At
        // opacity 0.25 the backdrop covers the frame with alpha 0.75, limited to the part that was
        // drawn so the kept pixels are not faded twice.
        if (drawnOpacity_ >= 1.0) return;
        QPainter p(this);
        QColor cover = fadeBackdrop_;
        cover.setAlphaF(float(1.0 - drawnOpacity_));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(part.isEmpty() ? QRectF(rect())
                                  : QRectF(part.x() / dpr, part.y() / dpr, part.width() / dpr, part.height() / dpr),
                   cover);
    });
    // Starts the pattern at the window's corner and not the view's, so it lines up across views in
    // the same window.
    const QPoint patternOrigin = -mapTo(window(), QPoint(0, 0));
    if (vs.quarterTurns() == 0) {
        if (!part.isEmpty() && drawPreviewPartAlone(part, wholeSize)) return;
        // Painted on the bound frame itself: a painter on the widget would be
        // sent elsewhere while the widget is grabbed, apart from the GL layers.
        QOpenGLPaintDevice paintDevice(wholeSize);
        paintDevice.setDevicePixelRatio(dpr);
        QPainter p(&paintDevice);
        drawScene(p, wholeSize, patternOrigin, part);
        return;
    }
    // A turned canvas is drawn upright into a frame of its own, then turned.
    const Size canvas = vs.size();
    const QSize device(qRound(canvas.width * dpr), qRound(canvas.height * dpr));
    if (device.isEmpty()) return;
    if (!turnedFrame_ || turnedFrame_->size() != device)
        turnedFrame_ = std::make_unique<QOpenGLFramebufferObject>(device);
    turnedFrame_->bind();
    {
        QOpenGLPaintDevice paintDevice(device);
        paintDevice.setDevicePixelRatio(dpr);
        QPainter p(&paintDevice);
        // Drawn without a clip, because a part is worked out only for an upright canvas.
        drawScene(p, device, QPoint());
    }
    turnedFrame_->release();
    QOpenGLFunctions* gl = context()->functions();
    // The widget draws into a framebuffer of its own, so that one is bound by its number before
    // the turned picture is copied to it.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    const double ww = width() * dpr, wh = height() * dpr;
    gl->glViewport(0, 0, qRound(ww), qRound(wh));
    gl->glDisable(GL_BLEND);
    QOpenGLTextureBlitter blitter;
    if (!blitter.create()) return;
    // Read from the last call up: the square becomes the canvas in pixels, its centre goes to the
    // origin, it is turned by quarters and its centre is put on the widget's centre. Turning about
    // the centres is what makes swapped sides fit.
    QMatrix4x4 m;
    m.translate(-1, -1);
    m.scale(2.0 / ww, 2.0 / wh);
    m.translate(ww / 2, wh / 2);
    m.rotate(90.0 * vs.quarterTurns(), 0, 0, 1);
    m.translate(-device.width() / 2.0, -device.height() / 2.0);
    m.scale(device.width() / 2.0, device.height() / 2.0);
    m.translate(1, 1);
    blitter.bind();
    blitter.blit(turnedFrame_->texture(), m, QOpenGLTextureBlitter::OriginBottomLeft);
    blitter.release();
    blitter.destroy();
}

// Draws one frame at once, outside Qt's paint cycle, and waits for the GPU, so the frame is
// finished on return. The view must already have a GL context.
void QBImageView::renderFrameNow() {
    makeCurrent();
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    paintGL();
    context()->functions()->glFinish();
    doneCurrent();
}
