#pragma once
// The canvas: shows the current picture (its whole-image contents), the
// colour-managed preview of the visible part on top, and in crop mode the
// uncropped original. It knows nothing of documents: pixels come from and
// user actions go to its delegate.
//
// Geometry lives in plain models in the canvas's own y-up points (ZoomModel
// for the cropped picture's layer, a LayerGeom for the original); the widget
// shows them through a ViewSpace, which also carries the quarter turn of the
// view. Zooms animate for 0.2 s: the model values change at once and the
// drawn (presentation) values follow, so a new zoom starts from what shows.
//
// Two views make a before/after pair (`setSyncView`); the one the user works
// on leads and the other copies its zoom and pan.
#include <QCursor>
#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <cstdint>

#include "platform/foundation/ObserverToken.h"
#include "ui/canvas/LayerGeom.h"
#include "ui/canvas/QBCropGeometry.h"
#include "ui/canvas/QBShadowPainter.h"
#include "ui/canvas/QBTiledLayer.h"
#include "ui/canvas/ViewSpace.h"
#include "ui/canvas/ZoomModel.h"

class QBCropDescription;
class QBDisplayProfile;
class QBImage;
class QBImageDisplayLayer;
class QBImageViewDelegate;
class QKeyEvent;
class QTabletEvent;
class QWheelEvent;
class QOpenGLFramebufferObject;
class QOpenGLTexture;
class QOpenGLTextureBlitter;
class QThreadPool;
class QTimer;
class QVariantAnimation;

enum QBImageViewMode : signed char {
    QBImageViewModeView = 0,
    QBImageViewModeCrop = 1,
    QBImageViewModeMove = 2,
    QBImageViewModeDraw = 3,
};

// Side flags of the crop rectangle under the pointer.
enum QBCropSide : int {
    QBCropSideTop = 2,
    QBCropSideRight = 4,
    QBCropSideBottom = 8,
    QBCropSideLeft = 16,
    QBCropSideInside = 32,
};

class QBImageView : public QOpenGLWidget {
    Q_OBJECT
public:
    // How a geometry change is shown: at once, or animated for 0.2 s.
    enum Animation { NoAnimation = 0, LinearAnimation = 1, DefaultAnimation = 2 };

    // An overlay drawn over the picture (an informative view): its size and
    // centre relative to the cropped picture, and what it draws in its frame.
    struct InformativeOverlay {
        umbrix::Size relativeSize;
        umbrix::Point relativePosition{0.5, 0.5};
        std::function<void(QPainter&, const QRectF&)> paint;
    };

    explicit QBImageView(QWidget* parent = nullptr);
    ~QBImageView() override;

    // A new delegate drops every tile made by the old one.
    void setDelegate(QBImageViewDelegate* delegate);
    QBImageViewDelegate* delegate() const { return delegate_; }

    // ---- Modes ----------------------------------------------------------
    QBImageViewMode mode() const { return mode_; }
    QBImageViewMode lastMode() const { return lastMode_; }
    void setMode(QBImageViewMode mode);
    bool navigationEnabled() const { return navigationEnabled_; }
    void setNavigationEnabled(bool on) { navigationEnabled_ = on; }
    bool isDragging() const { return dragging_; }
    // Live pointer monitors of views in crop mode (one per such view).
    static int cropMonitorCount();

    // ---- The pair -------------------------------------------------------
    void setSyncView(QBImageView* other);
    QBImageView* syncView() const { return syncView_; }
    void becomeSendingSyncView();
    bool isSendingSyncEvents() const { return sendingSyncEvents_; }
    void sendSyncEvent();
    // Copies the other view's zoom, pan and fit flag (no animation, no forwarding).
    void synchronizeWithImageView(QBImageView* other);

