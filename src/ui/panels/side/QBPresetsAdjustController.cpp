/*
 * Builds and runs a side column of four stacked sections: histogram, layers panel, adjustment
 * outline and styles. view() builds it on first use, while getters for the sub-controllers can
 * make theirs earlier. The styles arrow, histogramVisible_ and the heights the sub-panels ask for
 * feed layoutContainersAnimated, which gives the outline whatever is left. A chosen preset group
 * goes through setPresetGroupIndex, which stores it, rereads the presets and signals a bound
 * preset browser; changes reported by the preset manager reread the presets too. Calls for
 * adjusters, layers and histogram are passed on to their sub-controllers.
 */
#include "ui/panels/side/QBPresetsAdjustController.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/QBText.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/histogram/QBHistogramViewController.h"
#include "ui/panels/layers/QBLayersViewController.h"
#include "ui/panels/outline/QBAdjustController.h"
#include "ui/panels/outline/QBOutlineView.h"
#include "ui/panels/pickers/QBPresetGroupSelectionController.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"
#include "ui/panels/strip/QBPresetCollectionController.h"

namespace {

// The styles section, top-down in its own (Qt) coordinates: the title row
// always shows; the group row below it only while the section is open.
constexpr int kSideTitleRowHeight = 37;
constexpr int kSideDisclosureX = 10, kSideDisclosureSide = 14;
constexpr int kSideTitleX = 30;
constexpr int kSideSmallButtonSide = 22;
constexpr int kSideGroupRowTop = 40, kSideGroupRowHeight = 46;
constexpr int kSidePreviewSide = 40;

void setSideShadow(QWidget* widget, const QColor& color, QPointF offset) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(color);
    shadow->setOffset(offset);
    shadow->setBlurRadius(0);
    widget->setGraphicsEffect(shadow);
}

// Opens or closes the styles section when its title row is clicked.
class TitleRowClicks : public QObject {
public:
    TitleRowClicks(QObject* parent, std::function<void()> toggle) : QObject(parent), toggle_(std::move(toggle)) {}

protected:
    // Taking the left press here keeps the arrow from handling it as well; toggleStyles alone then
    // decides the new state and saves it. Other buttons and events go on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            toggle_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> toggle_;
};

}  // namespace

// Works in coordinates whose y grows upwards, so the sections stack from the foot. With
// panelHeight 800, L 200, S 90, H 120 and styles at 0, the outline gets 390: it starts at 90,
// layers at 480 and the histogram at 680, ending at 800. The outline's height turns negative when
// the other three need more than the panel has; placeSection cuts it to 0.
QBPresetsAdjustController::Layout QBPresetsAdjustController::layoutFor(double panelHeight, const QRectF& styles,
                                                                       double L, double S, double H) {
    Layout layout;
    layout.styles = QRectF(styles.x(), styles.y(), styles.width(), S);
    const double outlineY = styles.y() + S;
    const double outlineH = panelHeight - L - S - H;
    layout.outline = QRectF(styles.x(), outlineY, styles.width(), outlineH);
    layout.layers = QRectF(styles.x(), outlineY + outlineH, styles.width(), L);
    layout.histogram = QRectF(styles.x(), outlineY + outlineH + L, styles.width(), H);
    return layout;
}

// Without a manager of its own the controller uses the one the creation panel checks names
// against, so both work on the same catalogue.
QBPresetsAdjustController::QBPresetsAdjustController(QBPresetManager* manager, QObject* parent)
    : QObject(parent), manager_(manager ? manager : &QBPresetCreationPanel::presetManager()) {
    auto& center = umbrix::NotificationCenter::defaultCenter();
    QPointer<QBPresetsAdjustController> self(this);
    for (const char* name : {QBPresetManagerDidAddPresetNotification, QBPresetManagerDidRemPresetNotification,
                             QBPresetManagerDidReloadPresetsNotification})
        observers_.push_back(center.addObserver(name, manager_, [self](const umbrix::Notification&) {
            if (self) self->updatePresets();
        }));
}

