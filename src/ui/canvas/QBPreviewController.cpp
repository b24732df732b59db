/*
 * Lays out a main canvas and a comparison canvas in one container and stands between them and the
 * bound layer controller, answering their requests for pixels and passing strokes, clicks and crop
 * changes on to callbacks. The widgets are built on first use by `view()`, so methods that need
 * them call it first or return when there is no container. Binding a layer controller subscribes
 * to its notifications, which are brought to this object's thread before they refill the canvases.
 * Region changes of the main view raise a generation number, and a preview answer carrying an
 * older one is dropped. Tiles may be requested from worker threads, so they use a second reference
 * to the layer controller kept under a mutex, with a binding number that rejects late results.
 */
#include "ui/canvas/QBPreviewController.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "document/QBLayerController.h"
#include "document/QBNotificationNames.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "imaging/QBCropDescription.h"
#include "ui/canvas/QBImageView.h"
#include "ui/canvas/gradient/QBGradientControlView.h"
#include "ui/canvas/navigator/QBZoomViewController.h"
#include "ui/canvas/overlays/QBInformativeView.h"
#include "ui/canvas/overlays/QBZoomBlurInfoView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"

using umbrix::Rect;
using umbrix::Size;

namespace {

const QColor kSeparatorColour = QColor::fromRgbF(0.8863f, 0.7176f, 0.3725f);
// Used for the registered bar images and for the strips placed in `layoutViews`, so the gradient
// and the strip it fills keep the same height.
constexpr double kShadowBarHeight = 6.0;

// The container: lays its children out on every resize.
class PreviewContainer final : public QWidget {
public:
    // Empty until `loadView` has built the children, hence the test before the call.
    std::function<void()> onResize;
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (onResize) onResize();
    }
};

// "Before" / "After": white Roboto 16 centred, with a black shadow one point
// right and down.
class CompareLabel final : public QWidget {
public:
    CompareLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        // The labels lie over the image views, so clicks and drags must pass through to the canvas
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(QBFonts::roboto(16));
        const QRectF r = QRectF(rect());
        p.setPen(Qt::black);
        // The shadow goes first so that the white text, drawn one point up and left of it, covers
        // it where they overlap.
        p.drawText(r.translated(1, 1), Qt::AlignCenter, text_);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// Both bars are registered together, so finding the bottom one means the top one exists too and a
// second controller has nothing to do.
void registerShadowBars() {
    if (QBImageStore::hasImageNamed(QStringLiteral("shadow_bar_bottom"))) return;
    // Darkest at the canvas edge, fading to nothing inwards.
    auto bar = [](bool top) {
        // `top` is captured by value because the painter runs after `bar` has returned. For the
        // top bar the alpha falls from 110 at y = 0 to 0 at y = 6, about 55 halfway; the bottom
        // bar runs the other way.
        return [top](QPainter& p, const QSizeF& size) {
            QLinearGradient g(0, 0, 0, size.height());
            g.setColorAt(top ? 0.0 : 1.0, QColor(0, 0, 0, 110));
            g.setColorAt(top ? 1.0 : 0.0, QColor(0, 0, 0, 0));
            p.fillRect(QRectF(QPointF(0, 0), size), g);
        };
    };
    // One point of width is enough, as the gradient varies only in y.
    QBImageStore::registerPainter(QStringLiteral("shadow_bar_bottom"), QSizeF(1, kShadowBarHeight), bar(false));
    QBImageStore::registerPainter(QStringLiteral("shadow_bar_top"), QSizeF(1, kShadowBarHeight), bar(true));
}

// Exchanges width and height while the centre stays put. A 400 by 300 frame at (0, 0) becomes 300
// by 400 at (50, -50); both are centred on (200, 150).
Rect swappedAboutCentre(const Rect& f) {
    return Rect(f.minX() + (f.width() - f.height()) / 2, f.minY() + (f.height() - f.width()) / 2, f.height(),
                f.width());
}

}  // namespace

QBPreviewController::QBPreviewController(QObject* parent) : QObject(parent) {
    // Slider gestures anywhere may show an informative overlay.
    QPointer<QBPreviewController> self(this);
    // The null sender accepts the notification from any slider. State and parameter are copied out
    // of it first, because the handler may run in a later turn of the event loop, when the
    // notification is gone.
    sliderObservation_ = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBSliderDidChangeStateNotification, nullptr, [this, self](const umbrix::Notification& n) {
            // A notification without a value counts as state 0, which `sliderDidChangeValue` takes
            // as a request to hide the overlay.
            std::int8_t state = 0;
            if (auto v = n.userInfo.get<std::int8_t>("value")) state = *v;
            std::shared_ptr<QBParameter> parameter = n.userInfo.object<QBParameter>(QBSliderRepresentedObjectKey);
            onMainQueue([this, self, state, parameter] {
                if (self) sliderDidChangeValue(state, parameter);
            });
        });
}

// The order matters: observers stop first, then the views lose their delegate so that they cannot
// call back into an object being destroyed, and last the container goes and takes its child
// widgets with it. Both views are created together with the same delegate, so testing the main one
// covers the pair.
QBPreviewController::~QBPreviewController() {
    sliderObservation_.reset();
    unsubscribeLayerController();
    if (mainView_ && mainView_->delegate() == this) {
        mainView_->setDelegate(nullptr);
        compareView_->setDelegate(nullptr);
    }
    // The views wait for their worker threads when they go.
    delete container_;
}

// Builds the widgets on the first call; afterwards `mainView_` and `compareView_` are set. Several
// methods below call it for that effect alone and ignore the result.
QWidget* QBPreviewController::view() {
    if (!container_) loadView();
    return container_;
}

