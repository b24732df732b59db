/*
 * Builds a small value control whose number is stored as label text, and runs the life of the
 * slider popup it opens. A drop-down press discards the previous popup, builds a new one from the
 * text and the stored range, places it in the host and installs the event filter last. Slider
 * moves come back through sliderChanged into the text and out as the cell's action. A close by the
 * filter only detaches the popup, and the next opening or the destructor deletes it, while
 * hideSlider deletes it at once. Frames are computed bottom-up and flipped with the parent's
 * height, so a parent must have its size before its children are placed.
 */
#include "ui/panels/controls/QBSliderControlView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <cmath>
#include <limits>

#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/slider/QBSlider.h"

// The popup's application-wide event filter; it hands every event to its
// control.
class QBSliderControlMonitor : public QObject {
public:
    // The control is the QObject parent, so the filter cannot outlive the control it points to.
    explicit QBSliderControlMonitor(QBSliderControlView* control) : QObject(control), control_(control) {}
    // Tells an installed filter from one that is removed but not yet deleted. The installed count
    // relies on it too.
    bool installed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return installed && control_->monitorEvent(event); }

private:
    QBSliderControlView* control_;
};

namespace {

// Goes up in buttonPressed and down in removeMonitor, where the installed flag keeps a filter from
// being subtracted twice.
int gInstalledSliderControlMonitors = 0;

// The control as built: 104 x 22 points, bottom-up frames.
constexpr double kControlWidth = 104, kControlHeight = 22;
// These are starting frames only. The constructor's adjustSize already shifts them, and later
// layout works from the current geometry.
const umbrix::Rect kTitleFrame(0, 4, 40, 14);
const umbrix::Rect kValueButtonFrame(44, 1, 40, 20);
const umbrix::Rect kValueFrame(46, 4, 36, 14);
const umbrix::Rect kDropdownFrame(86, 1, 16, 20);

umbrix::Rect sliderControlFrameOf(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    return QBCoordinates::toLayout(QRectF(w->geometry()), parent ? parent->height() : 0);
}

// Negative sizes become 0, which can happen when adjustSize takes the symbol gap from a very
// narrow title.
void setSliderControlFrameOf(QWidget* w, const umbrix::Rect& r) {
    const QWidget* parent = w->parentWidget();
    const QRect g = QBCoordinates::toWidgetRect(r, parent ? parent->height() : 0);
    w->setGeometry(g.x(), g.y(), std::max(0, g.width()), std::max(0, g.height()));
}

}  // namespace

// ---- Pure rules ----

QString QBSliderControlView::labelText(double value, const QString& symbol) {
    // NaN and out-of-range values are sorted out before the cast, because converting them to int
    // is undefined. 57.9 with "%" gives "57%", and -12.7 gives "-12".
    int whole = 0;
    if (std::isnan(value)) whole = 0;
    else if (value >= double(std::numeric_limits<int>::max())) whole = std::numeric_limits<int>::max();
    else if (value <= double(std::numeric_limits<int>::min())) whole = std::numeric_limits<int>::min();
    else whole = int(std::trunc(value));
    QString text = QString::number(whole);
    // The size counts UTF-16 units, so "px" is left out, and so is a single character that needs a
    // surrogate pair.
    if (symbol.size() == 1) text += symbol;
    return text;
}

// Undoes labelText: "-12°" sets the sign, reads 1 and then 12, stops at the degree sign and
// returns -12. Only ASCII digits count.
double QBSliderControlView::valueOfText(const QString& text) {
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // The cap at 1e18 keeps a very long run of digits finite.
    double v = 0;
    for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        v = std::min(v * 10 + (text.at(i).unicode() - '0'), 1e18);
    return negative ? -v : v;
}

umbrix::Rect QBSliderControlView::popupFrame(const umbrix::Point& origin, double controlWidth,
                                             const umbrix::Size& popup) {
    // The half-difference is taken in single precision, as the layout always has.
    const float half = std::floor(float(popup.width - controlWidth) / 2.0f);
    // With a popup 120 wide and a control 105 wide, half of 15 is floored to 7, so the popup
    // starts 7 points left of the control. Its top edge lies 10 points above the control's bottom
    // edge, so the two overlap.
    return umbrix::Rect(origin.x - double(half), origin.y - popup.height + 10, popup.width, popup.height);
}

