/*
 * Draws a button from cached pixmaps and prepared titles, and maps mouse input to states and
 * actions. initialize() loads the icon, builds the titles, composes the backgrounds and then calls
 * validateState(), which picks the picture for the enabled and hover flags. paintEvent() only
 * combines those results with the on state. Properties read during initialize() have no visible
 * effect afterwards until the part that uses them is built again. The action is sent from a
 * completed click or, for momentaryAction_, directly from the press.
 */
#include "ui/common/QBSButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGeometrics.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBText.h"

namespace {
const QString kDefaultSkin = QStringLiteral("button");
const QString kOnSuffix = QStringLiteral("_on");
const QString kArrowName = QStringLiteral("dropdown_arrow");
// The look the platform gives a disabled button, drawn by us.
constexpr qreal kDisabledOpacity = 0.5;
QColor disabledTitleColor() { return QBColors::white(128); }
}  // namespace

QBSButton::QBSButton(QWidget* parent, bool deferInitialize) : QAbstractButton(parent) {
    font_ = QBFonts::roboto(12);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
    connect(this, &QAbstractButton::clicked, this, &QBSButton::onClicked);
    // The call is bound to this object, so it is dropped if the button is destroyed first. The
    // initialized_ test avoids a second run when awakeFromNib() came earlier.
    if (deferInitialize) {
        // A posted call: the creator sets the properties in this turn.
        QMetaObject::invokeMethod(
            this, [this] { if (!initialized_) initialize(); }, Qt::QueuedConnection);
    }
}

QBSButton::~QBSButton() = default;

QColor QBSButton::buttonFontColor() {
    if (!buttonFontColor_) buttonFontColor_ = QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1.0f);
    return *buttonFontColor_;
}

// The first read stores the colour, so a later setButtonFontColor() no longer changes the selected
// one. Building the alternate title counts as such a read.
QColor QBSButton::selectedButtonFontColor() {
    if (!selectedButtonFontColor_) selectedButtonFontColor_ = buttonFontColor();
    return *selectedButtonFontColor_;
}

// Keeping the picture in givenImage_ as well makes initialize() use it as the default image
// instead of composing a skin.
void QBSButton::setImage(const QPixmap& image) {
    givenImage_ = image;
    image_ = image;
    update();
}

qreal QBSButton::imageRatio() const { return std::max<qreal>(2.0, devicePixelRatioF()); }

// Returns a null pixmap when one of the three parts is missing or the button has no size, which
// callers take as "no such skin". Pixel sizes round up so the edge is covered: 81 points at ratio
// 2.25 give 183 pixels.
QPixmap QBSButton::threePartImage(const QString& base, const QString& suffix) const {
    for (const char* part : {"_left", "_center", "_right"})
        if (!QBImageStore::hasImageNamed(base + QLatin1String(part) + suffix)) return QPixmap();
    const qreal ratio = imageRatio();
    const QSize points = size();
    if (points.isEmpty()) return QPixmap();
    QPixmap pm(QSize(int(std::ceil(points.width() * ratio)), int(std::ceil(points.height() * ratio))));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QBImageStore::drawThreePartImageNamed(p, QRectF(QPointF(0, 0), QSizeF(points)), base, ratio, false, 1.0, suffix);
    return pm;
}

void QBSButton::initialize() {
    // The icon, placed by the title arithmetic below.
    icon_ = QPixmap();
    if (!iconImageName_.isEmpty() && QBImageStore::hasImageNamed(iconImageName_)) {
        icon_ = QBImageStore::named(iconImageName_, imageRatio());
        iconFrame_ = QRectF(QPointF(0, 0), QBImageStore::sizeOfImageNamed(iconImageName_));
    }
    // The icon must be loaded by now, because buildTitle() reads its size and moves its frame. The
    // alternate title is built second, so its icon position is the one that stays.
    setTitle(titleKey_);
    setAlternateTitle(alternateTitleKey_.isEmpty() ? titleKey_ : alternateTitleKey_);

    arrow_ = QPixmap();
    arrowFrame_ = QRectF();
    if (dropDown_ && QBImageStore::hasImageNamed(kArrowName)) {
        arrow_ = QBImageStore::named(kArrowName, imageRatio());
        const QSizeF a = QBImageStore::sizeOfImageNamed(kArrowName);
        // In a 100x22 button an 8x5 arrow gets x = 100 - 10 - 8 = 82 and y = ceil(8.5) + 1 = 10,
        // counted from the bottom.
        arrowFrame_ = QRectF(width() - 10 - a.width(), std::ceil(float((height() - a.height()) * 0.5)) + 1, a.width(),
                             a.height());
    }

    if (givenImage_.isNull() && threePartImageName_.isEmpty()) {
        defaultImage_ = threePartImage(kDefaultSkin, QString());
        image_ = defaultImage_;
        // With no alternate image, the on state keeps the default background and changes only the
        // title.
        alternateImage_ = QPixmap();
    } else if (!givenImage_.isNull()) {
        defaultImage_ = givenImage_;
        setMouseTracking(true);
    } else {
        const QPixmap normal = threePartImage(threePartImageName_, QString());
        if (!normal.isNull()) {
            defaultImage_ = normal;
            image_ = normal;
        }
        // The on set, else the normal parts, else none.
        alternateImage_ = threePartImage(threePartImageName_, kOnSuffix);
        if (alternateImage_.isNull()) alternateImage_ = normal;
    }
    // Must precede validateState(), which does nothing on an uninitialized button.
    initialized_ = true;
    validateState();
}

