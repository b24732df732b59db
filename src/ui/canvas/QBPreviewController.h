#pragma once
// The canvas area of the main window: the main image view (the processed
// "After" picture) and the compare view (the unprocessed "Before"), the
// separator and labels of the side-by-side and top-and-bottom layouts, and
// the one bridge between those views and a document's layer stack.
//
// The container widget is built on the first `view()`. Geometry follows the
// canvas's own y-up points: frames are computed bottom-up and turned into
// widget rectangles when set. A view turned by a quarter has its frame's
// width and height exchanged about its centre; the image view turns its own
// contents, so on screen it keeps the unturned rectangle.
//
// Previews. Every process rectangle this controller sets bumps a generation;
// each render request carries the generation it was made under and its
// answer is shown only while that generation is current, so an answer to a
// layer-stack change made before the user moved the picture never replaces
// the preview of the new region.
//
// Tiles are asked for on the views' worker threads; they read the bound
// stack through a shared pointer taken under a lock, and an answer made for a
// stack that was unbound meanwhile is dropped.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/ObserverToken.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/QBImageViewDelegate.h"
#include "ui/canvas/navigator/QBZoomViewControllerDelegate.h"

class QBBackgroundView;
class QBCropDescription;
class QBGradientControlView;
class QBImage;
class QBInformativeView;
class QBLayerController;
class QBParameter;
class QBZoomViewController;
class QVariantAnimation;
class QWidget;

namespace umbrix {
struct Notification;
}

// The setting that names the canvas background pattern ("back_dark_grey").
inline constexpr char QBBackgroundNameKey[] = "QBBackgroundNameKey";

class QBPreviewController : public QObject, public QBImageViewDelegate, public QBZoomViewControllerDelegate {
    Q_OBJECT
public:
    // Compare modes.
    enum Mode : signed char { Single = 0, SideBySide = 1, TopAndBottom = 2 };

    static constexpr double kSeparatorThickness = 2.0;
    static constexpr double kLabelWidth = 80.0;
    static constexpr double kLabelHeight = 20.0;
    static constexpr int kFadeMilliseconds = 300;
    static constexpr int kCompareSettleMilliseconds = 100;

    explicit QBPreviewController(QObject* parent = nullptr);
    ~QBPreviewController() override;

    // The container, built on first use.
    QWidget* view();
    bool isViewLoaded() const { return container_ != nullptr; }
    QBImageView* mainImageView() const { return mainView_; }
    QBImageView* compareImageView() const { return compareView_; }
    QWidget* separatorView() const;
    QWidget* beforeLabel() const { return beforeLabel_; }
    QWidget* afterLabel() const { return afterLabel_; }

    // ---- Binding --------------------------------------------------------
    // Binding the controller already bound changes nothing.
    void setLayerController(const std::shared_ptr<QBLayerController>& controller);
    std::shared_ptr<QBLayerController> layerController() const;

    // ---- Compare modes and turn ------------------------------------------
    signed char mode() const { return mode_; }
    void setMode(signed char mode);
    // The last compare mode other than 0 that was left; 1 at first.
    signed char lastCompareMode() const { return lastCompareMode_; }
    // The drawn opacity of both views (0 to 1 during the mode fade).
    double fadeOpacity() const { return fadeOpacity_; }
    // A view's frame in the container's y-up points, exchanged about its
    // centre when turned by a quarter.
    umbrix::Rect frameOfImageView(const QBImageView* view) const;
    // The turn of both views (degrees) for the bound stack's orientation.
    static double rotationForOrientation(int orientation);

    bool grayscalePreviewImage() const { return grayscalePreviewImage_; }
    void setGrayscalePreviewImage(bool on) { grayscalePreviewImage_ = on; }
    bool isModifyingImageView() const;
    // The background pattern of both views.
    void setBackgroundPatternName(const QString& name);

    // ---- Layer-stack notifications (also called directly) ------------------
    void newImage();
    void newCroppedImage();
    void stateChanged();
    void thumbChanged(const std::shared_ptr<QBImage>& thumbnail);
    void orientationChanged();
    // What the navigator would show: the last thumbnail and the size of the
    // working picture it stands for.
    const std::shared_ptr<QBImage>& thumbnail() const { return thumbnail_; }
    umbrix::Size thumbnailOriginalSize() const { return thumbnailOriginalSize_; }
    // The generation of the process rectangle last set by this controller.
    quint64 regionGeneration() const { return regionGeneration_; }

