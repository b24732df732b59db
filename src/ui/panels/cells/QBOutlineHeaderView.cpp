/*
 * The header's state lives in its parts: the disclosure view holds the expansion, and the checkbox
 * button holds both the checked and the enabled state. setItem binds the expansion to the group
 * and watches the group's parameters, whose changes recolour the title. The colour is worked out
 * afresh from editing, pointer, changes and check whenever updateTextColor runs. A press on the
 * title area turns the arrow and sends the left action, the checkbox sends the right action, and
 * the reset button performs its own.
 */
#include "ui/panels/cells/QBOutlineHeaderView.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <cmath>

#include "effects/model/QBGroup.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/views/QBStretchImageView.h"

namespace {
const QString kExpanded = QStringLiteral("expanded");
const QString kChecked = QStringLiteral("checked");
constexpr int kResetFadeMs = 250;
}  // namespace

// ---- Pure rules ----

QBOutlineHeaderView::TitleTone QBOutlineHeaderView::titleTone(bool editing, bool pointerInside, bool hasChanges,
                                                              bool checked) {
    // The order of the tests is the order of priority. An unchecked group with changes gets
    // Changes, not Inactive, and the pointer matters only when the title is not being edited.
    if (editing) return TitleTone::Editing;
    if (pointerInside) return hasChanges ? TitleTone::ChangesMouseOver : TitleTone::MouseOver;
    if (hasChanges) return TitleTone::Changes;
    return checked ? TitleTone::Default : TitleTone::Inactive;
}

QBOutlineHeaderView::Layout QBOutlineHeaderView::layoutFor(double width, double height, bool withIcon) {
    Layout l;
    // Centres a part of height h and rounds down to a whole number: in a row 24 high the arrow of
    // 9 gets floor(7.5) = 7 and the title of 18 gets 3.
    const auto middle = [height](double h) { return std::floor((height - h) / 2); };
    l.arrow = umbrix::Rect(8, middle(9), 9, 9);
    double titleX = 22;
    if (withIcon) {
        l.icon = umbrix::Rect(22, middle(14), 14, 14);
        titleX = 40;
    }
    l.checkbox = umbrix::Rect(width - 24, middle(14), 14, 14);
    l.reset = umbrix::Rect(width - 44, middle(12), 12, 12);
    // The title ends 50 before the right edge, 6 short of the reset button. At width 290 it runs
    // from 22 to 240, or from 40 with an icon. Below a width of 72, or 90 with an icon, the
    // maximum stops it from going negative.
    l.title = umbrix::Rect(titleX, middle(18), std::max(0.0, width - 50 - titleX), 18);
    return l;
}

umbrix::Rect QBOutlineHeaderView::titleHitRect(const umbrix::Rect& f) {
    // Stretches the title's rectangle back to the origin, so the arrow and icon to its left belong
    // to the press area too. A title at x 22 to 240 and y 3 to 21 gives 0 to 240 by 0 to 21.
    return umbrix::Rect(0, 0, f.maxX(), f.maxY());
}

// ---- Construction ----

QBOutlineHeaderView::QBOutlineHeaderView(QWidget* parent) : QBCellView(parent) {
    resize(int(kDesignWidth), int(kDesignHeight));
    setMouseTracking(false);

    // The strip behind everything: its top and bottom lines keep their
    // thickness at any row height.
    imageView_ = new QBStretchImageView(this);
    // Presses on the strip and the arrow pass through to the header, where mousePressEvent decides
    // what they mean.
    imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageView_->setImageName(QStringLiteral("header"));
    imageView_->setCapInsets(0, 0, 1, 1);

    disclosureView_ = new QBOutlineDisclosureView(this);
    disclosureView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    disclosureView_->setImageName(QStringLiteral("arrow_group"));

    auto* field = new QLineEdit(this);
    field->setFrame(false);
    field->setFont(QBFonts::roboto(13));
    field->setTextMargins(0, 0, 0, 0);
    field->setContentsMargins(0, 0, 0, 0);
    auto* shadow = new QGraphicsDropShadowEffect(field);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.75));
    shadow->setOffset(QBCoordinates::offsetToWidget({1, 1}));
    shadow->setBlurRadius(0);
    field->setGraphicsEffect(shadow);
    // Must come before layoutParts and updateTextColor, which reach the field through textField().
    setTextField(field);

    stateButton_ = new QBButton(this);
    stateButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("checkbox"), 2.0));
    stateButton_->setPushedStateImage(QBImageStore::named(QStringLiteral("checkbox_on"), 2.0));
    stateButton_->setBehavior(QBAbstractButton::Toggle);
    stateButton_->setPushed(true);
    stateButton_->setAction([this](QBAbstractButton*) { stateChanged(); });
    // Opacity hides the checkbox without hiding the widget, so its geometry and visible flag stay
    // untouched.
    stateAlpha_ = new QGraphicsOpacityEffect(stateButton_);
    stateAlpha_->setOpacity(1.0);
    stateButton_->setGraphicsEffect(stateAlpha_);

    resetButton_ = new QBButton(this);
    resetButton_->setNormalStateImage(QBImageStore::named(QStringLiteral("reset_group"), 2.0));
    resetButton_->setBehavior(QBAbstractButton::Momentary);
    resetButton_->setAction([this](QBAbstractButton*) { onReset(); });
    resetFade_ = new QGraphicsOpacityEffect(resetButton_);
    resetFade_->setOpacity(1.0);
    resetButton_->setGraphicsEffect(resetFade_);
    resetFadeIn_ = new QPropertyAnimation(resetFade_, "opacity", this);
    // A freshly made header shows its reset button.
    resetButton_->setVisible(!resetButtonShouldBeHidden_);

    setEditing(false);
    layoutParts();
    updateTextColor();
}

