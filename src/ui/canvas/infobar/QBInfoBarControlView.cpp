/*
 * Adds two ways of changing a slider control's value: dragging on its title and typing in a field
 * over its value label. A title press switches the mouse handling to scrubbing until the release,
 * and each move passes through validatedValueForValue to setValue and the left action. The field's
 * focus hooks drive editing: gaining the focus keeps the value and starts the monitor, losing it
 * stops the monitor and shows the label again. Return, Escape and an outside press all clear that
 * focus, so they end in the same hook.
 */
#include "ui/canvas/infobar/QBInfoBarControlView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>

#include "ui/canvas/infobar/QBInfoBarControlEditField.h"
#include "ui/canvas/infobar/QBInfoBarSizeControlView.h"
#include "ui/canvas/infobar/QBInfoBarZoomControlView.h"
#include "ui/common/QBColors.h"

// The application-wide filter of an edit in progress; it passes every event
// on after its control has looked at it.
class QBInfoBarControlMonitor : public QObject {
public:
    explicit QBInfoBarControlMonitor(QBInfoBarControlView* control) : QObject(control), control_(control) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        control_->monitorEvent(event);
        return false;
    }

private:
    QBInfoBarControlView* control_;
};

namespace {

template <class T>
T* infoBarCell() {
    const QString name = QString::fromLatin1(T::kClassName);
    if (!QBCellView::hasCellClass(name)) QBCellView::registerCellClass(name, [] { return new T; });
    return QBCellView::cellOf<T>();
}

}  // namespace

QBInfoBarControlView* QBInfoBarControlView::cell() { return infoBarCell<QBInfoBarControlView>(); }
QBInfoBarZoomControlView* QBInfoBarZoomControlView::cell() { return infoBarCell<QBInfoBarZoomControlView>(); }
QBInfoBarSizeControlView* QBInfoBarSizeControlView::cell() { return infoBarCell<QBInfoBarSizeControlView>(); }

QBInfoBarControlView::QBInfoBarControlView(QWidget* parent) : QBSliderControlView(parent) {
    setMouseTracking(true);
    valueField_ = new QBInfoBarControlEditField(this);
    valueField_->setFrame(false);
    valueField_->setFont(valueLabel()->font());
    valueField_->setAlignment(Qt::AlignCenter);
    valueField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = valueField_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, QBColors::white(194));
    valueField_->setPalette(pal);
    valueField_->setAutoFillBackground(false);
    valueField_->setFocusPolicy(Qt::ClickFocus);
    valueField_->didBecomeFirstResponder = [this](QBInfoBarControlEditField* f) { fieldDidBecomeFirstResponder(f); };
    valueField_->didResignFirstResponder = [this](QBInfoBarControlEditField*) {
        stopMonitorEvents();
        showEditing(false);
    };
    connect(valueField_, &QLineEdit::returnPressed, this, &QBInfoBarControlView::onValueDidChange);
    // The field follows the value label wherever layout puts it.
    valueLabel()->installEventFilter(this);
    // The filter sees only later moves of the label, so the first placing is done here.
    placeValueField();
}

// Ends a running edit or scrub, so that no application filter or override cursor stays behind. The
// field is a child and is deleted after this body; a focus loss then must not call the hooks.
QBInfoBarControlView::~QBInfoBarControlView() {
    stopMonitorEvents();
    if (cursorOverridden_) QApplication::restoreOverrideCursor();
    // The field's hooks reach into this control.
    valueField_->didBecomeFirstResponder = nullptr;
    valueField_->didResignFirstResponder = nullptr;
}

// ---- Values ----

double QBInfoBarControlView::validatedValueForValue(double value) const {
    if (std::isnan(value) || value < minValue()) return minValue();
    if (value > maxValue()) return maxValue();
    return value;
}