// Captures font, colours and offsets by value, so changing those properties later leaves a built
// title as it was. With an icon and a non-empty text it also moves iconFrame_.
QBSButton::Title QBSButton::buildTitle(const QString& key, const QColor& color, bool alternate) {
    Title t;
    t.text = QBText::localized(key);
    t.color = color;
    t.font = font_;
    t.baselineOffset = float(baselineOffset_);
    t.shadowColor = QColor::fromRgbF(0, 0, 0, 0.5f);
    t.shadowOffset = shadowOffset_;
    t.underline = underlineText_;
    t.underlineColor = color;
    if (dropDown_) {
        t.alignment = Qt::AlignLeft;
        t.indent = 10.0;
    } else {
        t.alignment = alignment_;
        t.indent = horizontalOffset_;
    }
    if (!icon_.isNull() && !t.text.isEmpty()) {
        const float w = float(width()), h = float(height());
        const float W = titleWidthOverride_ >= 0 ? float(titleWidthOverride_)
                                                 : QBGeometrics::widthForHeight(t.text, h, t.font);
        // For w = 100, W = 40, a 16-point-wide icon and no offset, half is 8. The icon starts at
        // ceil(50 - 20 - 8) + 1 = 23 and ends at 39; the title starts at 8 + 30 + 2 = 40. This
        // replaces the drop-down indent too. With other alignments the icon frame is not moved.
        if (alignment_ & Qt::AlignHCenter) {
            const QSizeF is = iconFrame_.size();
            const float half = std::floor(float(is.width()) * 0.5f);
            const float hoff = float(horizontalOffset_), boff = float(baselineOffset_);
            const float x = std::ceil(w * 0.5f - 0.5f * W - half + hoff) + 1.0f;
            const float y = alternate ? std::round(h * 0.5f - float(is.height()) * 0.5f - boff - 2.0f)
                                      : std::round(h * 0.5f - float(is.height()) * 0.5f - boff) - 2.0f;
            iconFrame_.moveTo(x, y);
            t.alignment = Qt::AlignLeft;
            t.indent = half + hoff + std::round((w - W) * 0.5f) + 2.0f;
        }
    }
    return t;
}

void QBSButton::setTitle(const QString& key) {
    titleKey_ = key;
    title_ = buildTitle(key, buttonFontColor(), false);
    setText(title_.text);
    update();
}

void QBSButton::setAlternateTitle(const QString& key) {
    alternateTitleKey_ = key;
    alternateTitle_ = buildTitle(key, selectedButtonFontColor(), true);
    update();
}

void QBSButton::setState(int state) {
    state_ = state;
    update();
}

// Clears the hover flag first, so a button enabled again starts from its default image. Before
// initialization only the flags change, and initialize() applies them at its end.
void QBSButton::setEnabled(bool enabled) {
    if (enabled == isEnabledInternally_) return;
    isHighlighted_ = false;
    isEnabledInternally_ = enabled;
    validateState();
}

void QBSButton::highlightOnMouse(bool on) {
    if (!isEnabledInternally_ || on == isHighlighted_) return;
    isHighlighted_ = on;
    validateState();
}

// Chooses image_ from the flags and decides whether the QWidget itself is disabled, which is what
// paintEvent() dims by. A highlight without a usable image cancels itself and falls back to the
// default.
void QBSButton::validateState() {
    if (!initialized_) return;
    if (isEnabledInternally_) {
        iconAlpha_ = 1.0;
        superSetEnabled(true);
        if (isHighlighted_) {
            const QPixmap h = QBImageStore::hasImageNamed(highlightedImageName_)
                                  ? QBImageStore::named(highlightedImageName_, imageRatio())
                                  : QPixmap();
            if (h.isNull()) isHighlighted_ = false;
            else image_ = h;
        }
        if (!isHighlighted_) image_ = defaultImage_;
    } else {
        iconAlpha_ = 0.5;
        const QPixmap d = QBImageStore::hasImageNamed(disabledImageName_)
                              ? QBImageStore::named(disabledImageName_, imageRatio())
                              : QPixmap();
        if (!d.isNull()) {
            image_ = d;
            superSetEnabled(true);  // clicks are ignored by us
        } else {
            superSetEnabled(false);  // the dimmed look
        }
    }
    update();
}