    // ---- Content --------------------------------------------------------
    // The uncropped picture (shown in crop mode); none clears both pictures.
    void configureForOriginalImage(const std::shared_ptr<QBImage>& image);
    // The cropped working picture: sets the minimum scale, fits, and fetches
    // the whole-image contents (at most 2048 pixels a side) off this thread.
    void configureForImage(const std::shared_ptr<QBImage>& image, const QBCropDescription* cropDescription,
                           bool display);
    // The held preview of the visible region (none hides it).
    void setPreviewImage(const std::shared_ptr<QBImage>& image);
    const std::shared_ptr<QBImage>& previewImage() const { return previewImage_; }
    // Asked when a preview picture replaces the one the preview layer shows:
    // the pixels (columns x, rows y from the top) in which it may differ, or
    // none when that is not known. Only those pixels are then converted and
    // uploaded.
    using PreviewChangeQuery = std::function<std::optional<umbrix::Rect>(const std::shared_ptr<QBImage>& shown,
                                                                         const std::shared_ptr<QBImage>& next)>;
    void setPreviewChangeQuery(PreviewChangeQuery query) { previewChangeQuery_ = std::move(query); }
    const QBImageDisplayLayer& previewDisplayLayer() const { return *previewLayer_; }
    bool isPreviewShown() const { return previewShown_; }
    // Quick compare: the delegate's before image in the preview layer.
    void setCompareVisible(bool visible);
    // The tiled layers of the cropped picture and of the uncropped original.
    const QBTiledLayer& croppedTiles() const { return *croppedTiles_; }
    const QBTiledLayer& originalTiles() const { return *originalTiles_; }
    // Whether the whole-image contents of the cropped picture are loaded.
    bool hasContents() const { return croppedContents_.valid; }
    // Arms an action click (a cursor shown until the click; no context disarms).
    void prepareForActionClick(const QCursor& cursor, std::shared_ptr<void> contextInfo);
    // The named pattern drawn under the layers ("back_dark_grey").
    void setBackgroundPatternName(const QString& name);
    QString backgroundPatternName() const { return backgroundPattern_; }
    void setInformativeOverlayView(std::optional<InformativeOverlay> overlay);
    // The overlay's frame in canvas points (y up); empty without one.
    umbrix::Rect informativeOverlayFrame() const { return overlayFrame_; }

    // ---- Zoom and pan ---------------------------------------------------
    void zoomIn();
    void zoomOut();
    void actualSize();
    void fitToScreenAnimated(bool animated);
    void fitToContainerAnimated(bool animated);
    void scale(double factor, bool animated, bool anchorPointInCenter);
    void setScale(double s) { setScale(s, false); }
    void setScale(double s, bool animated);
    void moveRegionBy(umbrix::Point offset);
    double currentScale() const { return zoom_.currentScale(); }
    double minScale() const { return zoom_.minScale(); }
    double maxScale() const { return zoom_.maxScale(); }
    bool isFit() const { return zoom_.isFit(); }
    umbrix::Rect visibleRegion() const { return zoom_.visibleRegion(); }
    umbrix::Size visibleSize() const { return zoom_.visibleSize(); }
    umbrix::Rect frameForOverlayer() const { return zoom_.frameForOverlayer(); }
    const ZoomModel& zoomModel() const { return zoom_; }
    // Runs `block` with every geometry change shown at once (model and drawn
    // values set together), whatever the change asks for.
    void runNoAnimationBlock(const std::function<void()>& block);
    // The cropped picture's layer as drawn now (mid-animation values).
    LayerGeom presentationLayer() const;
    bool isAnimating() const;

    // ---- Turn -----------------------------------------------------------
    void setFrameCenterRotation(double degrees);
    double frameCenterRotation() const { return rotation_; }
    // The canvas's own size (points; width and height swapped when turned).
    umbrix::Size canvasSize() const { return space().size(); }
    ViewSpace space() const;
    // Device pixels per point (the widget's screen).
    double contentsScale() const { return zoom_.contentsScale(); }