QWidget* QBPreviewController::separatorView() const { return separator_; }

void QBPreviewController::loadView() {
    registerShadowBars();
    auto* container = new PreviewContainer;
    // Set before any child is made, so a call to `view()` during the building returns this
    // container instead of starting a second one.
    container_ = container;
    // A provisional size that gives the views non-empty bounds until the owner resizes the
    // container.
    container_->resize(100, 100);
    lastCompareMode_ = SideBySide;
    mode_ = Single;
    grayscalePreviewImage_ = true;

    const QString pattern =
        QString::fromStdString(umbrix::Settings::standard().stringValue(QBBackgroundNameKey, "back_dark_grey"));
    // Both views start at full size with the same delegate and pattern. The compare view is
    // created second and therefore lies above the main one, so it has to be hidden in single mode,
    // which `validateViews` does.
    for (QBImageView** slot : {&mainView_, &compareView_}) {
        auto* v = new QBImageView(container_);
        v->setGeometry(container_->rect());
        v->setDelegate(this);
        v->setBackgroundPatternName(pattern);
        *slot = v;
    }
    mainView_->setObjectName(QStringLiteral("mainImageView"));
    // A preview that differs from the shown one in a part (a brush dab) is
    // converted and uploaded in that part only.
    mainView_->setPreviewChangeQuery([this](const std::shared_ptr<QBImage>& shown, const std::shared_ptr<QBImage>& next) {
        // Without a layer controller the answer is "not known", so the view converts the whole
        // picture.
        return layerController_ ? layerController_->previewChangeBetween(shown, next) : std::optional<umbrix::Rect>{};
    });
    compareView_->setObjectName(QStringLiteral("compareImageView"));

    shadowBottom_ = new QBBackgroundView(container_);
    shadowBottom_->setBackgroundImage(QBImageStore::named(QStringLiteral("shadow_bar_bottom")));
    shadowTop_ = new QBBackgroundView(container_);
    shadowTop_->setBackgroundImage(QBImageStore::named(QStringLiteral("shadow_bar_top")));
    for (QBBackgroundView* bar : {shadowBottom_, shadowTop_}) bar->setAttribute(Qt::WA_TransparentForMouseEvents);

    mainView_->setSyncView(compareView_);

    separator_ = new QBBackgroundView(container_);
    separator_->setObjectName(QStringLiteral("separator"));
    separator_->setBackgroundColor(kSeparatorColour);
    separator_->hide();

    beforeLabel_ = new CompareLabel(QString::fromStdString(umbrix::localized("Before")), container_);
    afterLabel_ = new CompareLabel(QString::fromStdString(umbrix::localized("After")), container_);
    for (QWidget* l : {beforeLabel_, afterLabel_}) {
        l->resize(int(kLabelWidth), int(kLabelHeight));
        l->hide();
    }

    // Installed once all the children it touches exist. From here on each resize of the container
    // lays the canvas out again.
    container->onResize = [this] {
        if (mode_ != Single && compareView_) compareView_->synchronizeWithImageView(mainView_);
        layoutViews();
        // The navigator is told the size before this resize, so `laidOutSize_` may be overwritten
        // only after the call.
        if (zoomViewController_) zoomViewController_->canvasResized(container_, laidOutSize_);
        laidOutSize_ = container_->size();
    };
    // The resize hook serves later resizes; the first arrangement is made here.
    validateViews();
    layoutViews();
    if (!layerController_ || !layerController_->image()) setViewsHidden(true);
}

// In single mode the main view is made the leading one of the pair, since the hidden compare view
// may have been leading until now. In the other modes the compare view appears only if the main
// view is itself shown, so a canvas without a picture stays empty.
void QBPreviewController::validateViews() {
    if (!container_) return;
    if (mode_ == Single) {
        compareView_->hide();
        mainView_->becomeSendingSyncView();
    } else if (mainView_->isVisibleTo(container_)) {
        compareView_->show();
    }
}