    // ---- QBImageViewDelegate ----------------------------------------------
    void imageViewDidUpdateRegion(QBImageView* view, umbrix::Rect region, double scale) override;
    void imageViewGenerateNewPreview(QBImageView* view,
                                     std::function<void(std::shared_ptr<QBImage>)> completion) override;
    void imageViewDidReceiveRightClick(QBImageView* view, QMouseEvent* event, bool insidePreview) override;
    void imageViewDidDrawAtRelatedPoint(QBImageView* view, umbrix::Point point, double pressure) override;
    void imageViewDidBeginDrawing(QBImageView* view) override;
    void imageViewDidEndDrawing(QBImageView* view) override;
    void imageViewDidActionClickAtPoint(QBImageView* view, umbrix::Point point,
                                        const std::shared_ptr<void>& contextInfo) override;
    void imageViewDidModifyCropDescription(QBImageView* view, const QBCropDescription& description) override;
    std::shared_ptr<QBImage> imageViewTileForRect(QBImageView* view, umbrix::Rect rect, umbrix::Size size,
                                                  bool originalSource) override;
    std::shared_ptr<QBImage> originalPreviewImageForImageView(QBImageView* view) override;
    QCursor cursorForDrawingInImageView(QBImageView* view) override;
    double brushRadiusForDrawingInImageView(QBImageView* view) override;

    // ---- Tools --------------------------------------------------------------
    // Which tool the canvas serves. 0 none and 1, 2 (brush, erase) navigate
    // freely, the brushes drawing; 3 (gradient) fits the picture and holds it
    // there (navigation and every zoom command off); 4 crops. 3 and 4 show
    // one picture only: a compare layout is left for mode 0, with the fade.
    enum ActionState : signed char { ActionNone = 0, ActionBrush = 1, ActionErase = 2, ActionGradient = 3, ActionCrop = 4 };
    signed char actionState() const { return actionState_; }
    // Other values are stored and change nothing.
    void setActionState(signed char state);

    // Zoom commands of the main view; all ignored in the gradient state,
    // where the handle covers the fitted picture only.
    void setZoom(qint64 percent);
    void zoomIn();
    void zoomOut();
    void actualSize();
    void fitToScreen();

    // The main view pans with every drag (its move mode).
    void setMoveModeEnabled(bool on);
    bool isMoveModeEnabled() const;
    // Quick compare: the unprocessed cut in place of the processed preview,
    // in the compare view in the compare layouts, else in the main view.
    void setQuickPreviewEnabled(bool on);
    // The next click inside the picture reaches `actionClickCallback` with
    // `contextInfo`; the cursor is a crosshair until then.
    void pickCenter(std::shared_ptr<void> contextInfo);
    // (The informative overlay: `showInformativeView` below.)

    // ---- Crop pass-through ------------------------------------------------
    // The main view's crop.
    void setCropDescription(const QBCropDescription& description);
    std::shared_ptr<QBCropDescription> cropDescription() const;
    void prepareForCropModification();
    umbrix::Size minimumCropSize() const;

    // ---- Gradient ----------------------------------------------------------
    // What the gradient handle reports (tilt in radians; half the band's
    // height as a fraction of the picture's; the centre, 0..1) relative to
    // the picture as shown, mapped to the uncropped, unturned picture of
    // `crop`: the centre turned back about the crop's centre and clamped to
    // the picture, the height scaled by the crop's share, the tilt reduced
    // by the crop's rotation. No crop or an identity crop passes unchanged.
    struct GradientValues {
        double tilt = 0, height = 0, x = 0, y = 0;
        bool operator==(const GradientValues&) const = default;
    };
    static GradientValues gradientValuesInUncroppedImage(const GradientValues& shown, const QBCropDescription* crop);
    // Installs into the handle a block that maps its reports through
    // `reportGradient` to `callback`. An empty block installs nothing.
    void setGradientCallback(std::function<void(double tilt, double height, double x, double y)> callback);
    // The block installed in the handle (the mapping one), if any.
    std::function<void(double, double, double, double)> gradientCallback() const;
    void reportGradient(const GradientValues& shown);
    // The crop's rotation (radians), and the handle's tilt net of it.
    double gradientTiltCorrection() const;
    void setGradientTiltInRadians(double tilt);
    double gradientTiltInRadians() const;
    // The handle over the fitted picture in the gradient state, made on
    // first use (hidden until then).
    QBGradientControlView* gradientControlView();
    bool isGradientViewShown() const;
    // The handle's report, now.
    void sendGradientCallback();
    // The handle back to its reset values, laid out again.
    void resetGradientView();
    // Hover cursors of the handle off (while modal windows are open).
    void setGradientCursorDisabled(bool disabled);
    bool gradientCursorDisabled() const { return gradientCursorDisabled_; }
    // While shown: the size of the main view's picture frame, centred in the
    // canvas area, turned with the main view.
    void layoutGradientView();
    // Fired when the gradient handle is to be shown (entering state 3) or
    // hidden (leaving it).
    std::function<void(bool shown)> gradientHandleHook;

