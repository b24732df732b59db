/*
 * Joins the tool states and key shortcuts to the main window. A button click, canvas click or key
 * press goes to the state controller, which reads and changes the window through the methods here;
 * they pass the calls on to the canvas, side panel, bars, menu and document. The constructor only
 * builds the helpers, and install() does the wiring, so it must run once the window's buttons,
 * canvas and EXIF bar exist. The installed callbacks hold the state controller weakly and do
 * nothing once it is gone.
 */
#include "app/QBMainWindowStateTargets.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <cmath>

#include "app/QBActionStateController.h"
#include "app/QBActionStateImages.h"
#include "app/QBDocumentController.h"
#include "app/QBKeyShortcuts.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowController.h"
#include "app/QBMainWindowParts.h"
#include "app/QBTopBarView.h"
#include "document/QBDocument.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBProgress.h"
#include "platform/foundation/Localization.h"
#include "platform/services/QBSPluginModeManager.h"
#include "ui/canvas/QBPreviewController.h"
#include "ui/canvas/infobar/QBExifInfoBarController.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/side/QBPresetsAdjustController.h"
#include "ui/panels/strip/QBPresetCollectionController.h"

namespace state_targets {

// Menu items are found by number, so these must match the tags the main menu gives its items. When
// a tag isn't found the lookup returns null and the menu updates below are skipped.
constexpr qint64 kViewMenuTag = 6;
constexpr qint64 kDetailedCompareItemTag = 213;
constexpr qint64 kToggleStylesItemTag = 514000;
// QColor::fromRgbF() takes components from 0 to 1, so the 8-bit level 192 becomes about 0.753.
constexpr double kSwitchButtonWhite = 192.0 / 255.0;

QMenu* viewMenu() {
    QBDocumentController* c = QBDocumentController::shared();
    // Null is the answer at each missing step: no shared document controller, no item with the
    // tag, or an item without a submenu.
    QAction* view = c ? c->mainMenu().itemWithTag(kViewMenuTag) : nullptr;
    return view ? view->menu() : nullptr;
}

QAction* viewItem(qint64 tag) {
    QMenu* menu = viewMenu();
    return menu ? QBMainMenu::itemWithTag(menu, tag) : nullptr;
}

bool isTextEntry(const QObject* o) {
    // qobject_cast also matches subclasses, so a QDoubleSpinBox counts through QAbstractSpinBox,
    // and so does the QLineEdit inside an editable combo box.
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QTextEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o);
}

}  // namespace state_targets

using namespace state_targets;

// The mask and brush commands of a tool bar that has none of its own: the
// values are kept, nothing is drawn.
class QBMainWindowStateTargets::PlainBrushCommands final : public QBBrushCommandsPart {
public:
    // The setters keep their values so that the states read back what they set, even though no
    // real brush is behind them.
    void setEraseMaskEnabled(bool on) override { erase_ = on; }
    bool eraseMaskEnabled() const override { return erase_; }
    void setGradientModeActive(bool active) override { gradient_ = active; }
    bool gradientModeActive() const override { return gradient_; }
    bool showMaskEnabled() const override { return showMask_; }
    void toggleShowMask() override { showMask_ = !showMask_; }
    // With no mask or brush here, the commands from this one to setOptionKeyPressed() have nothing
    // to act on and leave the stored values alone.
    void clearMask() override {}
    void invertMask() override {}
    void fillMask() override {}
    void fillLuminance() override {}
    void increaseRadius() override {}
    void decreaseRadius() override {}
    void increaseSoftness() override {}
    void decreaseSoftness() override {}
    void hideAllPopups() override {}
    void setOptionKeyPressed(bool) override {}
    void setOpacity(int opacity) override { opacity_ = opacity; }
    int opacity() const override { return opacity_; }

private:
    bool erase_ = false, gradient_ = false, showMask_ = false;
    int opacity_ = 100;
};

// Both helpers receive a reference to this object while it is still being built, so their
// constructors must not call back into it. shortcuts_ is made from *states_, which means states_
// has to be declared before it in the class.
QBMainWindowStateTargets::QBMainWindowStateTargets(QBMainWindowController* window)
    : window_(window),
      states_(std::make_shared<QBActionStateController>(*this)),
      shortcuts_(std::make_unique<QBKeyShortcuts>(*states_, *this)),
      plainBrush_(std::make_unique<PlainBrushCommands>()) {
    QBActionStateImages::registerImages();
}