// Computes the rectangles in y-up container points and flips them with the height `h` when they
// are given to the widgets. It reads the main view's rotation, so a new turn must be set before
// this is called.
void QBPreviewController::layoutViews() {
    if (!container_) return;
    const double w = container_->width(), h = container_->height();
    const double rotation = mainView_->frameCenterRotation();
    Rect main(0, 0, w, h), compare(0, 0, w, h), separator;
    switch (mode_) {
    case SideBySide: {
        // Rounding down keeps both halves equal and on whole points, with at least one point left
        // for the separator: a width of 801 gives 400 each, a width of 800 gives 399 each.
        const double half = std::floor((w - 1) * 0.5);
        main = Rect(half + kSeparatorThickness, 0, half, h);
        compare = Rect(0, 0, half, h);
        separator = Rect(half, 0, kSeparatorThickness, h);
        break;
    }
    case TopAndBottom: {
        const double half = std::floor((h - 1) * 0.5);
        // With y pointing up, the rectangle at y = 0 is the lower half: the main picture goes
        // below and the compare picture above.
        main = Rect(0, 0, w, half);
        compare = Rect(0, half + kSeparatorThickness, w, half);
        separator = Rect(0, half, w, kSeparatorThickness);
        break;
    }
    default:
        break;
    }

    if (mode_ == Single) {
        separator_->hide();
        beforeLabel_->hide();
        afterLabel_->hide();
    } else {
        separator_->setGeometry(QBCoordinates::toWidgetRect(separator, h));
        separator_->show();
        Rect before, after;
        if (mode_ == SideBySide) {
            // Top right corner of the compare half, two points in from both edges. The "After"
            // label takes its y from this one, so the two stay level.
            before = Rect(compare.maxX() - kLabelWidth - 2, compare.maxY() - kLabelHeight - 2, kLabelWidth,
                          kLabelHeight);
            after = Rect(main.maxX() - kLabelWidth - 2, before.minY(), kLabelWidth, kLabelHeight);
        } else {
            // Here the labels sit on either side of the separator: "Before" five points above the
            // lower edge of the upper picture, "After" two points below the upper edge of the
            // lower one.
            before = Rect(compare.maxX() - kLabelWidth, compare.minY() + 5, kLabelWidth, kLabelHeight);
            after = Rect(before.minX(), main.maxY() - kLabelHeight - 2, kLabelWidth, kLabelHeight);
        }
        beforeLabel_->setGeometry(QBCoordinates::toWidgetRect(before, h));
        afterLabel_->setGeometry(QBCoordinates::toWidgetRect(after, h));
    }

    // The on-screen rectangles stay as computed; the frames a turned view
    // reports are exchanged about their centres.
    mainView_->setGeometry(QBCoordinates::toWidgetRect(main, h));
    compareView_->setGeometry(QBCoordinates::toWidgetRect(compare, h));
    // Brings any angle into 0 to 359, negative ones included: -90 gives -90 % 360 = -90, then 270,
    // which counts as a quarter turn; 450 gives 90.
    const int degrees = ((int(std::lround(rotation)) % 360) + 360) % 360;
    const bool quarter = degrees == 90 || degrees == 270;
    mainFrame_ = quarter ? swappedAboutCentre(main) : main;
    compareFrame_ = quarter ? swappedAboutCentre(compare) : compare;

    shadowBottom_->setGeometry(QBCoordinates::toWidgetRect(Rect(0, 0, w, kShadowBarHeight), h));
    shadowTop_->setGeometry(QBCoordinates::toWidgetRect(Rect(0, h - kShadowBarHeight, w, kShadowBarHeight), h));
    // Order from the bottom: views, shadow bars, separator, labels.
    shadowBottom_->raise();
    shadowTop_->raise();
    separator_->raise();
    if (mode_ != Single) {
        beforeLabel_->show();
        afterLabel_->show();
        beforeLabel_->raise();
        afterLabel_->raise();
    }
    // Comes after the labels are raised, because it raises the gradient handle when that is shown;
    // the navigator is raised last and ends above both.
    layoutGradientView();
    // The navigator floats above everything on the canvas.
    if (zoomViewController_ && zoomViewController_->isViewLoaded() &&
        zoomViewController_->view()->parentWidget() == container_)
        zoomViewController_->view()->raise();
}

// A pointer other than the compare view, null included, gets the main view's frame. For a quarter
// turn the result is the exchanged rectangle, not the widget's geometry.
Rect QBPreviewController::frameOfImageView(const QBImageView* view) const {
    return view == compareView_ ? compareFrame_ : mainFrame_;
}

void QBPreviewController::setMode(signed char mode) {
    if (mode < Single || mode > TopAndBottom) return;
    // Remembers the compare layout being left: going from side by side to single keeps side by
    // side as the last one, while leaving single changes nothing.
    if (mode_ != Single) lastCompareMode_ = mode_;
    mode_ = mode;
    if (!container_) return;
    validateViews();
    layoutViews();
    // Done after the layout, so the compare view takes over zoom and pan at its new size.
    if (mode_ != Single) compareView_->synchronizeWithImageView(mainView_);
    fadeIn();
}

// The animation is made once and reused. Stopping it and setting 0 by hand makes a mode change
// during a fade start again from the backdrop instead of going on from a half-faded state.
void QBPreviewController::fadeIn() {
    if (!fade_) {
        fade_ = new QVariantAnimation(this);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->setDuration(kFadeMilliseconds);
        connect(fade_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { setFadeOpacity(v.toDouble()); });
    }
    fade_->stop();
    setFadeOpacity(0.0);
    fade_->start();
}

void QBPreviewController::setFadeOpacity(double opacity) {
    // Kept even when there are no widgets to apply it to.
    fadeOpacity_ = opacity;
    if (!container_) return;
    // The views fade in over what lies behind them.
    const QColor backdrop = container_->palette().color(QPalette::Window);
    mainView_->setDrawnOpacity(opacity, backdrop);
    compareView_->setDrawnOpacity(opacity, backdrop);
}

// Codes without a case here mean no turn. 6 and 8 give the two quarter turns, for which
// `layoutViews` exchanges the sides of the reported frames.
double QBPreviewController::rotationForOrientation(int orientation) {
    switch (orientation) {
    case 3: return 180;
    case 6: return 270;
    case 8: return 90;
    default: return 0;
    }
}

void QBPreviewController::orientationChanged() {
    if (!container_) return;
    const double degrees = layerController_ ? rotationForOrientation(layerController_->orientation()) : 0;
    // Both views are turned before `layoutViews`, which reads the main view's rotation for the
    // frames and the gradient handle. The compare view copies zoom and pan last, when turn and
    // size are settled.
    mainView_->setFrameCenterRotation(degrees);
    compareView_->setFrameCenterRotation(degrees);
    if (zoomViewController_) zoomViewController_->setOrientation(layerController_ ? layerController_->orientation() : 0);
    layoutViews();
    compareView_->synchronizeWithImageView(mainView_);
}

// True while the pointer drags in either view. The views are created together, so the null test on
// the main one is enough for both.
bool QBPreviewController::isModifyingImageView() const {
    return mainView_ && (mainView_->isDragging() || compareView_->isDragging());
}