// Observers and popover go before the widgets their callbacks use. The view is deleted here only
// while it has no parent; once placed in another widget, it belongs to that widget.
QBPresetsAdjustController::~QBPresetsAdjustController() {
    observers_.clear();
    if (presetGroupSelectionController_) {
        // A picker still shown goes with its popover first.
        auto& popovers = QBPopoverManager::sharedManager();
        if (popovers.popoverIsPresented() && popovers.popoverWindow() &&
            popovers.popoverWindow()->isAncestorOf(presetGroupSelectionController_))
            popovers.dismissPopover();
        delete presetGroupSelectionController_.data();
    }
    for (const auto& connection : browserConnections_) disconnect(connection);
    // A layers panel never placed in the column is the panel's own.
    if (layersViewController_ && !layersViewController_->parent()) delete layersViewController_.data();
    if (view_ && !view_->parent()) delete view_.data();
}

// loaded_, not view_, decides: a panel destroyed together with its parent is not built again, and
// the answer is then null.
QWidget* QBPresetsAdjustController::view() {
    if (!loaded_) loadView();
    return view_;
}

QBAdjustController* QBPresetsAdjustController::adjustController() {
    if (!adjustController_) adjustController_ = new QBAdjustController(this);
    return adjustController_;
}

QBHistogramViewController* QBPresetsAdjustController::histogramController() {
    if (!histogramController_) histogramController_ = new QBHistogramViewController(this);
    return histogramController_;
}

// May run before loadView, when view_ is still null; the panel then has no parent until loadView
// places it, and the destructor deletes it if that never happens.
QBLayersViewController* QBPresetsAdjustController::layersViewController() {
    if (layersViewController_) return layersViewController_;
    auto* layers = new QBLayersViewController(view_);
    QPointer<QBPresetsAdjustController> self(this);
    layers->setHeightChangeCallback([self](bool animated) {
        if (self) self->layersHeightChanged(animated);
    });
    layersViewController_ = layers;
    return layers;
}

// The picker is made once and kept for later openings. Its pictures are read at that moment, one
// per group in index order, so a picture's position is also its group's index.
QBPresetGroupSelectionController* QBPresetsAdjustController::presetGroupSelectionController() {
    if (presetGroupSelectionController_) return presetGroupSelectionController_;
    auto* picker = QBPresetGroupSelectionController::presetGroupSelectionControllerWithCallback(nullptr);
    QPointer<QBPresetsAdjustController> self(this);
    picker->setCallback([self](qint64 index, bool closed) {
        if (!self) return;
        if (closed && self->groupsButton_) self->groupsButton_->setPushed(false);
        self->setPresetGroupIndex(index);
    });
    std::vector<QPixmap> images;
    const qreal ratio = view_ ? view_->devicePixelRatioF() : 1.0;
    for (std::size_t i = 0; i < manager_->presetGroupsCount(); ++i)
        images.push_back(
            QBImageStore::named(QString::fromStdString(manager_->imageNameForPresetGroupIndex(i)), ratio));
    picker->setImages(std::move(images));
    presetGroupSelectionController_ = picker;
    return picker;
}