QBMainWindowStateTargets::~QBMainWindowStateTargets() {
    // The application object may already be gone at shutdown, hence the qApp test; the filter
    // exists only if install() ran.
    if (installed_ && qApp) qApp->removeEventFilter(this);
    // The button is a child of the EXIF bar, which can live on after this object, so it is deleted
    // here. If the pointer is already null, delete does nothing.
    delete switchButton_.data();
}

void QBMainWindowStateTargets::install() {
    // Later calls do nothing, so the buttons are wired and the filter installed just once. The
    // flag also tells the destructor whether there is a filter to remove.
    if (installed_) return;
    installed_ = true;
    const std::weak_ptr<QBActionStateController> weak = states_;
    // The lambdas passed below capture nothing, so they convert to plain function pointers. Each
    // button action keeps its own copy of the weak pointer; a button the window doesn't have is
    // skipped, and a click after the states are gone is ignored.
    const auto wire = [&weak](QBAbstractButton* b, void (*act)(QBActionStateController&, QBAbstractButton*)) {
        if (b)
            b->setAction([weak, act](QBAbstractButton* sender) {
                if (const auto s = weak.lock()) act(*s, sender);
            });
    };
    wire(button(Button::Move), [](QBActionStateController& s, QBAbstractButton* b) { s.onMoveButton(b); });
    wire(button(Button::Draw), [](QBActionStateController& s, QBAbstractButton* b) { s.onDrawButton(b); });
    wire(button(Button::Erase), [](QBActionStateController& s, QBAbstractButton* b) { s.onEraseButton(b); });
    wire(button(Button::Gradient), [](QBActionStateController& s, QBAbstractButton* b) { s.onGradientButton(b); });
    wire(button(Button::Crop), [](QBActionStateController& s, QBAbstractButton*) { s.onCropButton(true); });
    wire(button(Button::QuickCompare), [](QBActionStateController& s, QBAbstractButton*) { s.toggleQuickCompare(); });
    wire(button(Button::DetailedCompare),
         [](QBActionStateController& s, QBAbstractButton* b) { s.toggleDetailedCompareFromButton(b); });
    wire(button(Button::ZoomPreview), [](QBActionStateController& s, QBAbstractButton* b) { s.onZoomPreviewButton(b); });
    wire(button(Button::Undo), [](QBActionStateController& s, QBAbstractButton*) { s.doUndo(); });
    wire(button(Button::Redo), [](QBActionStateController& s, QBAbstractButton*) { s.doRedo(); });

    // The canvas's clicks answer a pending centre pick.
    window_->previewController()->actionClickCallback = [weak](const std::shared_ptr<void>&, umbrix::Point p) {
        // Every click the canvas reports is passed on; the states decide whether a pick is waiting
        // for it.
        if (const auto s = weak.lock()) s->centerPicked(p.x, p.y);
    };
    // The switch button lives on the EXIF bar now.
    if (window_->switchButton_) window_->switchButton_->hide();
    configureSwitchButton();
    configureTopBar();
    updateKeyEquivalentForToggleStylesMenuItem();
    QBAppContext::setMainWindow(states_);
    // Keys that reach the window, and Tab before focus navigation.
    qApp->installEventFilter(this);
}

void QBMainWindowStateTargets::configureTopBar() {
    if (QBTopBarView* bar = window_->topBarView()) bar->setPatternImageName(QStringLiteral("top_bar_bottom"));
}

void QBMainWindowStateTargets::configureSwitchButton() {
    if (switchButton_) return;
    QWidget* bar = window_->exifInfoBarController()->view();
    auto* b = new QBButton(bar);
    b->setObjectName(QStringLiteral("compareSwitchButton"));
    b->setBehavior(QBAbstractButton::Momentary);
    b->setTitle(QString::fromStdString(umbrix::localized("view")));
    b->setFontColor(QColor::fromRgbF(kSwitchButtonWhite, kSwitchButtonWhite, kSwitchButtonWhite, 1.0));
    b->setSelectedFontColor(QColor(255, 255, 255));
    // The name is remembered so that setSwitchButton() can tell whether a different picture is
    // wanted.
    switchPictogram_ = QStringLiteral("vert_comp");
    b->setPictogram(QBImageStore::named(switchPictogram_, b->devicePixelRatioF()));
    b->setProperty("pictogramName", switchPictogram_);
    b->setTextOffset(QPointF(3, 2));
    const std::weak_ptr<QBActionStateController> weak = states_;
    b->setAction([weak](QBAbstractButton*) {
        if (const auto s = weak.lock()) s->switchCompare();
    });
    // The size has to be set before the move, because centring uses the button's width and height.
    b->resize(b->sizeHint());
    // floor keeps the button on whole pixels: a bar 301 wide and a button 80 wide leave 221, half
    // is 110.5, and x becomes 110. eventFilter() repeats this sum when the bar is resized.
    b->move(int(std::floor((bar->width() - b->width()) * 0.5)), int(std::floor((bar->height() - b->height()) * 0.5)));
    b->hide();
    // Assigned before the update below, since setSwitchButton() returns at once while
    // switchButton_ is null.
    switchButton_ = b;
    states_->updateSwitchButton();
}

