/*
 * Turns mouse and key input into a pushed state and an action, and paints the button from that
 * state. The event handlers let input through to QAbstractButton only while the button is usable;
 * its clicked signal then reaches onClicked, which toggles and sends the action. Painting combines
 * the lasting pushed_ flag with the passing isDown() state, so a held button already looks pushed.
 */
#include "ui/common/QBAbstractButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"

namespace {
// Copied by each constructor, so a change reaches only buttons made afterwards.
QPointF gDefaultTextOffset;
}  // namespace

void QBAbstractButton::setDefaultTextOffset(QPointF offset) { gDefaultTextOffset = offset; }
QPointF QBAbstractButton::defaultTextOffset() { return gDefaultTextOffset; }

QBAbstractButton::QBAbstractButton(QWidget* parent) : QAbstractButton(parent), textOffset_(gDefaultTextOffset) {
    // commonInit is virtual, but during construction the call stays at this class; a subclass's
    // override does not run from here.
    QBAbstractButton::commonInit();
}

QBAbstractButton::~QBAbstractButton() = default;

void QBAbstractButton::commonInit() {
    fontColor_ = QBColors::white(242);
    // The two colours start equal but are separate: a later setFontColor leaves the selected
    // colour as it was.
    selectedFontColor_ = fontColor_;
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
    connect(this, &QAbstractButton::clicked, this, &QBAbstractButton::onClicked);
}

void QBAbstractButton::setPushed(bool pushed) {
    if (pushed_ == pushed) return;
    pushed_ = pushed;
    update();
}

void QBAbstractButton::setButtonEnabled(bool on) {
    buttonEnabled_ = on;
    // Drops a press in progress, so the button does not stay down once it stops taking input.
    if (!isUsable()) setDown(false);
    update();
}

void QBAbstractButton::setButtonEnabled2(bool on) {
    buttonEnabled2_ = on;
    if (!isUsable()) setDown(false);
    update();
}

bool QBAbstractButton::isUsable() const { return isEnabled() && buttonEnabled_ && buttonEnabled2_; }

void QBAbstractButton::setTitle(const QString& title) {
    setText(title);
    // sizeHint depends on the title, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void QBAbstractButton::setFontSize(qreal size) {
    fontSize_ = size;
    update();
}

void QBAbstractButton::setTextOffset(QPointF offset) {
    textOffset_ = offset;
    update();
}

void QBAbstractButton::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void QBAbstractButton::setFontColor(const QColor& color) {
    fontColor_ = color;
    update();
}

void QBAbstractButton::setSelectedFontColor(const QColor& color) {
    selectedFontColor_ = color;
    update();
}

void QBAbstractButton::setNormalStateImage(const QPixmap& image) {
    normalImage_ = image;
    update();
}

void QBAbstractButton::setPushedStateImage(const QPixmap& image) {
    pushedImage_ = image;
    update();
}

void QBAbstractButton::setNormalStateThreeImageName(const QString& name) {
    normalThree_ = name;
    update();
}

void QBAbstractButton::setPushedStateThreeImageName(const QString& name) {
    pushedThree_ = name;
    update();
}

void QBAbstractButton::setPictogram(const QPixmap& image) {
    pictogram_ = image;
    update();
}

void QBAbstractButton::setPictogramPosition(int position) {
    pictogramPosition_ = position;
    update();
}

void QBAbstractButton::sendAction() {
    if (action_) action_(this);
}

void QBAbstractButton::onClicked() {
    // QAbstractButton::click() emits clicked without passing through the mouse handlers and knows
    // nothing of the two extra flags, so they are tested again here.
    if (!isUsable()) return;
    if (behavior_ == Toggle) setPushed(!pushed_);
    sendAction();
}

void QBAbstractButton::mousePressEvent(QMouseEvent* e) {
    if (!isUsable()) {
        e->accept();  // swallowed: a disabled button takes no clicks
        return;
    }
    QAbstractButton::mousePressEvent(e);
    // isDown() is asked after the base handler because that handler decides whether the press
    // counts, by mouse button and position.
    if (behavior_ == Momentary && isDown()) setPushed(true);
}

void QBAbstractButton::mouseReleaseEvent(QMouseEvent* e) {
    if (!isUsable()) {
        e->accept();
        return;
    }
    // Has to come before the base handler, which emits clicked: the action then sees a momentary
    // button already released.
    if (behavior_ == Momentary) setPushed(false);
    QAbstractButton::mouseReleaseEvent(e);
}

void QBAbstractButton::keyPressEvent(QKeyEvent* e) {
    if (!isUsable()) {
        // Ignored rather than accepted, so the key event goes on to the parent widget.
        e->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void QBAbstractButton::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && !isEnabled()) setDown(false);
    QAbstractButton::changeEvent(e);
}