void QBPresetsAdjustController::loadView() {
    // Set before anything is built, so a call to view() from within the build does not start a
    // second one.
    loaded_ = true;
    auto& settings = umbrix::Settings::standard();
    // For a missing key setStylesEnabled falls back to false and setStyleVisibleIfNeededAnimated
    // to true; a stored value makes both agree.
    if (!settings.contains(kStylesVisibleKey)) settings.set(kStylesVisibleKey, true);
    stylesEnabled_ = true;

    auto* panel = new QBBackgroundView;
    panel->setBackgroundColor(QBColors::white(52));
    panel->resize(kWidth, 800);
    view_ = panel;

    // The outline's container; the outline fills it.
    adjustsView_ = new QWidget(panel);
    adjustsView_->setObjectName(QStringLiteral("adjustsView"));
    auto* box = new QVBoxLayout(adjustsView_);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(adjustController()->outlineView());

    // The styles section.
    auto* styles = new QBBackgroundView(panel);
    styles->setObjectName(QStringLiteral("stylesView"));
    styles->setBackgroundColor(QBColors::white(44));
    styles->setGeometry(0, 0, kWidth, int(kStylesShownHeight));
    stylesView_ = styles;

    stylesDisclosureView_ = new QBOutlineDisclosureView(styles);
    stylesDisclosureView_->setImageName(QStringLiteral("arrow_group"));
    stylesTextField_ = new QLabel(QBText::localized(QStringLiteral("Styles")), styles);
    stylesTextField_->setObjectName(QStringLiteral("stylesTextField"));
    auto* clicks = new TitleRowClicks(styles, [this] { toggleStyles(); });
    stylesDisclosureView_->installEventFilter(clicks);
    stylesTextField_->installEventFilter(clicks);

    createPresetButton_ = new QBButton(styles);
    createPresetButton_->setObjectName(QStringLiteral("createPresetButton"));
    createPresetButton_->setBehavior(QBAbstractButton::Momentary);
    createPresetButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("create_preset")));
    createPresetButton_->setToolTip(QBText::localized(QStringLiteral("Create a preset from the current settings")));
    createPresetButton_->setAction([this](QBAbstractButton*) { addStyle(); });
    resetPresetButton_ = new QBButton(styles);
    resetPresetButton_->setObjectName(QStringLiteral("resetPresetButton"));
    resetPresetButton_->setBehavior(QBAbstractButton::Momentary);
    resetPresetButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("reset_group")));
    resetPresetButton_->setToolTip(QBText::localized(QStringLiteral("Reset the layer")));
    resetPresetButton_->setAction([this](QBAbstractButton*) { reset(); });
    setSideShadow(createPresetButton_, QColor(0, 0, 0, 255), QPointF(1, 1));
    setSideShadow(resetPresetButton_, QColor(0, 0, 0, 255), QPointF(1, 1));

    groupsButton_ = new QBButton(styles);
    groupsButton_->setObjectName(QStringLiteral("groupsButton"));
    groupsButton_->setBehavior(QBAbstractButton::Momentary);
    groupsButton_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    groupsButton_->setFontSize(16.0);
    groupsButton_->setPictogram(QBImageStore::named(QStringLiteral("arrow_group")));
    groupsButton_->setPictogramPosition(2);
    groupsButton_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSideShadow(groupsButton_, QColor(0, 0, 0, 102), QPointF(0, 1));
    groupsButton_->setAction([this](QBAbstractButton*) { showGroups(); });
    presetPreview_ = new QLabel(styles);
    presetPreview_->setObjectName(QStringLiteral("presetPreview"));
    presetPreview_->setScaledContents(true);
    // The label is a child of the button and lets the mouse through, so a click on the group's
    // name still presses the button.
    presetLabel_ = new QLabel(groupsButton_);
    presetLabel_->setObjectName(QStringLiteral("presetLabel"));
    presetLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = presetLabel_->font();
    font.setPointSizeF(13);
    presetLabel_->setFont(font);
    presetLabel_->setStyleSheet(QStringLiteral("color: white;"));
    stylesTextField_->setStyleSheet(QStringLiteral("color: white;"));
    layoutStylesContents();

    // The histogram's view, then the layers panel's.
    histogramController()->view()->setParent(panel);
    layersViewController()->setParent(panel);
    // Giving a widget a new parent hides it in Qt, so the layers panel is shown again here; the
    // histogram's view gets its visibility from layoutContainersAnimated.
    layersViewController_->show();

    // All four sections must be children of the panel by now, because their frames are set in its
    // coordinates. Nothing animates, as the panel is not on screen yet.
    setHistogramVisibleIfNeededAnimated(false);
    setStyleVisibleIfNeededAnimated(false);
    layoutContainersAnimated(false);

    const qint64 stored = UDPresetGroupIndex();
    updateStylesButtonWithIndex(stored);
    // The stored group, read again even when it is the default one.
    presetGroupIndex_ = -1;
    // Also writes the index back, reads the presets and signals the group, so a browser bound
    // before the view was built is brought up to date.
    setPresetGroupIndex(stored);

    // A resized panel gives or takes the difference to the outline.
    class Resizes : public QObject {
    public:
        explicit Resizes(QBPresetsAdjustController* owner) : QObject(owner), owner_(owner) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The panel already has its new size when this event arrives. Only its child sections
            // are moved, so the layout does not set off another resize of the panel, and without
            // animation they keep up with a drag.
            if (event->type() == QEvent::Resize) owner_->layoutContainersAnimated(false);
            return QObject::eventFilter(watched, event);
        }
        QBPresetsAdjustController* owner_;
    };
    panel->installEventFilter(new Resizes(this));
}

