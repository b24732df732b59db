/*
 * Builds the brush bar and keeps its controls, the active layer's mask and the canvas cursor in
 * step. A change in a control arrives through a slot, is written into the mask that
 * QBLayerCoordinator reports as active, and then shows in the cursors, which are drawn from the
 * mask and not from the bar. Two notification observers carry news the other way, when an image is
 * set or the active layer changes. Gradient changes bypass the mask and go to the owner through
 * `callback`. The widget tree can be destroyed before the controller, so most methods test their
 * control pointers first.
 */
#include "ui/canvas/brush/QBBrushControlController.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/canvas/brush/QBBrushCursor.h"
#include "ui/canvas/brush/QBBrushPresets.h"
#include "ui/canvas/infobar/QBInfoBarSizeControlView.h"
#include "ui/canvas/infobar/QBInfoBarZoomControlView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/slider/QBSlider.h"

namespace {

constexpr int kButtonHeight = 22;
constexpr int kBrushImageSide = 34;
constexpr int kDropdownWidth = 18;
const QColor kGold = QColor::fromRgbF(0.8863f, 0.7176f, 0.3725f);

// y-up placement of a child of height h at `yUp` in a parent of height H.
void placeInBar(QWidget* w, double x, double yUp) {
    // Turns the y-up position into Qt's y-down one: in a parent 36 high, a child 22 high at yUp 7
    // lands at 36 - 7 - 22 = 7. The child needs its final size before this call, and without a
    // parent the height counts as 0.
    const int parentHeight = w->parentWidget() ? w->parentWidget()->height() : 0;
    w->move(int(x), int(parentHeight - yUp - w->height()));
}
// Rounds down, also for an inner height larger than the outer: 36 and 22 give 7, 36 and 39 give
// -1.5 and so -2.
int centredY(int outer, int inner) { return int(std::floor((outer - inner) / 2.0)); }

QBButton* makeTextButton(QWidget* parent, const QString& title, QBAbstractButton::Behavior behavior) {
    auto* b = new QBButton(parent);
    b->setNormalStateThreeImageName(QStringLiteral("button"));
    b->setBehavior(behavior);
    b->setFontSize(11);
    b->setTitle(title);
    b->setFontColor(QBColors::white(194));
    // Measured with the same 11 point font the button is given, plus 24 for both sides together. A
    // title 20 wide would give 44 and is raised to 56, so short titles still make a usable button.
    const int width = QFontMetrics(QBFonts::roboto(11)).horizontalAdvance(title) + 24;
    b->resize(std::max(width, 56), kButtonHeight);
    return b;
}

}  // namespace

QBBrushControlController::QBBrushControlController(bool extension, QObject* parent)
    : QObject(parent), extension_(extension) {
    // Must come before loadView(), which looks up the default brush picture by name.
    QBBrushPresets::registerImages();
    auto& center = umbrix::NotificationCenter::defaultCenter();
    // The handlers may be called on the posting thread. Widgets belong to this object's thread, so
    // the work goes through onThisThread.
    newImageObservation_ = center.addObserver(QBLayerControllerNewImageIsSetNotification, nullptr,
                                              [this](const umbrix::Notification&) {
                                                  onThisThread([this] { validateSliderValues(); });
                                              });
    layerObservation_ = center.addObserver(
        QBActiveLayerDidChangeNotification, nullptr, [this](const umbrix::Notification& n) {
            // Both layers are taken out here and captured by value, so they stay alive until a
            // queued call has run. Either may be null.
            auto current = n.userInfo.object<QBLayer>(kQBCurrentLayerKey);
            auto previous = n.userInfo.object<QBLayer>(kQBPreviousLayerKey);
            onThisThread([this, current, previous] { layerChanged(current, previous); });
        });
    loadView();
}

QBBrushControlController::~QBBrushControlController() {
    // The observers go first, so no notification starts new work while the bar is being taken
    // down.
    newImageObservation_.reset();
    layerObservation_.reset();
    if (view_) {
        view_->removeEventFilter(this);
        // A bar placed in a window belongs to its parent and is left to it; one without a parent
        // is deleted here. That deletion runs the `destroyed` handler from loadView, which still
        // finds a complete object because this is the destructor's body.
        if (!view_->parentWidget()) delete view_;
    }
}