QSize QBAbstractButton::sizeHint() const {
    QSizeF s(0, 0);
    // Dividing by the pixel ratio gives logical units: 44 pixels at ratio 2 count as 22.
    if (!normalImage_.isNull()) s = QSizeF(normalImage_.size()) / normalImage_.devicePixelRatio();
    if (!text().isEmpty()) {
        const QFontMetricsF fm(QBFonts::roboto(fontSize_));
        s.setWidth(std::max(s.width(), fm.horizontalAdvance(text()) + 16));
        s.setHeight(std::max(s.height(), fm.height() + 6));
    }
    if (!pictogram_.isNull()) {
        const QSizeF ps = QSizeF(pictogram_.size()) / pictogram_.devicePixelRatio();
        // With a title, the pictogram's width and a gap of 4 are added after the maximum. A title
        // of 40 makes the width 56; a pictogram of 16 then gives max(56, 24) + 20 = 76. This holds
        // for each position code.
        s.setWidth(std::max(s.width(), ps.width() + 8) + (text().isEmpty() ? 0 : ps.width() + 4));
        s.setHeight(std::max(s.height(), ps.height() + 4));
    }
    // isEmpty() is true as soon as one side is zero, so the fallback replaces both sides.
    if (s.isEmpty()) s = QSizeF(22, 22);
    return s.toSize();
}

QRectF QBAbstractButton::pictogramRect(const QRectF& b, const QSizeF& ps, int position, qreal titleWidth) {
    const qreal cx = b.left() + (b.width() - ps.width()) / 2;
    const qreal cy = b.top() + (b.height() - ps.height()) / 2;
    switch (position) {
        case PictogramRight: return QRectF(QPointF(b.right() - 4 - ps.width(), cy), ps);
        case PictogramCentered: return QRectF(QPointF(cx, cy), ps);
        case PictogramAbove: return QRectF(QPointF(cx, b.top() + 2), ps);
        case PictogramBelow: return QRectF(QPointF(cx, b.bottom() - 2 - ps.height()), ps);
        case PictogramLeft:
        // Unknown position codes are laid out like the left one.
        default:
            if (titleWidth > 0) {
                // Pictogram and title centred together.
                const qreal total = ps.width() + 4 + titleWidth;
                // In a button 100 wide starting at 0, a pictogram of 16 and a title of 40 make 60
                // in total, so the pictogram starts at 20. When the pair is too wide, it stops 4
                // from the left edge and the title runs over on the right.
                return QRectF(QPointF(std::max(b.left() + 4, b.left() + (b.width() - total) / 2), cy), ps);
            }
            return QRectF(QPointF(b.left() + 4, cy), ps);
    }
}

void QBAbstractButton::paintBackground(QPainter& p) {
    const bool on = pushed_ || isDown();
    const QRectF bounds = rect();
    const qreal ratio = devicePixelRatioF();
    // The order decides which look wins: a pushed three-part name, then the normal three-part
    // name, then the single images.
    if (on && !pushedThree_.isEmpty()) {
        QBImageStore::drawThreePartImageNamed(p, bounds, pushedThree_, ratio);
        return;
    }
    if (!normalThree_.isEmpty()) {
        // Pushed without a pushed set: the normal skin's "_on" parts when it has them.
        const QString on_ = QStringLiteral("_on");
        // Only the centre part is looked up to decide for the whole "_on" set. Without it the
        // normal parts are drawn, even while pushed.
        const bool hasOn = on && QBImageStore::hasImageNamed(normalThree_ + QStringLiteral("_center") + on_);
        QBImageStore::drawThreePartImageNamed(p, bounds, normalThree_, ratio, false, 1.0, hasOn ? on_ : QString());
        return;
    }
    const QPixmap& image = on && !pushedImage_.isNull() ? pushedImage_ : normalImage_;
    if (image.isNull()) return;
    const QSizeF is = QSizeF(image.size()) / image.devicePixelRatio();
    // The target is in logical units and the source in pixels. The image is centred at its own
    // size, not stretched to the button.
    p.drawPixmap(QRectF(QPointF((bounds.width() - is.width()) / 2, (bounds.height() - is.height()) / 2), is), image,
                 image.rect());
}

void QBAbstractButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Set before anything is drawn, so it fades the background, pictogram and title alike.
    if (!isUsable()) p.setOpacity(0.5);
    paintBackground(p);

    const QFont font = QBFonts::roboto(fontSize_);
    const QFontMetricsF fm(font);
    const qreal titleWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    // The vertical offset is subtracted because widget y grows downwards: an offset of (0, 2)
    // lifts the title by 2.
    QRectF textRect = QRectF(rect()).translated(textOffset_.x(), -textOffset_.y());
    if (!pictogram_.isNull()) {
        const QSizeF ps = QSizeF(pictogram_.size()) / pictogram_.devicePixelRatio();
        const QRectF pr = pictogramRect(rect(), ps, pictogramPosition_, titleWidth);
        p.drawPixmap(pr, pictogram_, pictogram_.rect());
        // Only a left pictogram moves the title. One at 20 and 16 wide ends at 36, so a title of
        // 40 gets the range 40 to 81, with 1 to spare for rounding. The vertical text offset stays
        // in force.
        if (pictogramPosition_ == PictogramLeft && titleWidth > 0)
            textRect.setLeft(pr.right() + 4), textRect.setRight(textRect.left() + titleWidth + 1);
    }
    if (!text().isEmpty()) {
        p.setFont(font);
        p.setPen(pushed_ || isDown() ? selectedFontColor_ : fontColor_);
        p.drawText(textRect, int(alignment_), text());
    }
}