    // ---- Cursor ---------------------------------------------------------
    QCursor cursorForCurrentState() const;
    // Where the current cursor rules, in canvas points (y up).
    umbrix::Rect currentActionRect() const;
    // A picture drawn centred on the pointer while it is over the drawing
    // area in draw mode (a brush too large for a real cursor); a null image
    // draws nothing.
    void setPointerImage(const QImage& image);
    bool drawsPointerImage() const;
    int cropActiveSide() const { return cropActiveSide_; }
    // The crop rectangle's side flags at a canvas point.
    int sideForPoint(umbrix::Point p) const;
    // The crop pointer monitor's work for a pointer at canvas point `p`:
    // the active side, the overlay and the cursor follow.
    void cropPointerAt(umbrix::Point p);
    // The crop rectangle relative to the uncropped picture (unit: size - 1).
    umbrix::Rect relativeCropRect() const { return crop_.relativeCropRect(); }
    // The uncropped picture's layer; in crop mode it is also turned by
    // `originalLayerRotation` (radians, counter-clockwise) about its anchor.
    const LayerGeom& originalLayer() const { return original_; }
    double originalLayerRotation() const { return originalTurn_; }

    // ---- Crop -----------------------------------------------------------
    const QBCropGeometry& cropGeometry() const { return crop_; }
    double cropRotation() const { return crop_.cropRotation(); }
    // Points per pixel at which the uncropped picture fits with 30-point margins.
    double originalLayerFitScale() const;
    // The upright crop frame, centred in the canvas (y-up points).
    umbrix::Rect cropRectInViewCoordinates() const;
    KVRect cropRectWithBaseRect(const umbrix::Rect& relative, double rotation) const;
    KVRect cropRect() const;
    KVRect sessionCropRect() const;
    void setSessionCropRect(const KVRect& rect);
    // Takes the crop from the model: shown at once in crop mode, otherwise
    // it becomes the current and the session crop and nothing is drawn.
    void setCropDescription(const QBCropDescription& description);
    std::shared_ptr<QBCropDescription> cropDescription() const;
    void prepareForCropModification() { crop_.prepareForCropModification(); }
    void finalizeCropModification() { crop_.finalizeCropModification(); }
    // Places the uncropped picture for the current crop (its centre at the
    // canvas's centre, turned by minus the crop rotation).
    void validateOriginalLayerPositioning();
    void performCropValidationsAndDisplay();

    // ---- Pointer and keys -----------------------------------------------
    // 0 idle, 1 the wheel pans, 2 a zoom gesture runs.
    int movingState() const { return movingState_; }
    // The pen's last pressure (1.0 when no pen is down).
    double pressureFactor() const { return pressure_; }
    bool isMoveEnabledBySpacebar() const { return moveEnabledBySpacebar_; }
    bool isActionClickPending() const { return actionContextInfo_ != nullptr; }
    // A pointer delta (widget points, y down) turned with the view.
    umbrix::Point adjustedDeltaForDeltaPoint(umbrix::Point delta) const;
    // A widget point relative to the shown picture (0..1 from its bottom-left
    // pixel to its top-right one), or to the uncropped, unturned original.
    umbrix::Point relativePointForPosition(QPointF widgetPosition, bool originalSource) const;
    // Whether `event` is the space bar (and whether the pointer is over the view).
    bool isEventSpaceBar(const QKeyEvent* event, bool* mouseInside = nullptr) const;
    // The smallest crop side in the original layer's pixels.
    umbrix::Size minimumCropSize() const;

    // The whole view drawn at this opacity over `backdrop` (a fade-in).
    void setDrawnOpacity(double opacity, const QColor& backdrop);
    double drawnOpacity() const { return drawnOpacity_; }

    // Draws one frame now into the widget's framebuffer (benches and tests).
    void renderFrameNow();
    // Frames drawn so far.
    int framesDrawn() const { return framesDrawn_; }

    // The whole view is drawn again at the next frame. Hides QWidget's update
    // for this view's own callers: a frame drawn in part keeps the rest of the
    // last frame, so every change that is not a known rectangle asks for it all.
    void update();
    // Only these device pixels (origin at the top left) changed since the
    // last frame: the next frame may draw just them, the rest of the kept
    // frame staying as it is.
    void updateDevicePart(const QRect& part);
    // The device pixels (origin at the top left) the last frame drew: the
    // whole view, or the changed part.
    QRect lastFrameRect() const { return lastFrameRect_; }
    // Frames drawn in part so far.
    int partFramesDrawn() const { return partFramesDrawn_; }

