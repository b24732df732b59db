/*
 * Builds a row of two buttons that set an [x, y] centre parameter, either from a click on the
 * canvas or back to the middle. placeCenter hands the main window a callback and the answer comes
 * later, so what the callback and the two observers capture must cope with the row being gone or
 * showing another item. Changes of the item, the row or the overlay all end in validateUI, which
 * works out the state of both buttons afresh. Observer calls are passed through
 * deliverOnMainThread before they touch any widget.
 */
#include "ui/panels/cells/QBVignetteControlCell.h"

#include <QPointer>

#include "effects/model/QBCustomCellParameter.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBText.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/app/QBMainWindowServices.h"

namespace {

constexpr int kCentreButtonTop = 6;
constexpr int kCentreButtonHeight = 22;
constexpr int kCentrePlaceX = 18;
constexpr int kCentrePlaceWidth = 124;
constexpr int kCentreResetX = 147;
constexpr int kCentreResetWidth = 124;

// Gives both buttons the same look; geometry, behavior and action are left to the caller. The
// title passed in is the key to be localized.
QBButton* makeCentreButton(const QString& title, QWidget* parent) {
    auto* button = new QBButton(parent);
    button->setNormalStateThreeImageName(QStringLiteral("button"));
    button->setTitle(QBText::localized(title));
    button->setFontColor(QBColors::white(194));
    button->setSelectedFontColor(QBColors::orange());
    return button;
}

// Shared by all rows and read only in the constructor, so setting it later does not alter rows
// that already exist.
bool gVignetteInExtensionBuild = false;

umbrix::archive::Object centreNumber(double v) { return umbrix::archive::Object::number(umbrix::archive::Number(v)); }

}  // namespace

QBVignetteControlCell::QBVignetteControlCell(QWidget* parent) : QBCellView(parent) {
    resize(kCellWidth, kCellHeight);
    placeCenterButton_ = makeCentreButton(QStringLiteral("Place center"), this);
    placeCenterButton_->setGeometry(kCentrePlaceX, kCentreButtonTop, kCentrePlaceWidth, kCentreButtonHeight);
    placeCenterButton_->setBehavior(QBAbstractButton::Toggle);
    placeCenterButton_->setAction([this](QBAbstractButton* sender) { placeCenter(sender); });
    resetButton_ = makeCentreButton(QStringLiteral("Reset"), this);
    resetButton_->setGeometry(kCentreResetX, kCentreButtonTop, kCentreResetWidth, kCentreButtonHeight);
    resetButton_->setBehavior(QBAbstractButton::Momentary);
    resetButton_->setAction([this](QBAbstractButton* sender) { reset(sender); });

    // A row rebuilt while a pick is pending keeps showing it (not in the extension build).
    if (const auto window = QBAppContext::mainWindow(); !gVignetteInExtensionBuild && window && window->hasCenterPickCallback())
        placeCenterButton_->setPushed(true);
    // The notification is captured by value and the row through a QPointer, because the delivery
    // may run after the sender's call has returned or the row has been destroyed.
    QPointer<QBVignetteControlCell> self(this);
    overlayToken_ = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBOverlayChangedNotification, nullptr, [self](const umbrix::Notification& n) {
            deliverOnMainThread([self, n] {
                if (self) self->validateButton(n);
            });
        });
    connect(this, &QBCellView::enabledChanged, this, &QBVignetteControlCell::validateUI);
    // No item is set yet, so this leaves both buttons disabled until setItem runs.
    validateUI();
}

void QBVignetteControlCell::setExtensionBuild(bool on) { gVignetteInExtensionBuild = on; }

QBVignetteControlCell::~QBVignetteControlCell() {
    overlayToken_.reset();
    itemEnabledToken_.reset();
}

std::shared_ptr<QBCustomCellParameter> QBVignetteControlCell::centreParameter() const {
    return std::dynamic_pointer_cast<QBCustomCellParameter>(itemParameter());
}

void QBVignetteControlCell::setItem(QBCellItem item) {
    // Setting the same item again keeps the running observation and its generation.
    if (item == this->item()) return;
    itemEnabledToken_.reset();
    // Deliveries still queued for the previous item carry the old number and are dropped by the
    // comparison in the observer below. Resetting the token alone would not stop those already
    // queued.
    ++itemGeneration_;
    QBCellView::setItem(std::move(item));
    if (const auto p = itemParameter()) {
        QPointer<QBVignetteControlCell> self(this);
        const std::uint64_t generation = itemGeneration_;
        itemEnabledToken_ =
            p->observe("enabled", [self, generation](std::string_view, umbrix::PropertyNotifier::Phase phase) {
                // Only the phase after the change counts, since validateUI reads the enabled state
                // back from the parameter.
                if (phase != umbrix::PropertyNotifier::Phase::Did) return;
                deliverOnMainThread([self, generation] {
                    if (self && self->itemGeneration_ == generation) self->validateUI();
                });
            });
    }
    validateUI();
}

void QBVignetteControlCell::placeCenter(QBAbstractButton* sender) {
    if (!sender) return;
    const auto window = QBAppContext::mainWindow();
    if (!sender->isPushed()) {
        // Toggled off: the pending pick ends without an answer.
        if (window) window->pickCenterWithCallback(nullptr);
        return;
    }
    const auto item = centreParameter();
    // With no window to ask or no parameter to write, no answer would ever let the toggle up, so
    // it is released here.
    if (!window || !item) {
        sender->setPushed(false);
        return;
    }
    QPointer<QBAbstractButton> button(sender);
    // The callback owns the parameter but only watches the button. The answer therefore goes to
    // the parameter the pick was started for, even if the row shows another item by then.
    window->pickCenterWithCallback([item, button](double x, double y) {
        // NaN fails both comparisons.
        if (x >= 0 && y >= 0) item->updateValues(QBValueList{centreNumber(x), centreNumber(y)}, true);
        if (button) button->setPushed(false);
    });
}

void QBVignetteControlCell::reset(QBAbstractButton*) {
    // The centre is relative to the image, so 0.5 and 0.5 is the middle at any image size.
    if (const auto item = centreParameter()) item->updateValues(QBValueList{centreNumber(0.5), centreNumber(0.5)}, true);
    placeCenterButton_->setPushed(false);
}

void QBVignetteControlCell::validateButton(const umbrix::Notification& notification) {
    // Only the main window this row works with is read; any other sender
    // is an unknown object.
    const auto window = QBAppContext::mainWindow();
    // The inner cast comes first because a base class part can lie at another address than the
    // whole object; compared as plain void pointers, the two would then differ.
    if (!window || notification.sender != static_cast<const void*>(static_cast<const QBMainWindowServices*>(window.get())))
        return;
    overlayActive_ = window->isOverlayActive();
    validateUI();
}

void QBVignetteControlCell::validateUI() {
    const auto p = itemParameter();
    // Any one condition turns off both buttons; a row without an item fails at the first.
    const bool on = p && p->enabled() && enabled() && !overlayActive_;
    placeCenterButton_->setButtonEnabled(on);
    resetButton_->setButtonEnabled(on);
}