// Places the controls by the section's current width. At width 290 the reset button starts at 256
// and the create button at 226, with 8 pixels between them; the preview fills 14 to 74 and the
// groups button 84 to 278. The label in that button is 158 wide, which leaves 26 free at its right
// end.
void QBPresetsAdjustController::layoutStylesContents() {
    if (!stylesView_) return;
    const int w = stylesView_->width();
    const int titleMid = kSideTitleRowHeight / 2;
    stylesDisclosureView_->setGeometry(kSideDisclosureX, titleMid - kSideDisclosureSide / 2, kSideDisclosureSide,
                                       kSideDisclosureSide);
    stylesTextField_->setGeometry(kSideTitleX, titleMid - 10, 140, 20);
    resetPresetButton_->setGeometry(w - 12 - kSideSmallButtonSide, titleMid - kSideSmallButtonSide / 2, kSideSmallButtonSide,
                                    kSideSmallButtonSide);
    createPresetButton_->setGeometry(w - 12 - 2 * kSideSmallButtonSide - 8, titleMid - kSideSmallButtonSide / 2,
                                     kSideSmallButtonSide, kSideSmallButtonSide);
    presetPreview_->setGeometry(14, kSideGroupRowTop + (kSideGroupRowHeight - kSidePreviewSide) / 2, kSidePreviewSide * 3 / 2,
                                kSidePreviewSide);
    const int buttonX = 14 + kSidePreviewSide * 3 / 2 + 10;
    groupsButton_->setGeometry(buttonX, kSideGroupRowTop + 8, w - buttonX - 12, kSideGroupRowHeight - 16);
    presetLabel_->setGeometry(10, 0, groupsButton_->width() - 36, groupsButton_->height());
}

QWidget* QBPresetsAdjustController::layersView() const { return layersViewController_; }

double QBPresetsAdjustController::layersRequiredHeight() const {
    return layersViewController_ ? layersViewController_->requiredHeight() : 0.0;
}

// Turns the widgets' real frames back into the upward coordinates of layoutFor. A section at Qt y
// 120 with height 200 in a panel of 800 gives 800 - 120 - 200 = 480. During an animation these are
// the frames of the moment, not the targets.
QBPresetsAdjustController::Layout QBPresetsAdjustController::currentLayout() const {
    Layout layout;
    if (!view_) return layout;
    const double P = view_->height();
    auto toLayout = [P](QWidget* w) {
        if (!w) return QRectF();
        const QRect g = w->geometry();
        return QRectF(g.x(), P - g.y() - g.height(), g.width(), g.height());
    };
    layout.styles = toLayout(stylesView_);
    layout.outline = toLayout(adjustsView_);
    layout.layers = toLayout(layersView());
    layout.histogram = toLayout(histogramController_ ? histogramController_->view() : nullptr);
    return layout;
}