void QBPreviewController::setBackgroundPatternName(const QString& name) {
    view();
    mainView_->setBackgroundPatternName(name);
    compareView_->setBackgroundPatternName(name);
}

// ---------------------------------------------------------------------------
// Binding

std::shared_ptr<QBLayerController> QBPreviewController::layerController() const { return layerController_; }

void QBPreviewController::onMainQueue(std::function<void()> fn) {
    // Same thread: at once; from a worker: a later turn of this object's thread.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::AutoConnection);
}

void QBPreviewController::unsubscribeLayerController() {
    for (auto& token : observations_) token.reset();
}

// Showing the pictures brings the compare view back only in a compare mode; in single mode it
// stays hidden.
void QBPreviewController::setViewsHidden(bool hidden) {
    if (!container_) return;
    mainView_->setVisible(!hidden);
    compareView_->setVisible(!hidden && mode_ != Single);
}

// Binding the same controller again does nothing. Otherwise the old pictures are cleared and the
// old observers dropped before the new controller is stored, so the routes of the old binding
// cannot act on the new one.
void QBPreviewController::setLayerController(const std::shared_ptr<QBLayerController>& controller) {
    if (controller == layerController_) return;
    view();
    mainView_->configureForOriginalImage(nullptr);
    compareView_->configureForOriginalImage(nullptr);
    unsubscribeLayerController();
    layerController_ = controller;
    {
        // Controller and binding number change under one lock, so a worker in
        // `imageViewTileForRect` never pairs the new controller with the old number. The raised
        // number also makes tiles still being rendered for the old stack come out as null.
        std::lock_guard lock(tileMutex_);
        tileController_ = controller;
        ++binding_;
    }
    // Preview answers still on their way from the previous controller now carry an old number and
    // are dropped.
    ++regionGeneration_;
    // Forgotten here so that a navigator created later is not given the previous document's
    // thumbnail.
    thumbnail_.reset();
    thumbnailOriginalSize_ = {};
    if (zoomViewController_) zoomViewController_->clear();
    if (controller) {
        // Fresh background pattern at each binding.
        setBackgroundPatternName(QString::fromStdString(
            umbrix::Settings::standard().stringValue(QBBackgroundNameKey, "back_dark_grey")));
        auto& center = umbrix::NotificationCenter::defaultCenter();
        // Used as a filter: other layer controllers post the same notification names, and only
        // those of the bound one may reach this canvas.
        const void* sender = controller.get();
        QPointer<QBPreviewController> self(this);
        // Builds an observer that takes the thumbnail out of the notification, moves to this
        // object's thread and calls `member` there if the controller still exists. All five
        // observers share it; the ones that need no thumbnail ignore the argument.
        auto route = [this, self](auto member) {
            return [this, self, member](const umbrix::Notification& n) {
                std::shared_ptr<QBImage> thumb = n.userInfo.object<QBImage>(QBLayerControllerThumbnailKey);
                onMainQueue([this, self, member, thumb] {
                    if (self) member(this, thumb);
                });
            };
        };
        using Thumb = const std::shared_ptr<QBImage>&;
        observations_[0] = center.addObserver(QBLayerControllerDidGenerateImagesNotification, sender,
                                              route([](QBPreviewController* c, Thumb t) { c->thumbChanged(t); }));
        observations_[1] = center.addObserver(QBLayerControllerNewImageIsSetNotification, sender,
                                              route([](QBPreviewController* c, Thumb) { c->newImage(); }));
        observations_[2] = center.addObserver(QBLayerControllerDidChangeStateNotification, sender,
                                              route([](QBPreviewController* c, Thumb) { c->stateChanged(); }));
        observations_[3] = center.addObserver(QBLayerControllerDidChangeOrientationNotification, sender,
                                              route([](QBPreviewController* c, Thumb) { c->orientationChanged(); }));
        observations_[4] = center.addObserver(QBLayerControllerNewCroppedImageIsSetNotification, sender,
                                              route([](QBPreviewController* c, Thumb) { c->newCroppedImage(); }));
    }
    const bool hasImage = controller && controller->image();
    if (hasImage) {
        // An image that was set before the subscription will not be announced again, so both
        // handlers are run by hand, in the order uncropped picture, then cropped one.
        newImage();
        newCroppedImage();
    }
    setViewsHidden(!hasImage);
}

// Shows or clears the uncropped picture, then requests a preview and applies the turn. A null
// image hides the views.
void QBPreviewController::newImage() {
    if (!container_) return;
    const std::shared_ptr<QBImage> image = layerController_ ? layerController_->image() : nullptr;
    mainView_->configureForOriginalImage(image);
    syncCompareLater();
    setViewsHidden(!image);
    stateChanged();
    orientationChanged();
}

// Gives both views the same source and crop, so their minimum scales and fits are worked out from
// the same picture. The crop may be null; without a source the pictures stay as they are.
void QBPreviewController::newCroppedImage() {
    if (!container_ || !layerController_) return;
    const std::shared_ptr<QBImage> source = layerController_->sourceImage();
    const std::shared_ptr<QBCropDescription> crop = layerController_->cropDescription();
    if (!source) return;
    mainView_->configureForImage(source, crop.get(), true);
    mainView_->setSyncView(compareView_);
    compareView_->configureForImage(source, crop.get(), true);
    syncCompareLater();
    layoutGradientView();
    // The navigator takes the scale in device pixels, the same measure that
    // `imageViewDidUpdateRegion` reports: a current scale of 0.5 at 2 device pixels per point is
    // passed as 1.0.
    if (zoomViewController_)
        zoomViewController_->setMinScale(mainView_->minScale(), mainView_->maxScale(),
                                         mainView_->currentScale() * mainView_->contentsScale());
}