double QBInfoBarControlView::numberOfTypedText(const QString& text) {
    // Trailing text is ignored: "75 %" gives 75 and "1e2x" gives 100. Without a leading number, or
    // for one that overflows such as 1e999, the result is 0.
    static const QRegularExpression leading(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = leading.match(text);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const double v = m.captured(0).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// ---- Scrubbing ----

void QBInfoBarControlView::setChangeValueCursor(const QCursor& cursor) {
    if (cursor.shape() == changeValueCursor_.shape() &&
        (cursor.shape() != Qt::BitmapCursor || cursor.pixmap().cacheKey() == changeValueCursor_.pixmap().cacheKey()))
        return;
    changeValueCursor_ = cursor;
    if (changeValueMode_ && cursorOverridden_) QApplication::changeOverrideCursor(cursor);
    updateHoverCursor(mapFromGlobal(QCursor::pos()));
}

void QBInfoBarControlView::updateHoverCursor(const QPointF& at) {
    if (QRectF(titleLabel()->geometry()).contains(at)) setCursor(changeValueCursor_);
    else unsetCursor();
}

void QBInfoBarControlView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // The test of changeValueMode_ keeps a second press from pushing another override cursor,
    // which the single restore on release would not remove.
    if (event->button() == Qt::LeftButton && !changeValueMode_ && QRectF(titleLabel()->geometry()).contains(at)) {
        changeValueMode_ = true;
        changeValueStartValue_ = value();
        changeValueStartLocation_ = at;
        // The cursor stays while the pointer leaves the title.
        QApplication::setOverrideCursor(changeValueCursor_);
        cursorOverridden_ = true;
        event->accept();
        return;
    }
    QBSliderControlView::mousePressEvent(event);
}

void QBInfoBarControlView::mouseMoveEvent(QMouseEvent* event) {
    if (!changeValueMode_) {
        updateHoverCursor(event->position());
        QBSliderControlView::mouseMoveEvent(event);
        return;
    }
    // Counted from the start of the scrub, not from the last move: start value 100, press at x 40
    // and pointer at x 65 give 125. Past a limit the value stays there until the pointer is back
    // within the range.
    const double v =
        validatedValueForValue(changeValueStartValue_ + (event->position().x() - changeValueStartLocation_.x()));
    setValue(v);
    sendLeftAction();
}

void QBInfoBarControlView::mouseReleaseEvent(QMouseEvent* event) {
    if (!changeValueMode_) {
        QBSliderControlView::mouseReleaseEvent(event);
        return;
    }
    changeValueMode_ = false;
    if (cursorOverridden_) QApplication::restoreOverrideCursor();
    cursorOverridden_ = false;
    updateHoverCursor(event->position());
}

// ---- Editing ----

bool QBInfoBarControlView::isMonitoringEvents() const { return eventsMonitor_ != nullptr; }

void QBInfoBarControlView::fieldDidBecomeFirstResponder(QBInfoBarControlEditField* field) {
    // Kept before typing can change anything; cancelEnteringValue sets it again. The text that
    // showEditing puts in is already there when the field's delayed selectAll runs.
    currentValue_ = value();
    if (field != valueField_) return;
    showEditing(true);
    startMonitorEvents();
}

void QBInfoBarControlView::startMonitorEvents() {
    if (eventsMonitor_) return;
    eventsMonitor_ = new QBInfoBarControlMonitor(this);
    qApp->installEventFilter(eventsMonitor_);
}

void QBInfoBarControlView::stopMonitorEvents() {
    if (!eventsMonitor_) return;
    qApp->removeEventFilter(eventsMonitor_);
    // Deleted later, because this can run inside the monitor's own eventFilter. Clearing the
    // pointer at once makes a repeated stop do nothing and lets a new edit start its own monitor.
    eventsMonitor_->deleteLater();
    eventsMonitor_ = nullptr;
}

bool QBInfoBarControlView::monitorEvent(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelEnteringValue();
            stopMonitorEvents();
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            // The press may be meant for any widget, so its global position is mapped into this
            // control, where the field's geometry is given.
            const QPointF at = mapFromGlobal(me->globalPosition());
            if (!QRectF(valueField_->geometry()).contains(at)) {
                cancelEnteringValue();
                stopMonitorEvents();
            }
        }
    }
    return false;
}

void QBInfoBarControlView::cancelEnteringValue() {
    setValue(currentValue_);
    // The focus loss runs the resign hook, which stops the monitor and shows the label; the call
    // below also covers a field that had no focus.
    valueField_->clearFocus();
    showEditing(false);
}

void QBInfoBarControlView::onValueDidChange() {
    // Stopped before the value is set, so a press or Escape before the focus drops cannot bring
    // back the old value.
    stopMonitorEvents();
    // With a range of 25 to 300, a typed 500 becomes 300, and "abc" counts as 0 and becomes 25.
    const double v = validatedValueForValue(numberOfTypedText(valueField_->text()));
    setValue(v);
    valueField_->setText(QString::number(value()));
    sendLeftAction();
    QPointer<QBInfoBarControlEditField> field(valueField_);
    QTimer::singleShot(0, this, [field] {
        if (field) field->clearFocus();
    });
}

// Only the label is hidden and shown. The field stays in place: empty and transparent, it lets the
// label show through and still takes the click that begins an edit.
void QBInfoBarControlView::showEditing(bool editing) {
    if (editing) {
        valueField_->setText(QString::number(value()));
        valueLabel()->setVisible(false);
    } else {
        valueField_->clear();
        valueLabel()->setVisible(true);
    }
}

void QBInfoBarControlView::placeValueField() { valueField_->setGeometry(valueLabel()->geometry()); }

bool QBInfoBarControlView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == valueLabel() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeValueField();
    return QBSliderControlView::eventFilter(watched, event);
}

// ---- Size variant ----

void QBInfoBarSizeControlView::setSlidingCursor(const QCursor& cursor) {
    // In this variant the slider and the title scrub share one cursor.
    QBSliderControlView::setSlidingCursor(cursor);
    setChangeValueCursor(cursor);
}