    // The canvas's shadow radius for the pictures' layers (points on screen).
    static constexpr double kShadowRadius = 4.0;

Q_SIGNALS:
    // After every region change this view announces (not in crop mode).
    void regionDidChange();
    void cursorDidUpdate();

protected:
    bool event(QEvent* event) override;
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    class CropMonitor;
    struct Contents {
        std::unique_ptr<QOpenGLTexture> texture;
        std::vector<std::uint8_t> grey;
        int width = 0, height = 0;
        bool valid = false, uploaded = false;
        quint64 generation = 0;
    };

    bool inHierarchy() const { return parentWidget() != nullptr || isVisible(); }
    QBImageView* leadingFollower() const;
    void announceRegionChange();
    void schedulePreviewRequest();
    void showPreviewLayer();
    void hidePreviewLayer();
    // True when the picture went to the layer in part (its changed pixels
    // then asked for a frame in part).
    bool setPreviewLayerImage(const std::shared_ptr<QBImage>& image);
    // The preview layer's changed pixels, as a frame in part.
    void previewPartChanged(const QRect& picturePart);
    // The drawn brush at pointer `p`, in painter coordinates (points, y down).
    QRectF pointerImageRect(umbrix::Point p) const;
    // A painter rectangle (points, y down) as a frame in part.
    void updateViewPart(const QRectF& rect);
    // The preview layer's rectangle in device pixels, GL orientation, as drawScene draws it.
    QRect previewLayerRect() const;
    // A frame in part that only the preview shows in (inside the preview
    // layer, nothing drawn over it there): the preview layer alone, scissored.
    // False when something else shows there.
    bool drawPreviewPartAlone(const QRect& part, const QSize& deviceSize);
    void backingScaleChanged();
    void boundsChanged(umbrix::Size oldSize, umbrix::Size newSize);
    void keepPosition(umbrix::Size oldSize, umbrix::Size newSize);
    // Draws the uncropped picture turned about its anchor (through a frame of its own).
    void drawTurnedOriginal(const QSize& deviceSize);
    void placeInformativeOverlay();
    void fetchContents(const std::shared_ptr<QBImage>& image, bool original);
    void uploadContents(Contents& c);
    void drawLayerContents(Contents& c, const LayerGeom& g, const QSize& deviceSize);
    // The tiles of a layer over its whole-image contents (drawn where tiles are missing).
    void drawTiledLayer(QBTiledLayer& tiles, Contents& c, const LayerGeom& g, const QSize& deviceSize);
    void sourceTiles(bool original);
    // `clip`: the device pixels (top left origin) a frame in part draws;
    // empty for the whole frame.
    void drawScene(QPainter& p, const QSize& deviceSize, QPoint patternOrigin, const QRect& clip = QRect());
    void updateCursor();
    void updateCursorAt(umbrix::Point p);
    void cropPointerMoved(QPointF globalPosition);
    // The pointer handlers shared by mouse and pen; `pressure` is the event's
    // own (1.0 for a mouse).
    void pointerDown(QPointF position, double pressure);
    void pointerDragged(QPointF position, double pressure);
    void pointerUp(QPointF position, int clickCount);
    // One step of a crop drag, the pointer at `p` (canvas points).
    void cropDragged(umbrix::Point p);
    void rightClick(QMouseEvent* event, QPointF position);
    void magnify(double magnification);
    void touchesEnded();
    void strokePoint(QPointF position, double pressure);
    void panBy(QPointF widgetDelta, bool fromWheel);

    // Commits a model change of the cropped layer: animates the drawn values
    // from what shows to the model, announces the region change, forwards.
    void commitGeometry(const LayerGeom& shown, bool changed, Animation kind);
    void animateTo(const LayerGeom& shown, Animation kind);
    void setPresentationFromModel();