// Copies zoom and pan after a short delay, and what it copies is the main view's state at that
// later moment. The timer is bound to the compare view and both pointers are checked, so a canvas
// closed in between does no harm.
void QBPreviewController::syncCompareLater() {
    QPointer<QBImageView> compare(compareView_), main(mainView_);
    QTimer::singleShot(kCompareSettleMilliseconds, compareView_, [compare, main] {
        if (compare && main) compare->synchronizeWithImageView(main);
    });
}

void QBPreviewController::thumbChanged(const std::shared_ptr<QBImage>& thumbnail) {
    const std::shared_ptr<QBImage> source = layerController_ ? layerController_->sourceImage() : nullptr;
    if (!thumbnail || !source) return;
    thumbnail_ = thumbnail;
    // The full size is taken from the source image, not from the thumbnail, so the navigator can
    // relate its small picture to regions given in source pixels. Both values are kept for a
    // navigator that is created later.
    thumbnailOriginalSize_ = Size{double(source->imageWidth()), double(source->imageHeight())};
    if (zoomViewController_) zoomViewController_->setPreviewImage(thumbnail_, thumbnailOriginalSize_);
}

void QBPreviewController::stateChanged() {
    if (!layerController_ || !container_) return;
    // Read but not raised, unlike in `imageViewGenerateNewPreview`: a refresh after an edit leaves
    // a pending region request valid, while any later region change makes this answer stale.
    const quint64 generation = regionGeneration_;
    QPointer<QBPreviewController> self(this);
    QPointer<QBImageView> main(mainView_);
    layerController_->getOutputImages([self, main, generation](std::shared_ptr<QBImage> image,
                                                               std::shared_ptr<QBImage>) {
        // An answer for a region the user has left since is dropped.
        if (!self || !main || !image || generation != self->regionGeneration_) return;
        main->setPreviewImage(image);
    });
}

// ---------------------------------------------------------------------------
// Image-view delegate

void QBPreviewController::imageViewDidUpdateRegion(QBImageView* view, Rect region, double scale) {
    // The compare view follows the main one, so its region changes are not passed on; otherwise
    // the layer controller and the navigator would be told twice.
    if (view != mainView_ || !layerController_) return;
    // The preview in the making belongs to the region just left. Raising the number drops it, and
    // the process rectangle stays empty until the view asks for a preview of the new region.
    ++regionGeneration_;
    layerController_->setProcessRect(Rect(), Size{});
    if (zoomViewController_) {
        zoomViewController_->setScale(scale);
        zoomViewController_->setVisibleRegion(region);
    }
    // Reported as a whole percentage: a scale of 0.333 gives 33.
    if (zoomCallback) zoomCallback(int(std::lround(scale * 100)));
}

void QBPreviewController::imageViewGenerateNewPreview(QBImageView* view,
                                                      std::function<void(std::shared_ptr<QBImage>)> completion) {
    // A request from the compare view is left unanswered, which the delegate's contract allows.
    if (view != mainView_ || !layerController_) return;
    const double k = view->contentsScale();
    const Size visible = view->visibleSize();
    // Taken before the images are requested, so an answer that arrives during the call already
    // finds the matching number.
    const quint64 generation = ++regionGeneration_;
    // The output size is in device pixels: a visible size of 800 by 600 at 2 device pixels per
    // point asks for 1600 by 1200.
    layerController_->setProcessRect(view->visibleRegion(), Size{visible.width * k, visible.height * k});
    QPointer<QBPreviewController> self(this);
    layerController_->getOutputImages(
        [self, generation, completion = std::move(completion)](std::shared_ptr<QBImage> image,
                                                                std::shared_ptr<QBImage>) {
            // For an outdated or missing picture `completion` is simply not called, and the view
            // keeps what it shows.
            if (!self || generation != self->regionGeneration_ || !image) return;
            completion(image);
        });
}

std::shared_ptr<QBImage> QBPreviewController::imageViewTileForRect(QBImageView*, Rect rect, Size size,
                                                                   bool originalSource) {
    // May run on a worker thread, so it must not touch `layerController_` or the widgets. The
    // controller is copied under the lock, which also keeps it alive while the tile is made; the
    // rendering itself runs outside the lock, so a slow tile does not hold up a new binding or
    // other workers.
    std::shared_ptr<QBLayerController> controller;
    quint64 binding;
    {
        std::lock_guard lock(tileMutex_);
        controller = tileController_;
        binding = binding_.load();
    }
    if (!controller) return nullptr;
    std::shared_ptr<QBImage> tile = controller->previewTileForRect(rect, size, originalSource);
    // Made for a stack that is no longer shown.
    if (binding != binding_.load()) return nullptr;
    return tile;
}

std::shared_ptr<QBImage> QBPreviewController::originalPreviewImageForImageView(QBImageView*) {
    return layerController_ ? layerController_->originalCutImageGrayscaled(grayscalePreviewImage_) : nullptr;
}

void QBPreviewController::imageViewDidReceiveRightClick(QBImageView*, QMouseEvent* event, bool insidePreview) {
    if (backgroundClickCallback) backgroundClickCallback(event, insidePreview);
}

void QBPreviewController::imageViewDidBeginDrawing(QBImageView*) {
    // The first argument is the phase of the stroke: 0 begins it, 1 adds a point and 2 ends it.
    // Only phase 1 carries a real point, scale and pressure; the others pass fixed values.
    if (drawCallback) drawCallback(0, 0, 0, 1.0, 0.0);
}