void QBSButton::sendAction() {
    if (action_) action_(this);
}

// The momentary modes do their work in the mouse handlers, so a click is ignored for them here.
// The state flips before the action, which therefore sees the new value.
void QBSButton::onClicked() {
    if (!isEnabledInternally_ || hasMomentaryStyle_ || momentaryAction_) return;
    if (toggles_) setState(state_ == On ? Off : On);
    sendAction();
}

void QBSButton::mousePressEvent(QMouseEvent* e) {
    if (!isEnabledInternally_ || e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    // The base class is not called, so this press produces no clicked signal and sends no action;
    // the button is just on while held.
    if (hasMomentaryStyle_) {
        setState(On);
        setDown(true);
        e->accept();
        return;
    }
    if (momentaryAction_) {
        setState(state_ == On ? Off : On);
        sendAction();
        e->accept();
        return;
    }
    // The hover image goes first, because paintEvent() swaps in the alternate image only while
    // image_ is the default one.
    highlightOnMouse(false);
    QAbstractButton::mousePressEvent(e);
}

void QBSButton::mouseReleaseEvent(QMouseEvent* e) {
    if (!isEnabledInternally_ || momentaryAction_) {
        e->accept();
        return;
    }
    if (hasMomentaryStyle_) {
        if (state_ == On) {
            setState(Off);
            setDown(false);
        }
        e->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
}

// Hover is ignored before initialize(), when there are no images to choose from.
void QBSButton::enterEvent(QEnterEvent* e) {
    if (initialized_) highlightOnMouse(true);
    QAbstractButton::enterEvent(e);
}

void QBSButton::leaveEvent(QEvent* e) {
    if (initialized_) highlightOnMouse(false);
    QAbstractButton::leaveEvent(e);
}

QSize QBSButton::sizeHint() const {
    // Converts pixels back to points: a 160x44 pixmap at ratio 2 asks for 80x22.
    if (!image_.isNull()) return (QSizeF(image_.size()) / image_.devicePixelRatio()).toSize();
    const QFontMetricsF fm(font_);
    return QSize(int(std::ceil(fm.horizontalAdvance(title_.text))) + 24, 22);
}

void QBSButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const bool dimmed = !QWidget::isEnabled();  // the platform's disabled look
    // The cacheKey() comparison below recognises image_ as a shared copy of the default pixmap, so
    // a highlighted or disabled image is not replaced by the alternate one.
    const bool on = state_ == On || (hasMomentaryStyle_ && isDown());
    const qreal h = height();

    // Background: the on state shows the alternate image in place of the
    // normal one.
    const QPixmap& bg = on && !alternateImage_.isNull() && image_.cacheKey() == defaultImage_.cacheKey()
                            ? alternateImage_
                            : image_;
    if (!bg.isNull()) {
        p.setOpacity(dimmed ? kDisabledOpacity : 1.0);
        p.drawPixmap(QRectF(rect()), bg, QRectF(bg.rect()));
    }
    p.setOpacity(dimmed ? kDisabledOpacity : 1.0);
    // Flips the bottom-up frame to Qt's top-down axis: with h = 22, y = 10 and height 5 the
    // arrow's top is at 7.
    if (!arrow_.isNull())
        p.drawPixmap(QRectF(arrowFrame_.x(), h - arrowFrame_.y() - arrowFrame_.height(), arrowFrame_.width(),
                            arrowFrame_.height()),
                     arrow_, QRectF(arrow_.rect()));
    if (!icon_.isNull()) {
        p.setOpacity(iconAlpha_);
        p.drawPixmap(QRectF(iconFrame_.x(), h - iconFrame_.y() - iconFrame_.height(), iconFrame_.width(),
                            iconFrame_.height()),
                     icon_, QRectF(icon_.rect()));
    }
    p.setOpacity(1.0);

    const Title& t = on ? alternateTitle_ : title_;
    if (t.text.isEmpty()) return;
    QFont font = t.font;
    font.setUnderline(t.underline);
    p.setFont(font);
    // With h = 22, a font height of 14 and a baseline offset of 1, the line's top is at 4 - 1 = 3.
    const QFontMetricsF fm(font);
    // Vertically centred, raised by the baseline offset; the indent narrows
    // the line from the left.
    const QRectF line(t.indent, (h - fm.height()) / 2 - t.baselineOffset, std::max<qreal>(0, width() - t.indent),
                      fm.height());
    const int flags = int((t.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine;
    p.setPen(t.shadowColor);
    // The y offset is negated because it points up; the default (1, -1) puts the shadow one point
    // right and one down. It is drawn first so the title covers it.
    p.drawText(line.translated(t.shadowOffset.x(), -t.shadowOffset.y()), flags, t.text);
    p.setPen(dimmed ? disabledTitleColor() : t.color);
    p.drawText(line, flags, t.text);
}