umbrix::Rect QBSliderControlView::sliderFrame(const umbrix::Size& popup, const umbrix::Size& slider) {
    // The slider starts 4 points in and loses 14 in width, which leaves 10 points on the right if
    // it was made as wide as the popup. A slider 20 high in a popup 40 high sits at 10 + 2 = 12
    // from the bottom.
    return umbrix::Rect(4, std::floor((popup.height - slider.height) / 2) + 2, slider.width - 14, slider.height);
}

umbrix::Rect QBSliderControlView::dismissalRect(const umbrix::Rect& popup) {
    // Y grows upward here, so subtracting moves the area down. The height is unchanged: a popup
    // spanning 100 to 140 gives 94 to 134.
    return umbrix::Rect(popup.minX(), popup.minY() - kDismissalSlack, popup.width(), popup.height());
}

// ---- Construction ----

QBSliderControlView::QBSliderControlView(QWidget* parent) : QBCellView(parent) {
    // The size comes before any part is placed, since the frame conversion needs the control's
    // height. laidOut_ then gives followResize its starting point.
    resize(int(kControlWidth), int(kControlHeight));
    laidOut_ = size();

    const QColor text = QBColors::white(194);
    auto makeLabel = [&](Qt::Alignment alignment) {
        auto* label = new QLabel(this);
        label->setFont(QBFonts::roboto(11));
        label->setAlignment(alignment | Qt::AlignVCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, text);
        label->setPalette(pal);
        return label;
    };
    titleLabel_ = makeLabel(Qt::AlignLeft);
    setSliderControlFrameOf(titleLabel_, kTitleFrame);

    backgroundButton_ = new QBButton(this);
    backgroundButton_->setNormalStateThreeImageName(QStringLiteral("button"));
    backgroundButton_->setBehavior(QBAbstractButton::Momentary);
    // Only a skin behind the value.
    backgroundButton_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSliderControlFrameOf(backgroundButton_, kValueButtonFrame);

    // Created after the background button so that it is stacked above it.
    valueLabel_ = makeLabel(Qt::AlignHCenter);
    setSliderControlFrameOf(valueLabel_, kValueFrame);
    valueLabel_->setText(QStringLiteral("0"));

    dropdownButton_ = new QBButton(this);
    dropdownButton_->setBehavior(QBAbstractButton::Momentary);
    dropdownButton_->setPictogram(QBImageStore::named(QStringLiteral("dropdown_arrow"), 2.0));
    dropdownButton_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    dropdownButton_->setAction([this](QBAbstractButton*) { buttonPressed(); });
    setSliderControlFrameOf(dropdownButton_, kDropdownFrame);

    // With no title and no symbol, the title shrinks from 40 to 2 points, the control from 104 to
    // 66, and the right-hand parts move left by 38. The value label also takes the button's full
    // width of 40.
    adjustSize();
}

// The filter has to be uninstalled first, because discardPopup only releases one that is not
// installed. The popup is never a child of this control, so it must be deleted explicitly.
QBSliderControlView::~QBSliderControlView() {
    removeMonitor();
    discardPopup();
}

QWidget* QBSliderControlView::popupHost() const {
    QWidget* w = window();
    if (auto* main = qobject_cast<QMainWindow*>(w); main && main->centralWidget()) return main->centralWidget();
    return w;
}

// The cast holds because buttonPressed is the only place that assigns this pointer, and it stores
// a QBBackgroundView.
QBBackgroundView* QBSliderControlView::backgroundView() const {
    return static_cast<QBBackgroundView*>(backgroundView_.data());
}
QBSlider* QBSliderControlView::slider() const { return static_cast<QBSlider*>(slider_.data()); }

bool QBSliderControlView::monitorInstalled() const { return monitor_ && monitor_->installed; }
int QBSliderControlView::installedMonitorCount() { return gInstalledSliderControlMonitors; }

// ---- Values ----

void QBSliderControlView::setTitle(const QString& title) { titleLabel_->setText(title); }
QString QBSliderControlView::title() const { return titleLabel_->text(); }

void QBSliderControlView::setSpecialSymbol(const QString& symbol) {
    if (symbol.isSharedWith(specialSymbol_)) return;
    specialSymbol_ = symbol;
    adjustSize();
}

void QBSliderControlView::setMinValue(double min, double max, double defaultValue) {
    minValue_ = min;
    maxValue_ = max;
    defaultValue_ = defaultValue;
}

void QBSliderControlView::setValue(double value) {
    // This may also be the slider of a closed popup. It receives the full value, while value()
    // later reads back the truncated one: 57.9 becomes 57.
    if (QBSlider* s = slider(); s && s->state() == 0) s->setValue(value);
    setLabelValue(value);
}