void QBMainWindowStateTargets::updateKeyEquivalentForToggleStylesMenuItem() {
    QAction* item = viewItem(kToggleStylesItemTag);
    if (!item) return;
    // The key shows beside the title; no shortcut is set, so the press never
    // fires the item and only the release toggles the styles.
    QString title = item->text();
    // A menu shows the text after a tab in its shortcut column. Cutting at the first tab keeps
    // repeated calls from piling up: "Styles\tTab" is cut to "Styles" and becomes "Styles\tTab"
    // again.
    const qsizetype tab = title.indexOf(QLatin1Char('\t'));
    if (tab >= 0) title.truncate(tab);
    item->setText(title + QStringLiteral("\tTab"));
    item->setShortcut(QKeySequence());
}

void QBMainWindowStateTargets::applyingCropDidStart() {
    QWidget* w = window_->window();
    if (!w) return;
    // An override message, when set, replaces the localized default; it isn't cleared here, so it
    // also applies to the next crop.
    const std::string title = overriddenProgressMessage_.isEmpty() ? umbrix::localized("Cropping...")
                                                                   : overriddenProgressMessage_.toStdString();
    QBProgress::beginProgressForWindow(w, title);
}

void QBMainWindowStateTargets::applyingCropDidFinish() {
    // Ends the progress that applyingCropDidStart() began, so the two must be called in pairs for
    // the same window.
    if (QWidget* w = window_->window()) QBProgress::endProgressForWindow(w);
    if (states_->actionState() == QBActionStateController::kGradient) window_->canvas()->resetGradientView();
}