template <class Fn>
void QBBrushControlController::onThisThread(Fn fn) {
    // On the own thread the work is done before the caller continues; from another thread it waits
    // for this thread's event loop. Qt drops the queued call if this object is destroyed first, so
    // capturing `this` holds for that wait.
    if (QThread::currentThread() == thread()) fn();
    else QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

QWidget* QBBrushControlController::view() { return view_; }

// ---- Building ----

void QBBrushControlController::loadView() {
    view_ = new QWidget;
    view_->setObjectName(QStringLiteral("QBBrushControlController"));
    view_->resize(kWidth, kHeight);
    // Parts deleted with a new parent are forgotten.
    connect(view_, &QObject::destroyed, this, [this] {
        // The parts are children of view_ and die with it, so every raw pointer to them has to be
        // cleared together. A new part needs a line here too, or the null tests elsewhere would
        // pass on a dangling pointer.
        view_ = nullptr;
        showMaskButton_ = clearButton_ = invertButton_ = fillButton_ = fillLuminanceButton_ = nullptr;
        applyButton_ = cancelButton_ = dropdownButton_ = nullptr;
        brushImageView_ = nullptr;
        brushView_ = gradientView_ = nullptr;
        radiusControl_ = opacityControl_ = softnessControl_ = nullptr;
        gradientOpacityControl_ = angleControl_ = nullptr;
        zoomView_ = nullptr;
    });

    // Mask buttons, left to right from 10 points.
    showMaskButton_ = makeTextButton(view_, tr("Show Mask"), QBAbstractButton::Toggle);
    showMaskButton_->setObjectName(QStringLiteral("showMaskButton"));
    showMaskButton_->setSelectedFontColor(kGold);
    // The handler takes the state as an argument, so toggleShowMask can share it after setting the
    // button itself.
    showMaskButton_->setAction([this](QBAbstractButton* b) { showMaskButtonChanged(b->isPushed()); });
    clearButton_ = makeTextButton(view_, tr("Clear"), QBAbstractButton::Momentary);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    clearButton_->setAction([this](QBAbstractButton*) { clearMask(); });
    invertButton_ = makeTextButton(view_, tr("Invert"), QBAbstractButton::Momentary);
    invertButton_->setObjectName(QStringLiteral("invertButton"));
    invertButton_->setAction([this](QBAbstractButton*) { invertMask(); });
    fillButton_ = makeTextButton(view_, tr("Fill"), QBAbstractButton::Momentary);
    fillButton_->setObjectName(QStringLiteral("fillButton"));
    fillButton_->setAction([this](QBAbstractButton*) { fillMask(); });
    fillLuminanceButton_ = makeTextButton(view_, tr("Fill Luminance"), QBAbstractButton::Momentary);
    fillLuminanceButton_->setObjectName(QStringLiteral("fillLuminanceButton"));
    fillLuminanceButton_->setAction([this](QBAbstractButton*) { fillLuminance(); });
    // Each button starts 4 after the end of the one before: a first button 80 wide puts the second
    // at 10 + 80 + 4 = 94. The x positions are set here once; layoutBar keeps them.
    double x = 10;
    for (QBButton* b : {showMaskButton_, clearButton_, invertButton_, fillButton_, fillLuminanceButton_}) {
        placeInBar(b, x, centredY(kHeight, b->height()));
        x += b->width() + 4;
    }

    // The brush group: drop-down, brush picture, then Size, Opacity and
    // Softness abutting from the right edge less 10.
    brushView_ = new QWidget(view_);
    brushView_->setObjectName(QStringLiteral("brushView"));
    auto makeSize = [this](const QString& title, double min, double max, double value) {
        QBInfoBarSizeControlView* c = QBInfoBarSizeControlView::cell();
        c->setParent(brushView_);
        c->setTitle(title);
        // Fitted after the title is set and before the group width is summed below, since that sum
        // and the placing read the control's width.
        c->sizeToFit();
        c->setMinValue(min, max, value);
        c->setValue(value);
        c->setTarget(this);
        // The action is given by name, so the text has to match the slot sliderChanged. The three
        // controls share it, and it writes all three values at once.
        c->setLeftItemAction("sliderChanged");
        return c;
    };
    // The limits 10 to 400 and 0 to 100 are repeated in changeRadiusBy and changeSoftnessBy, and
    // the start values 250, 100 and 50 are repeated as fallbacks in the getters. Change them
    // together.
    radiusControl_ = makeSize(tr("Size"), 10, 400, 250);
    opacityControl_ = makeSize(tr("Opacity"), 1, 100, 100);
    softnessControl_ = makeSize(tr("Softness"), 0, 100, 50);
    brushImageView_ = new QLabel(brushView_);
    brushImageView_->setObjectName(QStringLiteral("brushImageView"));
    brushImageView_->resize(kBrushImageSide, kBrushImageSide);
    brushImageView_->setAlignment(Qt::AlignCenter);
    dropdownButton_ = new QBButton(brushView_);
    dropdownButton_->setObjectName(QStringLiteral("dropdownButton"));
    dropdownButton_->setBehavior(QBAbstractButton::Momentary);
    dropdownButton_->setPictogram(QBImageStore::named(QStringLiteral("dropdown_arrow"), 2.0));
    dropdownButton_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    dropdownButton_->resize(kDropdownWidth, kButtonHeight);
    // The fixed parts add up to 76: margins of 10 and 6, gaps of 6 and 2, the picture's 34 and the
    // arrow's 18. Controls of 300 in total make the group 376 wide.
    const int groupWidth = 10 + softnessControl_->width() + opacityControl_->width() + radiusControl_->width() + 6 +
                           kBrushImageSide + 2 + kDropdownWidth + 6;
    brushView_->resize(groupWidth, kHeight);
    double right = groupWidth - 10;
    // Placed from right to left, so the list runs backwards to how it reads on screen. In a group
    // of 376 with 300 of controls, `right` starts at 366 and ends at 66; the picture then goes to
    // 26 and the arrow to 6, which is the left margin.
    for (QBInfoBarSizeControlView* c : {softnessControl_, opacityControl_, radiusControl_}) {
        placeInBar(c, right - c->width(), centredY(kHeight, c->height()));
        right = c->x();
    }
    placeInBar(brushImageView_, right - 6 - kBrushImageSide, centredY(kHeight, kBrushImageSide));
    placeInBar(dropdownButton_, brushImageView_->x() - 2 - kDropdownWidth, centredY(kHeight, kButtonHeight));
    setBrushImage(QString::fromLatin1(kDefaultBrushImage));

    // The gradient group: Angle and Opacity left of Cancel and Apply.
    gradientView_ = new QWidget(view_);
    gradientView_->setObjectName(QStringLiteral("gradientView"));
    cancelButton_ = makeTextButton(gradientView_, tr("Cancel"), QBAbstractButton::Momentary);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAction([this](QBAbstractButton*) { cancel(); });
    applyButton_ = makeTextButton(gradientView_, tr("Apply"), QBAbstractButton::Momentary);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    // Lets Apply take the keyboard focus by Tab and by click; setGradientModeActive also gives it
    // the focus directly.
    applyButton_->setFocusPolicy(Qt::StrongFocus);
    applyButton_->setAction([this](QBAbstractButton*) { apply(); });
    gradientOpacityControl_ = QBInfoBarControlView::cell();
    angleControl_ = QBInfoBarControlView::cell();
    for (auto [c, title, symbol, max, action] :
         {std::tuple{gradientOpacityControl_, tr("Opacity"), QString(), 100.0, "valueChanged"},
          std::tuple{angleControl_, tr("Angle"), QStringLiteral("°"), 360.0, "angleChanged"}}) {
        c->setParent(gradientView_);
        c->setTitle(title);
        c->sizeToFit();
        if (!symbol.isEmpty()) c->setSpecialSymbol(symbol);
        // The maximum tells the two controls apart: 100 starts at full opacity, 360 starts at 180,
        // which stands for a tilt of 0 because setTiltInRadians adds 180 to what it shows.
        const double value = max == 100.0 ? 100.0 : 180.0;
        c->setMinValue(0, max, value);
        c->setValue(value);
        c->setTarget(this);
        c->setLeftItemAction(action);
    }
    // The order of the terms is the order on screen, with 46 of margins and gaps. Widths of 80,
    // 90, 56 and 56 give 328.
    const int gradientWidth = 10 + angleControl_->width() + 5 + gradientOpacityControl_->width() + 15 +
                              cancelButton_->width() + 6 + applyButton_->width() + 10;
    gradientView_->resize(gradientWidth, kHeight);
    // Each part is placed from the x of its right neighbour, so the order of these calls matters.
    // In a group of 328, Apply lands at 262, Cancel at 200, Opacity (90 wide) at 95 and Angle (80
    // wide) at 10.
    placeInBar(applyButton_, gradientWidth - 10 - applyButton_->width(), centredY(kHeight, kButtonHeight));
    placeInBar(cancelButton_, applyButton_->x() - 6 - cancelButton_->width(), centredY(kHeight, kButtonHeight));
    placeInBar(gradientOpacityControl_, cancelButton_->x() - gradientOpacityControl_->width() - 15,
            centredY(kHeight, gradientOpacityControl_->height()));
    placeInBar(angleControl_, gradientOpacityControl_->x() - angleControl_->width() - 5,
            centredY(kHeight, angleControl_->height()));

    // Zoom in the middle.
    zoomView_ = QBInfoBarZoomControlView::cell();
    zoomView_->setParent(view_);
    zoomView_->setObjectName(QStringLiteral("zoomView"));
    zoomView_->setTitle(tr("Zoom"));
    zoomView_->sizeToFit();
    zoomView_->setSpecialSymbol(QStringLiteral("%"));
    zoomView_->setMinValue(25, 300, 100);
    zoomView_->setValue(100);
    zoomView_->setTarget(this);
    zoomView_->setLeftItemAction("zoomChanged");

    // The filter is installed once all parts exist. The resize at the top came before it, so the
    // first layout is called by hand, and brush mode is set explicitly as the starting mode.
    view_->installEventFilter(this);
    layoutBar();
    setGradientModeActive(false);
    updateCursors();
}

// Runs at build time and on each resize of the bar. Groups stick to the right edge and Zoom to the
// middle, while the mask buttons keep their x and are only centred vertically.
void QBBrushControlController::layoutBar() {
    if (!view_) return;
    const int w = view_->width(), h = view_->height();
    // The hidden group is moved as well, so switching modes needs no new layout. In a bar of 1202
    // a group of 376 starts at 826.
    for (QWidget* group : {brushView_, gradientView_})
        if (group) placeInBar(group, w - group->width(), centredY(h, group->height()));
    for (QBButton* b : {showMaskButton_, clearButton_, invertButton_, fillButton_, fillLuminanceButton_})
        if (b) placeInBar(b, b->x(), centredY(h, b->height()));
    // The -1 is in y-up terms, so Zoom sits one pixel lower than exact centring.
    if (zoomView_) placeInBar(zoomView_, std::floor((w - zoomView_->width()) / 2.0), centredY(h, zoomView_->height()) - 1);
    // Has to follow the placing of the brush group, whose x limits the middle view.
    validateMiddleViewFrame();
}

bool QBBrushControlController::eventFilter(QObject* watched, QEvent* event) {
    // Only the parts move here and the bar's own size is untouched, so this causes no further
    // resize of the bar. The event is still passed on to the base class.
    if (watched == view_ && event->type() == QEvent::Resize) layoutBar();
    return QObject::eventFilter(watched, event);
}

void QBBrushControlController::setMiddleView(QWidget* view) {
    // The old view is detached only while it is still a child of this bar; one that was moved
    // elsewhere is left alone. It is hidden and loses its parent but is not deleted, so its owner
    // has to keep or delete it.
    if (middleView_ && view_ && middleView_->parentWidget() == view_) {
        middleView_->hide();
        middleView_->setParent(nullptr);
    }
    middleView_ = view;
    if (!view || !view_) return;
    view->setParent(view_);
    validateMiddleViewFrame();
    // Qt hides a widget when its parent changes, so it has to be shown again after setParent.
    view->show();
}

void QBBrushControlController::validateMiddleViewFrame() {
    if (!middleView_ || !view_ || !brushView_) return;
    double x = std::floor((view_->width() - middleView_->width()) / 2.0);
    const double y = std::floor((view_->height() - middleView_->height()) / 2.0);
    // Moves the view left by as much as it would reach into the brush group. In a bar of 1202, a
    // view 500 wide starts at 351 and ends at 851; with the group at 826 it moves 25 left, to 326.
    // The brush group sets this limit in gradient mode too.
    x -= std::max(0.0, x + middleView_->width() - brushView_->x());
    placeInBar(middleView_, x, y);
}

// ---- Modes ----

void QBBrushControlController::setGradientModeActive(bool active) {
    if (!view_) return;
    brushView_->setVisible(!active);
    gradientView_->setVisible(active);
    zoomView_->setVisible(!active);
    // The focus is given after the gradient group has been shown, so the keyboard acts on Apply.
    // Show Mask is not in the list below and stays usable in both modes.
    if (active) applyButton_->setFocus(Qt::OtherFocusReason);
    for (QBButton* b : {clearButton_, invertButton_, fillButton_, fillLuminanceButton_}) b->setButtonEnabled(!active);
}

// Asks isHidden rather than isVisible, because isVisible is also false while the bar itself is not
// on screen. The answer thus depends on the mode alone.
bool QBBrushControlController::gradientModeActive() const { return gradientView_ && !gradientView_->isHidden(); }

void QBBrushControlController::hideAllPopups() {
    // The list needs one element type, hence the casts to the base class.
    for (QBInfoBarControlView* c : {static_cast<QBInfoBarControlView*>(angleControl_), gradientOpacityControl_,
                                    static_cast<QBInfoBarControlView*>(opacityControl_),
                                    static_cast<QBInfoBarControlView*>(softnessControl_),
                                    static_cast<QBInfoBarControlView*>(radiusControl_),
                                    static_cast<QBInfoBarControlView*>(zoomView_)})
        if (c) c->hideSlider();
}

// ---- Brush values ----

int QBBrushControlController::brushSize() const { return radiusControl_ ? int(radiusControl_->value()) : 250; }
int QBBrushControlController::opacity() const { return opacityControl_ ? int(opacityControl_->value()) : 100; }
int QBBrushControlController::softness() const { return softnessControl_ ? int(softnessControl_->value()) : 50; }

void QBBrushControlController::setBrushSize(int size) {
    if (radiusControl_) radiusControl_->setValue(size);
    updateMaskValues();
}

void QBBrushControlController::setOpacity(int value) {
    if (opacityControl_) opacityControl_->setValue(value);
    updateMaskValues();
}

void QBBrushControlController::setSoftness(int value) {
    if (softnessControl_) softnessControl_->setValue(value);
    updateMaskValues();
}

void QBBrushControlController::changeRadiusBy(double delta) {
    // Size 395 plus a step of 12 gives 407 and is held at 400; 15 minus 12 gives 3 and is held at
    // 10.
    const float v = std::clamp(float(brushSize() + delta), 10.0f, 400.0f);
    setBrushSize(int(v));
}

void QBBrushControlController::changeSoftnessBy(double delta) {
    const float v = std::clamp(float(softness() + delta), 0.0f, 100.0f);
    setSoftness(int(v));
}

void QBBrushControlController::setBrushImage(const QString& name) {
    // The name is kept even when there is no picture view to show it.
    brushImageName_ = name;
    if (brushImageView_)
        brushImageView_->setPixmap(QBImageStore::named(name, brushImageView_->devicePixelRatioF()));
}

std::shared_ptr<QBMask> QBBrushControlController::activeMask() const {
    // Looked up afresh on each call, so no mask of an earlier layer is held. Null without an
    // active layer or when the layer has no mask.
    const QBLayerRef layer = QBLayerCoordinator::activeLayer();
    return layer ? layer->mask() : nullptr;
}

void QBBrushControlController::updateMaskValues() {
    if (const auto mask = activeMask()) {
        // Size 250, Opacity 100 and Softness 50 become radius 125, opacity 1.0 and softness 0.5.
        // The erase mode is not written here; setEraseMaskEnabled and layerChanged do that.
        mask->setSoftness(softness() / 100.0);
        mask->setOpacity(opacity() / 100.0);
        mask->setBrushRadius(brushSize() * 0.5);
        mask->setPenAdjustOpacity(penAdjustOpacity_);
        mask->setPenAdjustRadius(penAdjustRadius_);
    }
    // Comes after the mask is written, since the cursor is drawn from the mask's radius and
    // softness.
    updateCursors();
    postCursorChange();
}

void QBBrushControlController::setPenAdjustOpacity(bool on) {
    // Stored before the call, because updateMaskValues copies the field into the mask.
    penAdjustOpacity_ = on;
    updateMaskValues();
}

void QBBrushControlController::setPenAdjustRadius(bool on) {
    penAdjustRadius_ = on;
    updateMaskValues();
}

bool QBBrushControlController::isAdjusting() const {
    for (const QBInfoBarSizeControlView* c : {radiusControl_, opacityControl_, softnessControl_}) {
        // A pop-up never opened has no slider yet: idle.
        const QBSlider* slider = c ? c->slider() : nullptr;
        if (slider && slider->state() != 0) return true;
    }
    return false;
}

void QBBrushControlController::validateSliderValues() {
    if (const auto mask = activeMask()) {
        // The reverse of updateMaskValues: radius 125 shows as Size 250, softness 0.5 as 50.
        if (radiusControl_) radiusControl_->setValue(2 * mask->brushRadius());
        if (softnessControl_) softnessControl_->setValue(mask->softness() * 100);
        if (opacityControl_) opacityControl_->setValue(mask->opacity() * 100);
    }
    // Reset even when there is no active mask.
    if (angleControl_) angleControl_->setValue(180);
    if (gradientOpacityControl_) gradientOpacityControl_->setValue(100);
}

void QBBrushControlController::layerChanged(const std::shared_ptr<QBLayer>& current,
                                            const std::shared_ptr<QBLayer>& previous) {
    const auto mask = current ? current->mask() : nullptr;
    // Reading back has to come before the writing below, or the bar's start values would overwrite
    // the mask's own. With a previous layer this is skipped, so a mask with radius 40 gets radius
    // 125 when the bar shows Size 250.
    if (!previous && mask) {
        if (radiusControl_) radiusControl_->setValue(2 * mask->brushRadius());
        if (opacityControl_) opacityControl_->setValue(mask->opacity() * 100);
        if (softnessControl_) softnessControl_->setValue(mask->softness() * 100);
    }
    if (mask) {
        mask->setBrushRadius(brushSize() * 0.5);
        mask->setSoftness(softness() / 100.0);
        mask->setOpacity(opacity() / 100.0);
        mask->setEraseMode(eraseMaskEnabled_);
        mask->setPenAdjustOpacity(penAdjustOpacity_);
        mask->setPenAdjustRadius(penAdjustRadius_);
    }
    if (layerController_) layerController_->setNeedsDisplay();
    updateCursors();
}

void QBBrushControlController::setLayerController(std::shared_ptr<QBLayerController> controller) {
    // Null is accepted: the methods that use the stack test it first.
    layerController_ = std::move(controller);
}

// ---- Mask commands ----

void QBBrushControlController::clearMask() {
    if (const auto mask = activeMask()) mask->clear();
}

void QBBrushControlController::invertMask() {
    if (const auto mask = activeMask()) mask->invert();
}

void QBBrushControlController::fillMask() {
    if (const auto mask = activeMask()) mask->fillMask();
}

void QBBrushControlController::fillLuminance() {
    const QBLayerRef layer = QBLayerCoordinator::activeLayer();
    // Needs the stack as well as the layer, unlike the other mask commands, and does nothing if
    // either is missing.
    if (layer && layerController_) QBLayerCoordinator::generateLuminanceMaskForLayer(layer, layerController_);
}

void QBBrushControlController::toggleShowMask() {
    if (!showMaskButton_) return;
    // The handler is called by hand with the state read back from the button, so the flag and the
    // stack follow what the button shows.
    showMaskButton_->setPushed(!showMaskButton_->isPushed());
    showMaskButtonChanged(showMaskButton_->isPushed());
}

void QBBrushControlController::showMaskButtonChanged(bool pushed) {
    // Kept even without a stack, so showMaskEnabled() still follows the button.
    showMaskEnabled_ = pushed;
    if (layerController_) {
        layerController_->setShowMask(pushed);
        layerController_->setNeedsDisplay();
    }
}

// ---- Tool flags and cursors ----

void QBBrushControlController::postCursorChange() {
    umbrix::NotificationCenter::defaultCenter().post(QBCursorDidChangeNotification);
}

void QBBrushControlController::setEraseMaskEnabled(bool on) {
    // The flag is set before the notification is posted, so an observer that asks for the cursor
    // at once gets the new look.
    eraseMaskEnabled_ = on;
    if (const auto mask = activeMask()) mask->setEraseMode(on);
    postCursorChange();
    updateCursors();
}

void QBBrushControlController::setOptionKeyPressed(bool on) {
    // Repeated reports of the same key state end here and cause no redraw. The key changes the
    // look of the cursor; the mask's erase mode is not touched.
    if (on == optionKeyPressed_) return;
    optionKeyPressed_ = on;
    postCursorChange();
    updateCursors();
}

bool QBBrushControlController::brushLooksErasing() const {
    // Option inverts the tool: with erase on and the key held this is false, with erase off and
    // the key held it is true.
    return optionKeyPressed_ ? !eraseMaskEnabled_ : eraseMaskEnabled_;
}

std::optional<QCursor> QBBrushControlController::currentBrushCursorInAdjustMode(bool adjust) const {
    const auto mask = activeMask();
    if (!mask || mask->brushRadius() == 0) return std::nullopt;
    const double diameter = 2 * mask->brushRadius();
    const CursorKey key{diameter, mask->softness() * 100, brushLooksErasing(), adjust,
                        QBBrushCursor::fitsCursor(diameter)};
    // The cursor is redrawn only when diameter, softness, look, mode or fit differ from the last
    // one. The second test covers the first call, when nothing has been drawn yet. The cache
    // fields are mutable because this method is const.
    if (!(key == cursorKey_) || !cursor_) {
        cursorKey_ = key;
        cursor_ = key.fits
                      ? QBBrushCursor::brushCursorWithDiameter(diameter, key.softness, key.erase, adjust)
                      : QBBrushCursor::crossCursor();
    }
    return cursor_;
}

QImage QBBrushControlController::brushOverlayImage(bool adjust) const {
    const auto mask = activeMask();
    if (!mask || mask->brushRadius() == 0) return QImage();
    const double diameter = 2 * mask->brushRadius();
    // The counterpart of the method above: a brush that fits a real cursor gives no overlay, so
    // the brush is not drawn twice.
    if (QBBrushCursor::fitsCursor(diameter)) return QImage();
    const CursorKey key{diameter, mask->softness() * 100, brushLooksErasing(), adjust, false};
    // The overlay has its own key, so asking for cursor and overlay in turn does not throw away
    // either picture.
    if (!(key == overlayKey_) || overlay_.isNull()) {
        overlayKey_ = key;
        overlay_ = QBBrushCursor::image(diameter, key.softness, key.erase, adjust);
    }
    return overlay_;
}

void QBBrushControlController::updateCursors() {
    const std::optional<QCursor> brush = currentBrushCursorInAdjustMode(true);
    // Without a mask, or with radius 0, there is no brush to draw, and Size and Softness fall back
    // to the left-right cursor.
    const QCursor sliding = brush ? *brush : QCursor(Qt::SizeHorCursor);
    if (radiusControl_) radiusControl_->setSlidingCursor(sliding);
    if (softnessControl_) softnessControl_->setSlidingCursor(sliding);
    if (opacityControl_) opacityControl_->setSlidingCursor(QCursor(Qt::SizeHorCursor));
}

// ---- Gradient ----

void QBBrushControlController::send(int code, double value) {
    // The callback is optional; without one the report is dropped.
    if (callback) callback(code, value);
}

void QBBrushControlController::apply() { send(CallbackApply, 0.0); }
void QBBrushControlController::cancel() { send(CallbackCancel, 0.0); }

void QBBrushControlController::setGradientOpacity(double opacity) {
    // An owner that answers a report by setting the same value causes no second report, which
    // prevents a loop.
    if (opacity == gradientOpacity_) return;
    gradientOpacity_ = opacity;
    send(CallbackGradientOpacity, gradientOpacity_);
}

void QBBrushControlController::setTiltInRadians(double tilt) {
    if (tilt == tiltInRadians_) return;
    // fmod keeps the sign, so a tilt of -7 is stored as about -0.717. The equality test above
    // compares with this reduced value.
    tiltInRadians_ = std::fmod(tilt, 2 * std::numbers::pi);
    // With no correction, a tilt of pi / 2 gives 90 + 180 = 270. A tilt of -3 pi / 2 gives -90 and
    // is folded to 270 as well. Exactly 360 is kept and not turned into 0.
    double a = (angleCorrection_ + tilt) * 180 / std::numbers::pi + 180;
    if (a < 0) a += 360;
    if (a > 360) a -= 360;
    // Rounded: the control shows whole degrees, and 269.99999 is 270.
    if (angleControl_) angleControl_->setValue(std::round(a));
}

// ---- Zoom ----

void QBBrushControlController::setMinZoom(double minZoom, double maxZoom) {
    if (zoomView_) zoomView_->setMinValue(minZoom, maxZoom, 100);
}

void QBBrushControlController::setZoom(double percent) {
    // Both directions round: 66.7 is shown as 67, and zoom() rounds to the nearest number instead
    // of cutting.
    if (zoomView_) zoomView_->setValue(std::round(percent));
}

int QBBrushControlController::zoom() const { return zoomView_ ? int(std::lround(zoomView_->value())) : 100; }

// ---- Actions ----

void QBBrushControlController::sliderChanged(QBCellView*) {
    updateMaskValues();
    updateCursors();
    // A change made in a control returns the picture to the default one; setBrushSize, setOpacity
    // and setSoftness contain no such step.
    setBrushImage(QString::fromLatin1(kDefaultBrushImage));
}

void QBBrushControlController::valueChanged(QBCellView*) {
    if (!gradientOpacityControl_) return;
    // A control value of 40 is stored as 0.4. The field is written directly, so this reports even
    // when the value is unchanged, unlike setGradientOpacity.
    gradientOpacity_ = gradientOpacityControl_->value() / 100.0;
    send(CallbackGradientOpacity, gradientOpacity_);
}

void QBBrushControlController::angleChanged(QBCellView*) {
    if (!angleControl_) return;
    // Undoes the sum in setTiltInRadians: 270 with no correction gives pi / 2. The correction is
    // subtracted here and added again there, so the control keeps its angle.
    const double tilt = (angleControl_->value() - 180) / 180 * std::numbers::pi - angleCorrection_;
    setTiltInRadians(tilt);
    QPointer<QBBrushControlController> self(this);
    QTimer::singleShot(0, this, [self] {
        // Sends the stored tilt as it is when the timer fires, so several changes within one turn
        // all report the last value.
        if (self) self->send(CallbackAngle, self->tiltInRadians_);
    });
}

void QBBrushControlController::zoomChanged(QBCellView*) {
    // Reports the same whole number that zoom() returns, and does nothing until the owner has set
    // the callback.
    if (zoomSwitchCallback && zoomView_) zoomSwitchCallback(int(std::lround(zoomView_->value())));
}