void QBSliderControlView::setLabelValue(double value) { valueLabel_->setText(labelText(value, specialSymbol_)); }

double QBSliderControlView::value() const { return valueOfText(valueLabel_->text()); }

void QBSliderControlView::setSlidingCursor(const QCursor& cursor) {
    slidingCursor_ = cursor;
    if (QBSlider* s = slider()) s->setSlidingCursor(cursor);
}

// ---- Layout ----

void QBSliderControlView::adjustSize() {
    const double g = specialSymbol_.isEmpty() ? 0 : kSymbolGap;
    umbrix::Rect b = sliderControlFrameOf(backgroundButton_);
    // Moving left and widening by the same amount keeps the right edge in place.
    b.origin.x -= g;
    b.size.width += g;
    setSliderControlFrameOf(backgroundButton_, b);
    // A button 20 high and a label 14 high give a margin of 3 above and below.
    const double dy = std::ceil((b.height() - valueLabel_->height()) / 2);
    setSliderControlFrameOf(valueLabel_, umbrix::Rect(b.minX() + 2, b.minY() + dy, b.width(), b.height() - 2 * dy));
    umbrix::Rect t = sliderControlFrameOf(titleLabel_);
    // Narrowing the title first makes sizeToFit see a growth of 4 when it restores the width. The
    // control then becomes 4 points wider, and the shift of the right-hand parts returns the
    // button's left edge to where it was.
    t.size.width -= g;
    setSliderControlFrameOf(titleLabel_, t);
    sizeToFit();
}

void QBSliderControlView::sizeToFit() {
    const int before = titleLabel_->width();
    const QFontMetricsF metrics(titleLabel_->font());
    // The two extra points leave room beyond the measured text. setTitle does not come here, so a
    // new title changes the width only at the next fit.
    const int fitted = int(std::ceil(metrics.horizontalAdvance(titleLabel_->text()))) + 2;
    titleLabel_->resize(fitted, titleLabel_->height());
    resize(std::max(0, width() + fitted - before), height());
    // A hidden widget gets no resize event until it is shown, so the parts are moved here. If the
    // event already ran, the size difference is 0 and nothing moves twice.
    followResize();
}

void QBSliderControlView::resizeEvent(QResizeEvent*) { followResize(); }

void QBSliderControlView::followResize() {
    // The value, its button and the drop-down button keep their distance from
    // the right edge; every part keeps its distance from the bottom.
    const int dw = width() - laidOut_.width(), dh = height() - laidOut_.height();
    laidOut_ = size();
    if (dw == 0 && dh == 0) return;
    for (QWidget* w : {static_cast<QWidget*>(backgroundButton_), static_cast<QWidget*>(valueLabel_),
                       static_cast<QWidget*>(dropdownButton_)})
        w->move(w->x() + dw, w->y() + dh);
    titleLabel_->move(titleLabel_->x(), titleLabel_->y() + dh);
}

// ---- Popup ----

void QBSliderControlView::buttonPressed() {
    // A popup still open is closed first, with its filter.
    if (backgroundView_ && backgroundView_->parentWidget()) removePopupFromHost();
    // Must precede discardPopup, which leaves an installed filter alone.
    removeMonitor();
    discardPopup();
    QWidget* host = popupHost();
    // A control that is its own window has no larger widget to hold the popup.
    if (!host || host == this) return;

    const qreal ratio = devicePixelRatioF();
    const QPixmap image = QBImageStore::named(QString::fromLatin1(kPopupImageName), ratio);
    // Pixels are divided by the image's ratio: 240 pixels at ratio 2 make 120 points. A missing
    // image gives an empty popup.
    const umbrix::Size popupSize = image.isNull()
                                       ? umbrix::Size{}
                                       : umbrix::Size{image.width() / image.devicePixelRatio(),
                                                      image.height() / image.devicePixelRatio()};
    auto* popup = new QBBackgroundView;
    popup->resize(int(std::lround(popupSize.width)), int(std::lround(popupSize.height)));
    popup->setBackgroundImage(image);
    backgroundView_ = popup;

    auto* slider = new QBSlider(QRect(0, 0, popup->width(), popup->height()));
    slider_ = slider;
    slider->setMinValue(minValue_);
    slider->setMaxValue(maxValue_);
    slider->setDefaultValue(defaultValue_);
    slider->setValue(value());
    const umbrix::Size made{double(slider->width()), double(slider->height())};
    // The parent is set before the frame, because the flip to widget coordinates needs the popup's
    // height.
    slider->setParent(popup);
    setSliderControlFrameOf(slider, sliderFrame(popupSize, made));

    // mapTo requires the host to be an ancestor of this control, so in a main window with a
    // central widget the control must sit inside that widget.
    const QPoint lowerLeft = mapTo(host, QPoint(0, height()));
    const umbrix::Point origin = QBCoordinates::toLayout(QPointF(lowerLeft), host->height());
    const umbrix::Rect frame = popupFrame(origin, width(), popupSize);

    // Connected after the starting value is set, so that setting it cannot come back as a change
    // and send the action.
    slider->setTarget(this, &QBSliderControlView::sliderChanged);
    slider->setShowOnlyBody(true);

    // setParent hides a widget, so show has to come afterwards.
    popup->setParent(host);
    popup->setGeometry(QBCoordinates::toWidgetRect(frame, host->height()));
    popup->raise();
    popup->show();
    popupHost_ = host;
    dismissal_ = dismissalRect(frame);

    monitor_ = new QBSliderControlMonitor(this);
    qApp->installEventFilter(monitor_);
    monitor_->installed = true;
    ++gInstalledSliderControlMonitors;
}