QBOutlineHeaderView::~QBOutlineHeaderView() {
    removeGroupChangesObservers();
    unbind(kExpanded);
}

void QBOutlineHeaderView::layoutParts() {
    const double w = width(), h = height();
    // The conversion to widget coordinates uses the row's height, so the parts must be placed
    // again after a resize.
    const Layout l = layoutFor(w, h, hasIcon());
    imageView_->setGeometry(rect());
    disclosureView_->setGeometry(QBCoordinates::toWidgetRect(l.arrow, h));
    textField()->setGeometry(QBCoordinates::toWidgetRect(l.title, h));
    stateButton_->setGeometry(QBCoordinates::toWidgetRect(l.checkbox, h));
    resetButton_->setGeometry(QBCoordinates::toWidgetRect(l.reset, h));
}

// ---- Item and bindings ----

void QBOutlineHeaderView::setItem(QBCellItem item) {
    removeGroupChangesObservers();
    // The old binding must go while itemGroup() still returns the old group; after the base call
    // it returns the new one. An item without a group gets neither binding nor observers.
    if (itemGroup()) unbind(kExpanded);
    QBCellView::setItem(std::move(item));
    if (auto group = itemGroup()) bind(kExpanded, group, "expanded", &QBGroup::expanded);
    addGroupChangesObservers();
    updateTextColor();
}

void QBOutlineHeaderView::setBoundValue(const QString& binding, bool value) {
    // Goes through setChecked, so a bound value is ignored while the header is disabled.
    if (binding == kChecked)
        setChecked(value);
    else if (binding == kExpanded)
        setExpanded(value);
    else
        QBCellView::setBoundValue(binding, value);
}

void QBOutlineHeaderView::addGroupChangesObservers() {
    auto group = itemGroup();
    if (!group) return;
    // No generation count is needed here: an update left over from an earlier group only recolours
    // the title from the present state.
    QPointer<QBOutlineHeaderView> self(this);
    for (const auto& parameter : group->parameters()) {
        valueObservers_.push_back(
            parameter->observe("value", [self](std::string_view, umbrix::PropertyNotifier::Phase phase) {
                if (phase != umbrix::PropertyNotifier::Phase::Did) return;
                deliverOnMainThread([self] {
                    if (self) self->updateTextColor();
                });
            }));
    }
}

void QBOutlineHeaderView::removeGroupChangesObservers() { valueObservers_.clear(); }

// ---- State ----

bool QBOutlineHeaderView::expanded() const { return disclosureView_->expanded(); }

// Bound changes move the arrow without animation. After a press the arrow is already turning, and
// a bound value with the same end lets that turn finish.
void QBOutlineHeaderView::setExpanded(bool expanded) { disclosureView_->setExpanded(expanded, false); }

bool QBOutlineHeaderView::checked() const { return stateButton_->isPushed(); }

void QBOutlineHeaderView::setChecked(bool checked) {
    // A disabled header keeps its check mark as it was.
    if (!enabled()) return;
    stateButton_->setPushed(checked);
}

bool QBOutlineHeaderView::enabled() const { return stateButton_->buttonEnabled(); }

void QBOutlineHeaderView::setEnabled(bool enabled) {
    if (enabled != stateButton_->buttonEnabled()) {
        stateButton_->setButtonEnabled(enabled);
        disclosureView_->setExpandable(enabled);
        // While this flag is true, setResetButtonHidden returns at once.
        resetButtonShouldBeHidden_ = !enabled;
        resetButton_->setButtonEnabled(enabled);
    }
    // Sent even when the value did not change, so listeners must cope with repeats.
    Q_EMIT enabledChanged();
}

// The exact comparison works because only 1.0 and 0.0 are ever written to this effect.
bool QBOutlineHeaderView::showsRightItem() const { return stateAlpha_->opacity() == 1.0; }

void QBOutlineHeaderView::setShowsRightItem(bool shows) { stateAlpha_->setOpacity(shows ? 1.0 : 0.0); }

void QBOutlineHeaderView::setTitle(const QString& title) { textField()->setText(title.isNull() ? QString() : title); }

QString QBOutlineHeaderView::title() const { return textField()->text(); }

