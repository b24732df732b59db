/*
 * Draws one text with its own font, colour, underline and shadow. The constructor only stores the
 * raw text; customInitialization translates and decorates it once, and initialized_ keeps a second
 * call from doing it again. A new plain string clears that flag and goes through the same step,
 * while an attributed value is stored as given. Painting and sizing only read the stored value.
 */
#include "ui/common/QBAttributedTextField.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBText.h"

QBAttributedTextField::QBAttributedTextField(const QString& text, QWidget* parent)
    : QWidget(parent), textColor_(QBColors::white(230)) {
    value_.text = text;
}

void QBAttributedTextField::awakeFromNib() {
    customInitialization();
    localizePlaceholder();
}

void QBAttributedTextField::customInitialization() {
    // An empty text leaves initialized_ false, so a text that arrives later is still decorated.
    if (initialized_ || value_.isEmpty()) return;
    QBAttributedString decorated;
    if (!noNeedShadow_) decorated.shadow = QBTextShadow{QColor::fromRgbF(0, 0, 0, 0.5), QPointF(1, -1)};
    if (underlineText_) {
        decorated.underline = true;
        decorated.color = value_.color.value_or(textColor_);
    }
    // The value's own attributes win over these.
    decorated.addAttributes(value_);
    // addAttributes merges attributes but not the text, so the text is carried over separately.
    decorated.text = QBText::localized(value_.text, QString());
    value_ = decorated;
    initialized_ = true;
    updateGeometry();
    update();
}

void QBAttributedTextField::localizePlaceholder() {
    if (!placeholder_.isEmpty()) placeholder_ = QBText::localized(placeholder_, QString());
}

void QBAttributedTextField::setStringValue(const QString& value) {
    // The new text keeps the attributes the field had (colour, font) and is
    // decorated again.
    QBAttributedString plain;
    // Underline and shadow are not carried over: they are worked out again from the flags as they
    // stand now.
    plain.font = value_.font;
    plain.color = value_.color;
    plain.text = QBText::localized(value);
    value_ = plain;
    initialized_ = false;
    customInitialization();
    update();
}

void QBAttributedTextField::setAttributedStringValue(const QBAttributedString& value) {
    value_ = value;
    updateGeometry();
    update();
}

void QBAttributedTextField::setTextColor(const QColor& color) {
    value_.color = color;
    update();
}

QSize QBAttributedTextField::sizeHint() const {
    const QFontMetricsF fm(value_.font.value_or(font()));
    // The 4 extra points across match the 2-point inset on each side in paintEvent.
    return QSize(int(std::ceil(fm.horizontalAdvance(value_.text))) + 4, int(std::ceil(fm.height())) + 2);
}

void QBAttributedTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont f = value_.font.value_or(font());
    f.setUnderline(value_.underline.value_or(false));
    p.setFont(f);
    const QRectF r = QRectF(rect()).adjusted(2, 0, -2, 0);
    if (value_.text.isEmpty()) {
        if (!placeholder_.isEmpty()) {
            p.setPen(QBColors::white(120));
            p.drawText(r, int(alignment_), placeholder_);
        }
        return;
    }
    // The shadow goes first so that the text covers it. Offset (1, -1) turns into (1, 1) in widget
    // coordinates, which is right and down.
    if (value_.shadow) {
        p.setPen(value_.shadow->color);
        p.drawText(r.translated(QBCoordinates::offsetToWidget({value_.shadow->offset.x(), value_.shadow->offset.y()})),
                   int(alignment_), value_.text);
    }
    p.setPen(value_.color.value_or(textColor_));
    p.drawText(r, int(alignment_), value_.text);
}

void QBAttributedTextField::mouseDoubleClickEvent(QMouseEvent* e) {
    if (doubleClick_) {
        // Qt sends one more release after a double click; the flag makes mouseReleaseEvent consume
        // it, so it does not reach the parent.
        swallowRelease_ = true;
        doubleClick_(this);
        e->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void QBAttributedTextField::mouseReleaseEvent(QMouseEvent* e) {
    if (swallowRelease_) {
        swallowRelease_ = false;
        e->accept();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}