void QBPreviewController::imageViewDidDrawAtRelatedPoint(QBImageView* view, umbrix::Point point, double pressure) {
    if (drawCallback) drawCallback(1, point.x, point.y, view->currentScale(), pressure);
}

void QBPreviewController::imageViewDidEndDrawing(QBImageView*) {
    if (drawCallback) drawCallback(2, 0, 0, 1.0, 0.0);
}

void QBPreviewController::imageViewDidActionClickAtPoint(QBImageView*, umbrix::Point point,
                                                         const std::shared_ptr<void>& contextInfo) {
    if (actionClickCallback) actionClickCallback(contextInfo, point);
}

void QBPreviewController::imageViewDidModifyCropDescription(QBImageView*, const QBCropDescription& description) {
    if (cropCallback) cropCallback(description);
}

QCursor QBPreviewController::cursorForDrawingInImageView(QBImageView* view) {
    // Asking for the cursor also sets the brush picture that the view draws at the pointer.
    // Without a callback a null image is set, so a brush drawn earlier does not stay behind.
    if (view) view->setPointerImage(brushImageCallback ? brushImageCallback() : QImage());
    return cursorCallback ? cursorCallback() : QCursor(Qt::ArrowCursor);
}

double QBPreviewController::brushRadiusForDrawingInImageView(QBImageView*) {
    return radiusRequestCallback ? radiusRequestCallback() : 0.0;
}

// ---------------------------------------------------------------------------
// Tools

void QBPreviewController::setActionState(signed char state) {
    view();
    auto setNavigation = [this](bool on) {
        mainView_->setNavigationEnabled(on);
        compareView_->setNavigationEnabled(on);
    };
    // The switch only decides whether the gradient handle should show. The change is applied
    // further down, so the hook runs once and only when the visibility differs from before.
    bool handleShown = gradientHandleShown_;
    switch (state) {
    case ActionNone:
    case ActionBrush:
    case ActionErase:
        // Of the two views only the main one changes mode; brush and eraser differ in
        // `actionState_` but not in how the canvas behaves.
        mainView_->setMode(state == ActionNone ? QBImageViewModeView : QBImageViewModeDraw);
        setNavigation(true);
        handleShown = false;
        break;
    case ActionGradient:
        // One picture first, so the fit is that of the whole canvas.
        if (mode_ != Single) setMode(Single);
        mainView_->fitToScreenAnimated(false);
        mainView_->setMode(QBImageViewModeView);
        // The handle is placed over the fitted picture, so panning and zooming are switched off to
        // keep the picture from moving beneath it. The zoom commands below check for this state
        // for the same reason.
        setNavigation(false);
        handleShown = true;
        break;
    case ActionCrop:
        // The crop mode holds the picture still itself; navigation is left
        // as it was (off after the gradient state).
        mainView_->setMode(QBImageViewModeCrop);
        if (mode_ != Single) setMode(Single);
        handleShown = false;
        break;
    default:
        break;
    }
    // Stored for states without a case too; these leave the modes, the navigation and the handle
    // as they were.
    actionState_ = state;
    if (state == ActionGradient) {
        // Over the fitted picture, reporting where it stands.
        QBGradientControlView* handle = gradientControlView();
        // The handle must be shown before it is laid out, because `layoutGradientView` returns at
        // once for a hidden one. The callback comes last, so it reports the values of the placed
        // handle.
        handle->show();
        layoutGradientView();
        handle->sendCallback();
    } else if (gradientView_ && handleShown != gradientHandleShown_) {
        gradientView_->hide();
    }
    if (handleShown != gradientHandleShown_) {
        gradientHandleShown_ = handleShown;
        if (gradientHandleHook) gradientHandleHook(handleShown);
    }
}

void QBPreviewController::setZoom(qint64 percent) {
    if (actionState_ == ActionGradient || !view()) return;
    // 100 percent is scale 1.0, so 150 becomes 1.5, set without animation.
    mainView_->setScale(double(percent) / 100.0, false);
}

void QBPreviewController::zoomIn() {
    // `view()` stands in the condition to build the widgets if needed, so `mainView_` is set when
    // it is used. The next three commands do the same.
    if (actionState_ != ActionGradient && view()) mainView_->zoomIn();
}

void QBPreviewController::zoomOut() {
    if (actionState_ != ActionGradient && view()) mainView_->zoomOut();
}

void QBPreviewController::actualSize() {
    if (actionState_ != ActionGradient && view()) mainView_->actualSize();
}

void QBPreviewController::fitToScreen() {
    if (actionState_ != ActionGradient && view()) mainView_->fitToScreenAnimated(true);
}

// Switching off goes to view mode whatever mode the main view was in, draw and crop included.
void QBPreviewController::setMoveModeEnabled(bool on) {
    view();
    mainView_->setMode(on ? QBImageViewModeMove : QBImageViewModeView);
}

bool QBPreviewController::isMoveModeEnabled() const {
    return mainView_ && mainView_->mode() == QBImageViewModeMove;
}

// In single mode the main picture itself gives way to the before image; in a compare mode the
// compare view shows it and the main picture stays.
void QBPreviewController::setQuickPreviewEnabled(bool on) {
    view();
    (mode_ == Single ? mainView_ : compareView_)->setCompareVisible(on);
}

// `contextInfo` is kept by the view and comes back through `actionClickCallback` with the clicked
// point. A null context disarms the click.
void QBPreviewController::pickCenter(std::shared_ptr<void> contextInfo) {
    view();
    mainView_->prepareForActionClick(QCursor(Qt::CrossCursor), std::move(contextInfo));
}

void QBPreviewController::setCropDescription(const QBCropDescription& description) {
    view();
    mainView_->setCropDescription(description);
}