    // ---- Callbacks --------------------------------------------------------
    // None is required; a missing one makes its event a no-op.
    // A right click in a view, and whether it hit the picture.
    std::function<void(QMouseEvent* event, bool insidePreview)> backgroundClickCallback;
    // The main view's scale in percent after every region change.
    std::function<void(int percent)> zoomCallback;
    // A stroke: (0, 0, 0, 1, 0) at its start; (1, x, y, the view's
    // currentScale, pressure) for each point, x and y relative to the
    // uncropped picture; (2, 0, 0, 1, 0) at its end.
    std::function<void(int phase, double x, double y, double scale, double pressure)> drawCallback;
    // The drawing cursor (the arrow without one) and brush radius (0 without one).
    std::function<QCursor()> cursorCallback;
    // The picture the drawing view draws at the pointer itself (a brush too
    // large for a real cursor); asked with the cursor, none without one.
    std::function<QImage()> brushImageCallback;
    std::function<double()> radiusRequestCallback;
    std::function<void(const QBCropDescription&)> cropCallback;
    // After `pickCenter`: the context and the point relative to the cropped picture.
    std::function<void(const std::shared_ptr<void>& contextInfo, umbrix::Point point)> actionClickCallback;

    // ---- Navigator and informative overlays --------------------------------
    // The navigator, made on first use with this controller as its delegate.
    QBZoomViewController* zoomViewController();
    bool zoomPreviewVisible() const { return zoomPreviewVisible_; }
    void setZoomPreviewVisible(bool visible) { zoomPreviewVisible_ = visible; }
    // Shows the navigator over the canvas at its stored place, or stores its
    // place and takes it out.
    void toggleZoomPreviewEnabled(bool enabled);
    // Both ignored in the gradient state, like the zoom commands.
    void zoomViewControllerDidMoveRegionBy(QBZoomViewController* controller, umbrix::Point offset) override;
    void zoomViewControllerDidChangeScale(QBZoomViewController* controller, double scale) override;
    // The main view's overlay for an informative view (none removes it).
    void showInformativeView(const QBInformativeView* view);
    // A slider's state changed (the slider notification): states other than
    // idle (0) and ended (4) show the overlay of the edited parameter, if it
    // has one; idle and ended remove it.
    void sliderDidChangeValue(int state, const std::shared_ptr<QBParameter>& parameter);

private:
    void loadView();
    void layoutViews();
    void validateViews();
    void fadeIn();
    void setFadeOpacity(double opacity);
    void syncCompareLater();
    void unsubscribeLayerController();
    void setViewsHidden(bool hidden);
    void onMainQueue(std::function<void()> fn);

    QWidget* container_ = nullptr;
    QBImageView* mainView_ = nullptr;
    QBImageView* compareView_ = nullptr;
    QBBackgroundView* separator_ = nullptr;
    QBBackgroundView* shadowBottom_ = nullptr;
    QBBackgroundView* shadowTop_ = nullptr;
    QWidget* beforeLabel_ = nullptr;
    QWidget* afterLabel_ = nullptr;
    bool separatorShown_ = false;
    umbrix::Rect mainFrame_, compareFrame_;

    std::shared_ptr<QBLayerController> layerController_;
    // The stack as the tile threads see it, and its binding count.
    mutable std::mutex tileMutex_;
    std::shared_ptr<QBLayerController> tileController_;
    std::atomic<quint64> binding_{0};
    umbrix::ObserverToken observations_[5];

    signed char actionState_ = ActionNone;
    std::function<void(double, double, double, double)> gradientCallback_;
    bool gradientHandleShown_ = false;
    QBGradientControlView* gradientView_ = nullptr;
    bool gradientCursorDisabled_ = false;
    signed char mode_ = Single;
    signed char lastCompareMode_ = SideBySide;
    double fadeOpacity_ = 1.0;
    QVariantAnimation* fade_ = nullptr;
    bool grayscalePreviewImage_ = true;
    quint64 regionGeneration_ = 0;
    std::shared_ptr<QBImage> thumbnail_;
    umbrix::Size thumbnailOriginalSize_;
    QBZoomViewController* zoomViewController_ = nullptr;
    bool zoomPreviewVisible_ = false;
    QSize laidOutSize_;
    umbrix::ObserverToken sliderObservation_;
};