// Turns upward coordinates into Qt's: y 480 with height 200 in a panel of 800 lands at Qt y 120. A
// negative height, from a panel too short for its sections, becomes 0.
void QBPresetsAdjustController::placeSection(QWidget* section, const QRectF& frame, double panelHeight,
                                             bool animated) {
    if (!section) return;
    const QRect target(int(std::lround(frame.x())), int(std::lround(panelHeight - frame.y() - frame.height())),
                       int(std::lround(frame.width())), int(std::lround(std::max(0.0, frame.height()))));
    // A running animation of the section gives way to the new frame.
    for (auto* running : section->findChildren<QPropertyAnimation*>(QStringLiteral("sectionFrame"),
                                                                    Qt::FindDirectChildrenOnly))
        running->stop(), running->deleteLater();
    const int ms = animated ? QBAnimations::duration(kAnimationMs) : 0;
    if (ms <= 0 || section->geometry() == target) {
        section->setGeometry(target);
        return;
    }
    auto* animation = new QPropertyAnimation(section, "geometry", section);
    animation->setObjectName(QStringLiteral("sectionFrame"));
    animation->setDuration(ms);
    // Stopping an earlier animation leaves the section where it had got to, so the new one starts
    // from that spot without a jump.
    animation->setStartValue(section->geometry());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Call this after a change to a section's height or visibility. Before the view exists it does
// nothing, and loadView lays the sections out itself.
void QBPresetsAdjustController::layoutContainersAnimated(bool animated) {
    if (!view_) return;
    const double P = view_->height();
    const double L = layersRequiredHeight();
    const double S = stylesHeight();
    const double H = histogramVisible_ ? histogramController()->requiredHeight() : 0.0;
    // The styles section stands on the panel's foot.
    const Layout layout = layoutFor(P, QRectF(0, 0, view_->width(), 0), L, S, H);
    placeSection(stylesView_, layout.styles, P, animated);
    placeSection(adjustsView_, layout.outline, P, animated);
    placeSection(layersView(), layout.layers, P, animated);
    placeSection(histogramController()->view(), layout.histogram, P, animated);
    // Visibility changes at once even when the frames animate, so a histogram being closed
    // vanishes immediately while the other sections glide.
    histogramController()->view()->setVisible(H > 0);
}

// ---- Styles ----

bool QBPresetsAdjustController::stylesVisible() const {
    return stylesDisclosureView_ && stylesDisclosureView_->expanded();
}

// The arrow holds the open state that stylesVisible() reads, so it is set before the callback and
// the layout run. The setting is not written here, so opening or closing the section from code
// leaves the user's stored choice alone.
void QBPresetsAdjustController::setStylesVisible(bool visible, bool animated) {
    if (!stylesDisclosureView_) return;
    stylesDisclosureView_->setExpanded(visible, animated);
    if (stylesToggleCallback_) stylesToggleCallback_(visible, animated);
    layoutContainersAnimated(animated);
}

void QBPresetsAdjustController::setStyleVisibleIfNeededAnimated(bool animated) {
    setStylesVisible(umbrix::Settings::standard().boolValue(kStylesVisibleKey, true), animated);
}

// A click, unlike setStylesVisible, saves the choice. While the section is disabled the arrow is
// not expandable, so the click is ignored and the stored value stays.
void QBPresetsAdjustController::toggleStyles() {
    if (!stylesDisclosureView_ || !stylesDisclosureView_->expandable()) return;
    setStylesVisible(!stylesVisible(), true);
    umbrix::Settings::standard().set(kStylesVisibleKey, stylesVisible());
}

// Disabling closes the section without touching the setting; enabling reopens it only if the
// stored choice says open. A user who had it open thus finds it open again. Both changes skip the
// animation.
void QBPresetsAdjustController::setStylesEnabled(bool enabled) {
    if (enabled == stylesEnabled_) return;
    const bool stored = umbrix::Settings::standard().boolValue(kStylesVisibleKey, false);
    stylesEnabled_ = enabled;
    if (createPresetButton_) createPresetButton_->setButtonEnabled(enabled);
    if (resetPresetButton_) resetPresetButton_->setButtonEnabled(enabled);
    setStylesVisible(enabled ? stored : false, false);
    if (stylesDisclosureView_) stylesDisclosureView_->setExpandable(enabled);
    if (stylesTextField_)
        stylesTextField_->setStyleSheet(enabled ? QStringLiteral("color: white;")
                                                : QStringLiteral("color: rgba(255, 255, 255, 128);"));
}

// ---- Histogram ----

void QBPresetsAdjustController::setHistogramVisible(bool visible, bool animated) {
    if (visible == histogramVisible_) return;
    histogramVisible_ = visible;
    layoutContainersAnimated(animated);
}

void QBPresetsAdjustController::setHistogramVisibleIfNeededAnimated(bool animated) {
    setHistogramVisible(umbrix::Settings::standard().boolValue(kHistogramVisibleKey, true), animated);
}

bool QBPresetsAdjustController::histogramControlsEnabled() { return histogramController()->histogramEnabled(); }

void QBPresetsAdjustController::setHistogramControlsEnabled(bool enabled) {
    histogramController()->setHistogramEnabled(enabled);
}

void QBPresetsAdjustController::resetHistogram() { histogramController()->resetHistogram(); }

// ---- The selected preset group ----

qint64 QBPresetsAdjustController::UDPresetGroupIndex() {
    const std::int64_t stored = umbrix::Settings::standard().intValue(kPresetGroupIndexKey, 0);
    // A negative or not-found value names no group, so both count as group 0.
    return (stored < 0 || stored == kNotFound) ? 0 : qint64(stored);
}

// presetsRead_ tells an empty group from one not read yet, so an empty list is not fetched again
// on every call.
const std::vector<QBPresetRef>& QBPresetsAdjustController::presets() {
    if (!presetsRead_) updatePresets();
    return presets_;
}

// The inner block closes the ChangeScope before the signal goes out, so slots run after the change
// is complete.
void QBPresetsAdjustController::setPresets(std::vector<QBPresetRef> presets) {
    {
        ChangeScope change(*this, "presets");
        presets_ = std::move(presets);
        presetsRead_ = true;
    }
    Q_EMIT presetsChanged();
}

void QBPresetsAdjustController::updatePresets() {
    ++presetReloads_;
    // loadView sets the index to -1 for a moment; cast to size_t as it is, that would become a
    // huge number, so it counts as 0.
    setPresets(manager_->presetsForGroupIndex(std::size_t(std::max<qint64>(0, presetGroupIndex_))));
}

// The member is set before updatePresets, which reads it. presetsChanged goes out during that
// call, so a bound browser gets the new presets first and the new index after.
void QBPresetsAdjustController::setPresetGroupIndex(qint64 index) {
    // A picker closed with nothing chosen answers not-found: the group stays.
    if (index == presetGroupIndex_ || index < 0 || index == kNotFound) return;
    {
        ChangeScope change(*this, "presetGroupIndex");
        presetGroupIndex_ = index;
        umbrix::Settings::standard().set(kPresetGroupIndexKey, std::int64_t(index));
        updatePresets();
        updateStylesButtonWithIndex(index);
    }
    Q_EMIT presetGroupIndexChanged(index);
}

// The work runs later on the main queue, so presetLabelText() and presetPreviewHasImage() can
// still give the old values right after a group change. The index travels with the posted block,
// and the controller may be gone by the time it runs.
void QBPresetsAdjustController::updateStylesButtonWithIndex(qint64 index) {
    QPointer<QBPresetsAdjustController> self(this);
    umbrix::postToMainQueue([self, index] {
        if (!self || !self->presetLabel_) return;
        const auto i = std::size_t(std::max<qint64>(0, index));
        self->presetLabel_->setText(QBText::localized(QString::fromStdString(self->manager_->nameForPresetGroupIndex(i))));
        QPixmap picture;
        if (auto name = self->manager_->thimbNameForPresetGroupIndex(i))
            picture = QBImageStore::named(QString::fromStdString(*name), self->presetPreview_->devicePixelRatioF());
        self->presetPreview_->setPixmap(picture);
    });
}

QString QBPresetsAdjustController::presetLabelText() const { return presetLabel_ ? presetLabel_->text() : QString(); }

bool QBPresetsAdjustController::presetPreviewHasImage() const {
    return presetPreview_ && !presetPreview_->pixmap().isNull();
}

// ---- Forwarding ----

void QBPresetsAdjustController::setColorTempersatureHidden(bool hidden) {
    // Both calls and isColorTemperatureHidden find the group by this literal name, so the three
    // strings must stay equal.
    if (hidden)
        adjustController()->hideGroupWithName("Color Temperature");
    else
        adjustController()->showGroupWithName("Color Temperature");
}

bool QBPresetsAdjustController::isColorTemperatureHidden() const {
    return adjustController_ && adjustController_->isGroupHidden("Color Temperature");
}

void QBPresetsAdjustController::setSingleViewMode(bool on) { adjustController()->setSingleViewMode(on); }

bool QBPresetsAdjustController::singleViewMode() const { return QBAdjustController::singleViewMode(); }

void QBPresetsAdjustController::setAdjustersEnabled(bool enabled) { adjustController()->setAllGroupsEnabled(enabled); }

bool QBPresetsAdjustController::adjustersEnabled() { return adjustController()->allGroupsEnabled(); }

// The setters for the layers panel create it if needed, so they can be called before the view is
// built; the const getters do not, and answer null or false instead.
void QBPresetsAdjustController::setLayerController(const std::shared_ptr<QBLayerController>& controller) {
    layersViewController()->setLayerController(controller);
}

std::shared_ptr<QBLayerController> QBPresetsAdjustController::layerController() const {
    return layersViewController_ ? layersViewController_->layerController() : nullptr;
}

void QBPresetsAdjustController::setLayerControlsEnabled(bool enabled) {
    layersViewController()->setControlsEnabled(enabled);
}

bool QBPresetsAdjustController::layerControlsEnabled() const {
    return layersViewController_ && layersViewController_->controlsEnabled();
}

void QBPresetsAdjustController::setLayerControlsExpanded(bool expanded, bool animated) {
    layersViewController()->setControlsExpanded(expanded, animated);
}

bool QBPresetsAdjustController::layerControlsExpanded() const {
    return layersViewController_ && layersViewController_->controlsExpanded();
}

// ---- The preset strip ----

void QBPresetsAdjustController::bindPresetBrowser(QBPresetCollectionController* browser) {
    // At most one browser is bound: the old connections go first, and null only unbinds.
    for (const auto& connection : browserConnections_) disconnect(connection);
    browserConnections_.clear();
    if (!browser) return;
    browser->setPresetManager(manager_);
    browser->setPresetGroupIndex(presetGroupIndex_);
    // Uses presets() rather than presets_, since this may be the first read. The connections are
    // made afterwards, so a presetsChanged sent by that read does not hand this browser the list
    // twice.
    browser->setVisiblePresets(presets());
    QPointer<QBPresetCollectionController> target(browser);
    browserConnections_.push_back(connect(this, &QBPresetsAdjustController::presetsChanged, browser, [this, target] {
        if (target) target->setVisiblePresets(presets_);
    }));
    browserConnections_.push_back(
        connect(this, &QBPresetsAdjustController::presetGroupIndexChanged, browser, [target](qint64 index) {
            if (target) target->setPresetGroupIndex(index);
        }));
}

// ---- Actions ----

void QBPresetsAdjustController::addStyle() { adjustController()->addToPresets(); }

void QBPresetsAdjustController::reset() { adjustController()->reset(); }

void QBPresetsAdjustController::showGroups() {
    if (!groupsButton_) return;
    QBPresetGroupSelectionController* picker = presetGroupSelectionController();
    QPointer<QBButton> button = groupsButton_;
    // The button stays down while the popover is open. Two paths release it: the picker's callback
    // when it reports closed, and the popover's callback below, which holds the button by QPointer
    // because the view may be gone by then.
    button->setPushed(true);
    QBPopoverManager::sharedManager().showPopoverView(picker, button, QBPopoverManager::Left, 0, [button] {
        if (button) button->setPushed(false);
    });
    picker->setSelectedIndex(presetGroupIndex_);
}