std::shared_ptr<QBCropDescription> QBPreviewController::cropDescription() const {
    // Once a source image is set, the main view's crop counts. Until then the layer controller's
    // own crop is returned, or null when no controller is bound.
    if (mainView_ && layerController_ && layerController_->sourceImage()) return mainView_->cropDescription();
    return layerController_ ? layerController_->cropDescription() : nullptr;
}

void QBPreviewController::prepareForCropModification() {
    view();
    mainView_->prepareForCropModification();
}

// An empty size until the widgets exist; a const query does not build them.
Size QBPreviewController::minimumCropSize() const { return mainView_ ? mainView_->minimumCropSize() : Size{}; }

// ---------------------------------------------------------------------------
// Gradient

QBPreviewController::GradientValues QBPreviewController::gradientValuesInUncroppedImage(const GradientValues& shown,
                                                                                      const QBCropDescription* crop) {
    // Converts handle values relative to the shown crop into values relative to the uncropped
    // picture: fractions to pixels in the upright crop rectangle, a turn about its centre, then
    // back to fractions of the whole picture. Without an effective crop the values pass unchanged.
    if (!crop || crop->isIdentity()) return shown;
    const Rect c = crop->cropRect();
    const Size image = crop->imageSize();
    const double theta = crop->rotation();
    // For a 1001 by 801 picture with an unturned crop of 501 by 401 at (100, 100), the middle
    // (0.5, 0.5) gives px = 500 * 0.5 + 100 = 350 and py = 400 * 0.5 + 100 = 300, which end as 350
    // / 1000 = 0.35 and 300 / 800 = 0.375.
    const double px = (c.width() - 1) * shown.x + c.minX(), py = (c.height() - 1) * shown.y + c.minY();
    const double mx = c.minX() + c.width() / 2, my = c.minY() + c.height() / 2;
    const double dx = px - mx, dy = py - my;
    // Turns the point by the crop's rotation about the crop's centre. At a quarter turn a point 10
    // pixels along x from the centre ends up 10 pixels along y from it.
    const double qx = mx + dx * std::cos(theta) - dy * std::sin(theta);
    const double qy = my + dx * std::sin(theta) + dy * std::cos(theta);
    // Divides by the extent minus one so that the last pixel is exactly 1.0, the convention used
    // for the crop pixels above. Points that the turn carries outside the picture are held at its
    // edge, and an extent of one pixel or less gives 0 instead of a division by zero.
    auto unit = [](double v, double extent) { return extent > 1 ? std::clamp(v / (extent - 1), 0.0, 1.0) : 0.0; };
    GradientValues out;
    out.x = unit(qx, image.width);
    out.y = unit(qy, image.height);
    // The height is a fraction of the picture's height, so it shrinks with the crop: 0.5 of a crop
    // 401 pixels high is about 0.25 of a picture 801 pixels high.
    out.height = image.height > 0 ? c.height() / image.height * shown.height : shown.height;
    out.tilt = shown.tilt - theta;
    return out;
}

void QBPreviewController::setGradientCallback(std::function<void(double, double, double, double)> callback) {
    // An empty callback is refused and one installed earlier stays in force. The warning is logged
    // once per process, not once per controller.
    if (!callback) {
        static bool logged = false;
        if (!logged) qWarning("QBPreviewController: an empty gradient callback was not installed");
        logged = true;
        return;
    }
    gradientCallback_ = std::move(callback);
    QPointer<QBPreviewController> self(this);
    // The handle reports values relative to the shown picture. Going through `reportGradient`
    // converts them before the installed callback sees them, and the guarded pointer covers a
    // handle that outlives this object.
    gradientControlView()->setCallback([self](double tilt, double height, double x, double y) {
        if (self) self->reportGradient({tilt, height, x, y});
    });
}

std::function<void(double, double, double, double)> QBPreviewController::gradientCallback() const {
    if (!gradientView_) return {};
    // This is the handle's own callback, not `gradientCallback_`: it takes values relative to the
    // shown picture. Until a handle has been built the result is empty.
    return gradientView_->callback();
}

// Creates the handle on first use, hidden and as a child of the container, which then owns it.
// Queries that must not create one test `gradientView_` instead.
QBGradientControlView* QBPreviewController::gradientControlView() {
    if (gradientView_) return gradientView_;
    gradientView_ = new QBGradientControlView(view());
    gradientView_->hide();
    gradientView_->setCursorDisabled(gradientCursorDisabled_);
    return gradientView_;
}

bool QBPreviewController::isGradientViewShown() const {
    // Asks whether the handle would show within the container, so it is still laid out while the
    // window itself is hidden.
    return gradientView_ && container_ && gradientView_->isVisibleTo(container_);
}

void QBPreviewController::sendGradientCallback() { gradientControlView()->sendCallback(); }

void QBPreviewController::resetGradientView() {
    gradientControlView()->reset();
    layoutGradientView();
}

void QBPreviewController::setGradientCursorDisabled(bool disabled) {
    if (disabled == gradientCursorDisabled_) return;
    gradientCursorDisabled_ = disabled;
    gradientControlView()->setCursorDisabled(disabled);
}