void QBOutlineHeaderView::setResetButtonHidden(bool hidden) {
    // Hiding is immediate and showing fades in, but neither happens while the button is held
    // hidden.
    if (resetButtonShouldBeHidden_) return;
    if (hidden) {
        resetFadeIn_->stop();
        resetButton_->setVisible(false);
        return;
    }
    // A button that is fully shown is left alone, while one still fading in starts again from 0.
    if (resetButton_->isVisible() && resetFadeIn_->state() != QAbstractAnimation::Running) return;
    const int duration = QBAnimations::duration(kResetFadeMs);
    resetButton_->setVisible(true);
    if (duration > 0) {
        resetFadeIn_->stop();
        resetFadeIn_->setStartValue(0.0);
        resetFadeIn_->setEndValue(1.0);
        resetFadeIn_->setDuration(duration);
        resetFadeIn_->start();
    } else {
        // A fade stopped by hiding can leave a partial opacity behind, so it is set to full here.
        resetFade_->setOpacity(1.0);
    }
}

void QBOutlineHeaderView::setResetButtonShouldBeHidden(bool hidden) {
    if (hidden == resetButtonShouldBeHidden_) return;
    resetButtonShouldBeHidden_ = hidden;
    resetButton_->setVisible(!hidden);
}

// ---- Title colour ----

QColor QBOutlineHeaderView::textColorDefault() const { return colorDefault_.value_or(QBColors::white(194)); }
// As with the other title colours, one set on the header wins over the built-in one.
QColor QBOutlineHeaderView::textColorInactive() const { return colorInactive_.value_or(QBColors::white(90)); }
QColor QBOutlineHeaderView::textColorGroupHasChanges() const { return colorChanges_.value_or(QBColors::orange()); }
QColor QBOutlineHeaderView::textColorGroupHasChangesMouseOver() const {
    return colorChangesOver_.value_or(QBColors::orange());
}

// Asks for the cursor's present position instead of remembering enter and leave events, so the
// answer also holds after the row has moved under a still pointer.
bool QBOutlineHeaderView::pointerInside() const { return rect().contains(mapFromGlobal(QCursor::pos())); }

bool QBOutlineHeaderView::hasChangesInGroup() const {
    auto group = itemGroup();
    // A disabled group counts as unchanged, whatever its effects hold.
    if (!group || !group->enabled()) return false;
    for (const auto& effect : group->effects())
        if (effect->hasChangedValues()) return true;
    return false;
}

QColor QBOutlineHeaderView::textColor() const {
    switch (titleTone(isEditing(), pointerInside(), hasChangesInGroup(), checked())) {
        case TitleTone::Editing: return QColor(Qt::black);
        case TitleTone::ChangesMouseOver: return textColorGroupHasChangesMouseOver();
        case TitleTone::MouseOver: return QColor(Qt::white);
        case TitleTone::Changes: return textColorGroupHasChanges();
        case TitleTone::Default: return textColorDefault();
        case TitleTone::Inactive: return textColorInactive();
    }
    return textColorDefault();
}

void QBOutlineHeaderView::updateTextColor() {
    QLineEdit* field = textField();
    if (!field) return;
    QPalette pal = field->palette();
    // Only the text role changes; the rest of the field's palette is kept.
    pal.setColor(QPalette::Text, textColor());
    field->setPalette(pal);
}

// ---- Actions ----

void QBOutlineHeaderView::stateChanged() { sendRightAction(); }

void QBOutlineHeaderView::onReset() { performAction(resetAction_); }

// ---- Events ----

void QBOutlineHeaderView::resizeEvent(QResizeEvent*) {
    layoutParts();
    // A new size can put the row under the pointer, or take it away, without an enter or leave
    // event. A hidden row waits for showEvent, which makes the same choice.
    if (isVisible()) pointerInside() ? mouseEntered() : mouseExited();
}

void QBOutlineHeaderView::showEvent(QShowEvent*) { pointerInside() ? mouseEntered() : mouseExited(); }

void QBOutlineHeaderView::mousePressEvent(QMouseEvent* event) {
    if (!enabled()) return;
    // Field and press point are both converted to layout coordinates, because titleHitRect
    // measures from the layout origin.
    const umbrix::Rect field = QBCoordinates::toLayout(QRectF(textField()->geometry()), height());
    const umbrix::Point at = QBCoordinates::toLayout(event->position(), height());
    const umbrix::Rect hit = titleHitRect(field);
    // The far edges are excluded: with a title ending at 240, a press at 239.5 counts and one at
    // 240 does not.
    if (at.x >= hit.minX() && at.x < hit.maxX() && at.y >= hit.minY() && at.y < hit.maxY()) {
        // The arrow turns before the action is sent, so a handler that asks expanded() gets the
        // new state.
        disclosureView_->setExpanded(!disclosureView_->expanded(), true);
        sendLeftAction();
    }
}

void QBOutlineHeaderView::enterEvent(QEnterEvent*) { mouseEntered(); }
void QBOutlineHeaderView::leaveEvent(QEvent*) { mouseExited(); }

void QBOutlineHeaderView::mouseEntered() {
    disclosureView_->setImageName(QStringLiteral("arrow_group_over"));
    // The colour comes from pointerInside(), not from which of the two handlers ran; only the
    // arrow's picture is fixed here.
    updateTextColor();
}

void QBOutlineHeaderView::mouseExited() {
    disclosureView_->setImageName(QStringLiteral("arrow_group"));
    updateTextColor();
}