void QBSliderControlView::sliderChanged(QBSlider* slider) {
    // The text is updated before the action goes out, so a receiver that calls value() reads the
    // new number.
    setLabelValue(slider->value());
    sendLeftAction();
}

void QBSliderControlView::hideSlider() {
    // A popup already closed by the filter has no parent, so this returns and leaves it to
    // discardPopup.
    if (!backgroundView_ || !backgroundView_->parentWidget()) return;
    removePopupFromHost();
    // The last slider outlives its popup.
    if (slider_ && slider_->parentWidget() == backgroundView_) slider_->setParent(nullptr);
    delete backgroundView_.data();
    // The filter is uninstalled while monitor_ still points to it, which keeps the count right.
    // deleteLater then lets a filter call in progress finish.
    removeMonitor();
    if (monitor_) monitor_->deleteLater();
    monitor_ = nullptr;
}

bool QBSliderControlView::monitorEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Other mouse buttons neither close the popup nor get swallowed.
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton) return false;
        const QPointF global = me->globalPosition();
        if (backgroundView_ && backgroundView_->parentWidget() && popupHost_) {
            const QPointF at = popupHost_->mapFromGlobal(global);
            const QRectF d = QBCoordinates::toWidget(dismissal_, popupHost_->height());
            // The left and top edges count as inside, the right and bottom edges as outside. A
            // press inside stays open and normally travels on to the slider.
            const bool inside = at.x() >= d.left() && at.x() < d.right() && at.y() >= d.top() && at.y() < d.bottom();
            if (!inside) {
                removePopupFromHost();
                removeMonitor();
            }
        }
        // A press on the drop-down button would open the popup again.
        if (QWidget* holder = dropdownButton_->parentWidget()) {
            // Tested even after the popup was closed just above, so one press on the button acts
            // as a close. The button's geometry is in its parent's coordinates, hence the second
            // mapping.
            const QPointF at = holder->mapFromGlobal(global);
            if (QRectF(dropdownButton_->geometry()).contains(at)) return true;
        }
        return false;
    }
    case QEvent::ShortcutOverride:
        // Escape is the popup's, not a shortcut's.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the
            // next case uses to close the popup.
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        removePopupFromHost();
        removeMonitor();
        return true;
    default:
        return false;
    }
}

// Having no parent is what marks a popup as closed throughout this class. Once detached, it
// belongs to the control until discardPopup deletes it.
void QBSliderControlView::removePopupFromHost() {
    if (!backgroundView_ || !backgroundView_->parentWidget()) return;
    backgroundView_->hide();
    backgroundView_->setParent(nullptr);
}

// Can run from inside the filter's own eventFilter, so it uninstalls the object without deleting
// it. Repeated calls do nothing.
void QBSliderControlView::removeMonitor() {
    if (!monitor_ || !monitor_->installed) return;
    qApp->removeEventFilter(monitor_);
    monitor_->installed = false;
    --gInstalledSliderControlMonitors;
}

// Call removeMonitor first. A slider still inside the popup is deleted as its child, and the
// QPointers then clear themselves.
void QBSliderControlView::discardPopup() {
    if (monitor_ && !monitor_->installed) {
        monitor_->deleteLater();
        monitor_ = nullptr;
    }
    // The previous slider goes with its popup, or alone once detached.
    if (slider_ && !slider_->parentWidget()) delete slider_.data();
    if (backgroundView_) delete backgroundView_.data();
}