void QBPreviewController::layoutGradientView() {
    // A hidden handle is not kept up to date, so whoever shows it has to call this afterwards.
    if (!isGradientViewShown()) return;
    // The handle is sized in the main view's own (turned) points; on screen a
    // quarter-turned handle has its width and height exchanged.
    const double rotation = mainView_->frameCenterRotation();
    const Rect frame = mainView_->frameForOverlayer();
    const int w = int(std::lround(frame.width())), h = int(std::lround(frame.height()));
    const ViewSpace turned(QSizeF(w, h), rotation);
    const bool quarter = turned.quarterTurns() % 2 != 0;
    // Example: a 600 by 400 frame turned by 90 degrees takes 400 by 600 on screen. In a container
    // of 1000 by 700 it is then centred at x = (1000 - 400) / 2 = 300 and y = (700 - 600) / 2 =
    // 50.
    const QSize onScreen = quarter ? QSize(h, w) : QSize(w, h);
    const int x = int(std::lround((container_->width() - onScreen.width()) / 2.0));
    const int y = int(std::lround((container_->height() - onScreen.height()) / 2.0));
    gradientView_->setFrameCenterRotation(rotation);
    gradientView_->setGeometry(QRect(QPoint(x, y), onScreen));
    gradientView_->raise();
}

void QBPreviewController::reportGradient(const GradientValues& shown) {
    if (!gradientCallback_) return;
    // The layer controller's crop decides whether a conversion is needed at all; the values for it
    // then come from `cropDescription()`, which prefers the main view's crop.
    const std::shared_ptr<QBCropDescription> stackCrop = layerController_ ? layerController_->cropDescription() : nullptr;
    const std::shared_ptr<QBCropDescription> crop =
        stackCrop && !stackCrop->isIdentity() ? cropDescription() : nullptr;
    const GradientValues v = gradientValuesInUncroppedImage(shown, crop.get());
    gradientCallback_(v.tilt, v.height, v.x, v.y);
}

double QBPreviewController::gradientTiltCorrection() const {
    const std::shared_ptr<QBCropDescription> crop = cropDescription();
    return crop ? crop->rotation() : 0.0;
}

void QBPreviewController::setGradientTiltInRadians(double tilt) {
    // Adds the rotation that `gradientValuesInUncroppedImage` takes away. With a crop turned by
    // 0.2, a tilt of 0.3 in the uncropped picture sets the handle to 0.5, and reading it back
    // gives 0.3 again.
    gradientControlView()->setTilt(gradientTiltCorrection() + tilt);
}

double QBPreviewController::gradientTiltInRadians() const {
    return (gradientView_ ? gradientView_->tilt() : 0.0) - gradientTiltCorrection();
}

// ---------------------------------------------------------------------------
// Navigator and informative overlays

QBZoomViewController* QBPreviewController::zoomViewController() {
    // A navigator created late has missed the earlier notifications, so it is brought up to date
    // here with orientation, scales, visible region and thumbnail. The scales are left out until
    // the main view's contents are loaded.
    if (zoomViewController_) return zoomViewController_;
    zoomViewController_ = new QBZoomViewController(this);
    zoomViewController_->setDelegate(this);
    if (container_) {
        if (layerController_) zoomViewController_->setOrientation(layerController_->orientation());
        if (mainView_->hasContents())
            zoomViewController_->setMinScale(mainView_->minScale(), mainView_->maxScale(),
                                             mainView_->currentScale() * mainView_->contentsScale());
        zoomViewController_->setVisibleRegion(mainView_->visibleRegion());
    }
    if (thumbnail_) zoomViewController_->setPreviewImage(thumbnail_, thumbnailOriginalSize_);
    return zoomViewController_;
}

void QBPreviewController::toggleZoomPreviewEnabled(bool enabled) {
    zoomPreviewVisible_ = enabled;
    QWidget* canvas = view();
    // Records the size at which the navigator is placed, so the next resize can tell it what it is
    // moving from.
    laidOutSize_ = canvas->size();
    if (enabled) zoomViewController()->showInCanvas(canvas);
    else if (zoomViewController_) zoomViewController_->hideFromCanvas(canvas);
}

void QBPreviewController::zoomViewControllerDidMoveRegionBy(QBZoomViewController*, umbrix::Point offset) {
    // The navigator does not move its own frame through this call: the main view's region change
    // comes back through `imageViewDidUpdateRegion` and updates it.
    if (mainView_ && actionState_ != ActionGradient) mainView_->moveRegionBy(offset);
}

void QBPreviewController::zoomViewControllerDidChangeScale(QBZoomViewController*, double scale) {
    if (mainView_ && actionState_ != ActionGradient) mainView_->setScale(scale);
}

void QBPreviewController::showInformativeView(const QBInformativeView* informative) {
    // Only the overlay description is handed to the view. `sliderDidChangeValue` destroys the
    // informative view on returning, so the overlay's paint function must not depend on that
    // object. Null removes the current overlay.
    view();
    if (!informative) mainView_->setInformativeOverlayView(std::nullopt);
    else mainView_->setInformativeOverlayView(informative->overlay());
}

void QBPreviewController::sliderDidChangeValue(int state, const std::shared_ptr<QBParameter>& parameter) {
    // States 0 and 4 take the overlay away. Any other state builds a new one for the parameter,
    // and a null result from the factory also removes what was shown.
    if (state == 0 || state == 4) {
        showInformativeView(nullptr);
        return;
    }
    std::unique_ptr<QBInformativeView> informative = QBInformativeView::informativeViewForParameter(parameter);
    // The lens blur's centre is relative to the uncropped picture.
    if (auto* blur = dynamic_cast<QBZoomBlurInfoView*>(informative.get()); blur && layerController_) {
        // The crop is passed on so that the centre can be placed within the cropped picture; for
        // an identity crop both pictures coincide and nothing needs converting.
        if (const auto crop = layerController_->cropDescription(); crop && !crop->isIdentity())
            blur->setCrop(crop->imageSize(), crop->cropRect());
    }
    showInformativeView(informative.get());
}