    QBImageViewDelegate* delegate_ = nullptr;
    std::unique_ptr<QBImageDisplayLayer> previewLayer_;
    PreviewChangeQuery previewChangeQuery_;
    QBDisplayProfile* profile_ = nullptr;
    ZoomModel zoom_;
    LayerGeom original_;
    Contents croppedContents_, originalContents_;
    bool originalShown_ = false;
    bool croppedHidden_ = false;
    bool previewShown_ = false;
    std::shared_ptr<QBImage> previewImage_;
    std::shared_ptr<QBImage> originalImage_;
    std::optional<InformativeOverlay> informative_;
    umbrix::Rect overlayFrame_;
    QBImageViewMode mode_ = QBImageViewModeView;
    QBImageViewMode lastMode_ = QBImageViewModeView;
    bool dragging_ = false;
    QPointer<QBImageView> syncView_;
    bool sendingSyncEvents_ = false;
    quint64 validCallbackStamp_ = 0;
    quint64 stampCounter_ = 0;
    QTimer* previewTimer_ = nullptr;
    // Whole-image contents are fetched here; the view waits for it when it goes.
    std::unique_ptr<QThreadPool> fetchPool_;
    std::unique_ptr<QBTiledLayer> croppedTiles_, originalTiles_;
    QCursor actionCursor_;
    bool hasActionCursor_ = false;
    std::shared_ptr<void> actionContextInfo_;
    QBCropGeometry crop_;
    double originalTurn_ = 0;
    std::unique_ptr<QOpenGLFramebufferObject> originalFrame_;
    // What the upright picture in originalFrame_ was drawn from.
    struct OriginalFrameKey {
        QSize size;
        int tilesReceived = -1;
        quint64 contentsGeneration = 0;
        bool contentsUploaded = false;
        friend bool operator==(const OriginalFrameKey&, const OriginalFrameKey&) = default;
    };
    OriginalFrameKey originalFrameKey_;
    bool originalFrameComplete_ = false;
    std::unique_ptr<QOpenGLTextureBlitter> blitter_;
    int cropActiveSide_ = 0;
    std::unique_ptr<CropMonitor> cropMonitor_;
    bool navigationEnabled_ = true;
    double rotation_ = 0;
    QString backgroundPattern_ = QStringLiteral("back_dark_grey");
    umbrix::Size lastBounds_;
    umbrix::Point lastPointer_;
    bool pointerInside_ = false;
    QImage pointerImage_;
    bool pointerOverDrawing_ = false;
    QPointF dragStart_;
    QPointF lastDragPosition_;
    int movingState_ = 0;
    double pressure_ = 1.0;
    bool moveEnabledBySpacebar_ = false;
    // The space bar went up during a drag: the mouse-up leaves move mode.
    bool spaceReleasedDuringDrag_ = false;
    bool pressSinceRelease_ = false;
    int clickCount_ = 1;

    // Drawn values of the cropped layer while an animation runs.
    double shownScale_ = 1.0;
    umbrix::Point shownPosition_;
    QVariantAnimation* scaleAnimation_ = nullptr;
    QVariantAnimation* positionAnimation_ = nullptr;

    int noAnimationDepth_ = 0;
    QBShadowPainter shadow_;
    std::unique_ptr<QOpenGLFramebufferObject> turnedFrame_;
    int framesDrawn_ = 0;
    // What the next frame must draw (device pixels, top left origin): none
    // for the whole view, an empty rectangle when nothing is known to have
    // changed (also the whole view, whatever asked for the frame).
    std::optional<QRect> frameDamage_;
    QSize lastFrameSize_;
    QRect lastFrameRect_;
    int partFramesDrawn_ = 0;
    double drawnOpacity_ = 1.0;
    QColor fadeBackdrop_;
    umbrix::ObserverToken popoverObservation_;
    umbrix::ObserverToken cursorObservation_;
};

// Runs `block` on `view` without animation.
inline void RunNoAnimationBlock(QBImageView& view, const std::function<void()>& block) {
    view.runNoAnimationBlock(block);
}