// Installed on the application, this sees the events of every object in it, so anything not meant
// for it must leave quickly with false. True is returned only for a key the shortcuts have
// handled.
bool QBMainWindowStateTargets::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize) {
        // The switch button stays centred on the EXIF bar.
        if (switchButton_ && watched == switchButton_->parentWidget()) {
            // The filter returns false afterwards, so the bar and other filters still get the
            // resize.
            QWidget* bar = switchButton_->parentWidget();
            switchButton_->move(int(std::floor((bar->width() - switchButton_->width()) * 0.5)),
                                int(std::floor((bar->height() - switchButton_->height()) * 0.5)));
        }
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // The window showing the content: in the extension build the host's.
    QWidget* w = window_->contentView() ? window_->contentView()->window() : window_->window();
    // Qt delivers a key first to the native QWindow object and then to the widgets. Skipping
    // objects that aren't widgets keeps one press from being handled twice and makes the cast to
    // QWidget below valid.
    if (!w || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key the focused widget doesn't accept is passed up through its parents, so it arrives with
    // the window as target only when nobody below wanted it. A letter typed into a text field
    // stops there and never triggers a shortcut.
    bool reached = watched == w;
    // Without this case QWidget would use Tab to move the focus and the window would not get it.
    // Shift+Tab arrives as Key_Backtab, so backward navigation is left alone.
    if (!reached && key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
        // Tab is the window's before any view moves the focus with it
        // (text fields keep it).
        const auto* target = static_cast<QWidget*>(watched);
        reached = target->window() == w && !isTextEntry(target);
    }
    // Both presses and releases get here. When the shortcuts don't want the key it continues on
    // its normal way.
    if (!reached || !shortcuts_->handleKeyEvent(key)) return false;
    // Qt stops passing a key to the parent widgets only when it is both filtered and accepted, so
    // both steps are needed.
    key->accept();
    return true;
}

// ---- The canvas ----

signed char QBMainWindowStateTargets::canvasActionState() const { return window_->previewController()->actionState(); }
// The calls of this section go straight to the preview controller or the canvas without a null
// check, so the window must have both before the states use them.
void QBMainWindowStateTargets::setCanvasActionState(signed char state) {
    window_->previewController()->setActionState(state);
}
bool QBMainWindowStateTargets::isMoveModeEnabled() const { return window_->previewController()->isMoveModeEnabled(); }
void QBMainWindowStateTargets::setQuickPreviewEnabled(bool on) { window_->previewController()->setQuickPreviewEnabled(on); }
void QBMainWindowStateTargets::setGrayscalePreviewImage(bool on) {
    window_->previewController()->setGrayscalePreviewImage(on);
}
signed char QBMainWindowStateTargets::compareMode() const { return window_->previewController()->mode(); }
signed char QBMainWindowStateTargets::lastCompareMode() const { return window_->previewController()->lastCompareMode(); }
void QBMainWindowStateTargets::setCompareMode(signed char mode) { window_->previewController()->setMode(mode); }
bool QBMainWindowStateTargets::isZoomPreviewVisible() const { return window_->previewController()->zoomPreviewVisible(); }
void QBMainWindowStateTargets::toggleZoomPreviewEnabled(bool enabled) {
    window_->previewController()->toggleZoomPreviewEnabled(enabled);
}
// The 0 inside the context carries no meaning: the click callback set in install() drops the
// context and forwards only the point.
void QBMainWindowStateTargets::setCenterPickArmed(bool armed) {
    // Armed with a context of its own; the answer goes to the pending pick.
    window_->previewController()->pickCenter(armed ? std::make_shared<int>(0) : nullptr);
}
bool QBMainWindowStateTargets::isModifyingImageView() const {
    return window_->previewController()->isModifyingImageView();
}
void QBMainWindowStateTargets::setCanvasCropDescription(const QBCropDescription& description) {
    window_->canvas()->setCropDescription(description);
}
void QBMainWindowStateTargets::resetGradientView() { window_->canvas()->resetGradientView(); }

// ---- The side panel and the strip ----

bool QBMainWindowStateTargets::layerControlsExpanded() const {
    return window_->presetsAdjustController()->layerControlsExpanded();
}
void QBMainWindowStateTargets::setLayerControlsExpanded(bool expanded) {
    window_->presetsAdjustController()->setLayerControlsExpanded(expanded, false);
}
bool QBMainWindowStateTargets::adjustersEnabled() const {
    QBPresetsAdjustController* panel = window_->presetsAdjustController();
    // The states treat adjusters and styles as one switch that is on only when both are. With
    // adjusters on and styles off this reads false, and setAdjustersEnabled(true) then turns on
    // both.
    return panel->adjustersEnabled() && panel->stylesEnabled();
}
void QBMainWindowStateTargets::setAdjustersEnabled(bool enabled) {
    QBPresetsAdjustController* panel = window_->presetsAdjustController();
    panel->setAdjustersEnabled(enabled);
    panel->setStylesEnabled(enabled);
}
bool QBMainWindowStateTargets::layerControlsEnabled() const {
    return window_->presetsAdjustController()->layerControlsEnabled();
}
void QBMainWindowStateTargets::setLayerControlsEnabled(bool enabled) {
    window_->presetsAdjustController()->setLayerControlsEnabled(enabled);
}
bool QBMainWindowStateTargets::histogramControlsEnabled() const {
    return window_->presetsAdjustController()->histogramControlsEnabled();
}
void QBMainWindowStateTargets::setHistogramControlsEnabled(bool enabled) {
    window_->presetsAdjustController()->setHistogramControlsEnabled(enabled);
}
bool QBMainWindowStateTargets::stylesVisible() const { return window_->presetsAdjustController()->stylesVisible(); }
void QBMainWindowStateTargets::toggleStyles() { window_->presetsAdjustController()->toggleStyles(); }
void QBMainWindowStateTargets::movePresetStrip(int keyCode) {
    window_->presetCollectionController()->moveToDirection(keyCode);
}

// ---- The bars ----

bool QBMainWindowStateTargets::isExifViewVisible() const {
    // isHidden() asks about the view itself, while isVisible() would also be false whenever the
    // window around it isn't shown.
    return !window_->exifInfoBarController()->view()->isHidden();
}
void QBMainWindowStateTargets::setExifViewVisible(bool visible) {
    window_->exifInfoBarController()->view()->setVisible(visible);
}
void QBMainWindowStateTargets::setExifShowZoom(bool show) { window_->exifInfoBarController()->setShowZoom(show); }
bool QBMainWindowStateTargets::isBrushViewVisible() const {
    QWidget* v = window_->brushControlController()->view();
    // A bar without a view counts as not visible, and setBrushViewVisible() ignores it.
    return v && !v->isHidden();
}
void QBMainWindowStateTargets::setBrushViewVisible(bool visible) {
    QWidget* v = window_->brushControlController()->view();
    if (!v) return;
    v->setVisible(visible);
    // setFocus() works whatever the focus policy is, so the test keeps a bar that refuses focus
    // from taking the keys away from the current widget.
    if (visible && v->focusPolicy() != Qt::NoFocus) v->setFocus(Qt::OtherFocusReason);
}
bool QBMainWindowStateTargets::isCropBarVisible() const {
    QWidget* v = window_->cropBarController()->view();
    return v && !v->isHidden();
}
void QBMainWindowStateTargets::setCropBarVisible(bool visible) {
    if (QWidget* v = window_->cropBarController()->view()) v->setVisible(visible);
}
void QBMainWindowStateTargets::setCropBarCropDescription(const QBCropDescription& description) {
    window_->cropBarController()->setCropDescription(description);
}
QBBrushCommandsPart* QBMainWindowStateTargets::brushCommands() {
    // The bar and command interfaces are unrelated, so only a dynamic_cast can show whether this
    // bar implements both, as the canvas's own does. The result is never null, but it belongs to
    // the bar or to this object and must not be deleted or kept beyond them.
    if (auto* commands = dynamic_cast<QBBrushCommandsPart*>(window_->brushControlController())) return commands;
    return plainBrush_.get();
}
void QBMainWindowStateTargets::hideBrushContextController() { window_->hideBrushContextController(); }

void QBMainWindowStateTargets::setSwitchButton(bool shown, const QString& pictogram) {
    if (!switchButton_) return;
    // The picture is loaded again only when the name changes, so frequent updates that merely show
    // or hide the button stay cheap. The remembered name and the pictogramName property must
    // change together with the picture.
    if (pictogram != switchPictogram_) {
        switchPictogram_ = pictogram;
        switchButton_->setPictogram(QBImageStore::named(pictogram, switchButton_->devicePixelRatioF()));
        switchButton_->setProperty("pictogramName", pictogram);
    }
    switchButton_->setVisible(shown);
    // Raised each time it is shown, so other children of the EXIF bar don't cover it.
    if (shown) switchButton_->raise();
}

// ---- The top bar ----

QBAbstractButton* QBMainWindowStateTargets::button(Button which) {
    QBMainWindowController& w = *window_;
    // With no default label, a compiler can warn when a new Button value has no case here. A
    // returned pointer may be null, which wire() in install() allows for.
    switch (which) {
    case Button::Move: return w.moveButton_;
    case Button::Draw: return w.drawButton_;
    case Button::Erase: return w.eraseButton_;
    case Button::Gradient: return w.gradientButton_;
    case Button::Crop: return w.cropButton_;
    case Button::QuickCompare: return w.quickCompareButton_;
    case Button::DetailedCompare: return w.detailedCompareButton_;
    case Button::ZoomPreview: return w.zoomPreviewButton_;
    case Button::Undo: return w.undoButton_;
    case Button::Redo: return w.redoButton_;
    // Of the buttons listed here, Share is the one install() gives no action.
    case Button::Share: return w.shareButton_;
    }
    return nullptr;
}

QWidget* QBMainWindowStateTargets::applyCancelContainer() { return window_->applyCancelContainer(); }
QWidget* QBMainWindowStateTargets::previewControlButtonContainer() { return window_->previewControlButtonContainer(); }

void QBMainWindowStateTargets::setDetailedCompareMenuChecked(bool on) {
    if (QAction* item = viewItem(kDetailedCompareItemTag)) {
        // Only a checkable action can be checked, so this comes first. setChecked() doesn't emit
        // triggered(), so updating the mark doesn't count as choosing the menu item.
        item->setCheckable(true);
        item->setChecked(on);
    }
}

// ---- The document ----

umbrix::UndoManager* QBMainWindowStateTargets::undoManager() {
    const auto d = window_->document();
    QBDocumentController* c = QBDocumentController::shared();
    // Undo managers are kept per document by the shared document controller, so the result is null
    // when either the document or that controller is missing.
    return d && c ? c->undoManagerOf(d.get()) : nullptr;
}
std::shared_ptr<QBLayerController> QBMainWindowStateTargets::layerController() { return window_->layerController(); }
std::shared_ptr<QBMask> QBMainWindowStateTargets::activeMask() {
    // The layer comes from the coordinator's global active layer, not from the window's layer
    // controller. With no active layer there is no mask, and null is returned.
    const QBLayerRef layer = QBLayerCoordinator::activeLayer();
    return layer ? layer->mask() : nullptr;
}
// Host mode is asked of the plugin manager, while isExtensionBuild() asks the top bar, so the two
// answers come from separate sources and shouldn't be swapped for one another.
bool QBMainWindowStateTargets::isHostMode() const { return QBSPluginModeManager::sharedManager().isPluginMode(); }
bool QBMainWindowStateTargets::isExtensionBuild() const { return QBTopBarView::extensionBuild(); }
