/*
 * Lays out the slider's parts and turns mouse, tablet, keyboard and typed input into a value that
 * it reports to the owning QBSlider. Two members hold the value: value_ in the owner's units and
 * thumbFrame_ as a position. setValue() goes from value to thumb, while drags move the thumb first
 * and read the value back with takeRoundedValue(). state_ tracks a gesture: 1 for a press on the
 * thumb, 2 for a first change, 3 while it goes on, 4 at its end and 0 at rest. setValue() itself
 * reports nothing; the input handlers call send().
 */
#include "ui/panels/slider/QBSliderView.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabletEvent>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <set>

#include "document/QBNotificationNames.h"
#include "effects/model/QBParameter.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderBodyView.h"
#include "ui/panels/slider/QBSliderColorView.h"
#include "ui/panels/slider/QBSliderGradeView.h"
#include "ui/panels/slider/QBSliderThumbView.h"
#include "ui/panels/slider/QBNumberScanner.h"
#include "ui/panels/slider/QBValueFormatter.h"

// One application-wide watcher serves every slider: a press outside a value
// field that is being typed into ends the entry (and applies it); Escape
// drops it. Events pass on unchanged.
class QBSliderEventMonitor : public QObject {
public:
    // Created by the first slider and installed on the application object, which has to exist by
    // then. As an application filter it sees events before their target widgets do.
    static QBSliderEventMonitor& shared() {
        static QBSliderEventMonitor* monitor = [] {
            auto* m = new QBSliderEventMonitor;
            qApp->installEventFilter(m);
            return m;
        }();
        return *monitor;
    }
    // The set holds plain pointers, so each slider adds itself in its constructor and has to
    // remove itself in its destructor.
    void add(QBSliderView* v) { views_.insert(v); }
    void remove(QBSliderView* v) { views_.erase(v); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton) return false;
            // Runs over a copy, because ending an entry calls the owner, and the set may change
            // meanwhile.
            for (QBSliderView* v : snapshot()) {
                if (!v->isTextEditing()) continue;
                // The press may be aimed at another widget or window, so its position is brought
                // into this slider's coordinates by way of the screen.
                const QPointF local = v->mapFromGlobal(me->globalPosition());
                if (!v->isInFrame(local, v->fieldFrame_, 0.0)) v->endTextEditing();
            }
        } else if (event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
            for (QBSliderView* v : snapshot())
                if (v->isTextEditing()) v->cancelTextEditing();
        }
        return false;
    }

private:
    std::vector<QBSliderView*> snapshot() const { return {views_.begin(), views_.end()}; }
    std::set<QBSliderView*> views_;
};

namespace {

bool isTextInput(const QWidget* w) {
    // qobject_cast gives null for null, so having no focus widget counts as not being a text
    // input.
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

void place(QWidget* w, const QRectF& frame) { w->setGeometry(frame.toRect()); }

}  // namespace

QBSliderView::QBSliderView(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves with no button held would not arrive and updateCursor() could not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_TabletTracking, true);
    // Qt holds the resize event back until the widget is shown. layoutParts() uses the children,
    // which do not exist yet at this point.
    resize(240, kHeight);

    const QFont font = QBFonts::roboto(11);
    textLabel_ = new QLabel(this);
    textLabel_->setFont(font);
    bodyView_ = new QBSliderBodyView(this);
    gradeView_ = new QBSliderGradeView(this);
    valueBackground_ = new QBSliderColorView(this);
    valueField_ = new QLineEdit(this);
    valueField_->setFont(font);
    valueField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueField_->setFrame(true);
    // The explicit hide is also the "not typing" state, since isTextEditing() asks isHidden().
    valueField_->hide();
    valueLabel_ = new QLabel(this);
    valueLabel_->setFont(font);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    thumbView_ = new QBSliderThumbView(this);
    // Presses on these parts fall through to this view, which tests them against the frames
    // itself. The value field is left out, so it gets its own mouse events while it is visible.
    for (QWidget* w : std::initializer_list<QWidget*>{textLabel_, bodyView_, gradeView_, valueBackground_, valueLabel_,
                                                      thumbView_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    // The parts as laid out for a 240-point slider (heights are fixed).
    const QSize ts = QBSliderThumbView::preferredSize();
    titleFrame_ = QRectF(0, 3, 80, 16);
    bodyFrame_ = QRectF(85, 7, 110, 8);
    gradeFrame_ = QRectF(86, 16, 110, 5);
    // The track spans y = 7 to 15, so its middle is 11. The added half point makes up for the
    // empty point at the bottom of the thumb view: the middle of the image lands on 11.
    thumbFrame_ = QRectF(85, 11 - ts.height() * 0.5 + 0.5, ts.width(), ts.height());
    fieldFrame_ = QRectF(198, 2, 40, 18);
    labelFrame_ = QRectF(196, 3, 40, 18);
    backgroundFrame_ = QRectF(200, 2, 38, 18);

    pressure_ = 0;
    valueFormat_ = 0;
    formatter_ = QBValueFormatter::forValueFormat(0);
    valueField_->setValidator(formatter_.get());
    // Lets eventFilter() see when the field loses the focus.
    valueField_->installEventFilter(this);
    connect(valueField_, &QLineEdit::returnPressed, this, [this] { endTextEditing(); });
    setInvertColors(false);
    valueBackground_->setColor(QBColors::white(200, 0.1));
    setHighlighted(false);
    QBSliderEventMonitor::shared().add(this);
    setShowsNotch(true);
    setValueFormat(0);
}

QBSliderView::~QBSliderView() {
    // After this the monitor no longer holds a pointer to the slider.
    QBSliderEventMonitor::shared().remove(this);
    // The override cursor applies to the whole application, so a slider destroyed in the middle of
    // a scrub has to give the pointer back.
    if (pointerHidden_) QGuiApplication::restoreOverrideCursor();
    // formatter_ goes with the members, before QWidget's destructor deletes the field, so the
    // field lets go of it first.
    valueField_->setValidator(nullptr);
}

void QBSliderView::setOwnerSlider(QBSlider* owner) { owner_ = owner; }

// Without an owner the slider runs from -100 to 100 with a default of 0 and counts as enabled.
double QBSliderView::minValue() const { return owner_ ? owner_->minValue() : -100.0; }
double QBSliderView::maxValue() const { return owner_ ? owner_->maxValue() : 100.0; }
double QBSliderView::defaultValue() const { return owner_ ? owner_->defaultValue() : 0.0; }
bool QBSliderView::ownerEnabled() const { return owner_ ? owner_->isSliderEnabled() : true; }

QFont QBSliderView::titleFont() const { return textLabel_->font(); }

QRectF QBSliderView::workFrame() const {
    // Taken from bodyFrame_ and not from the body view, so it is right even before applyFrames()
    // has moved the widgets.
    return QRectF(bodyFrame_.x() + 1.0, bodyFrame_.y(), bodyFrame_.width() - 2.0, bodyFrame_.height());
}

bool QBSliderView::isInFrame(const QPointF& p, const QRectF& frame, double apron) const {
    // The apron widens the frame on each side, and points on the edge count as inside.
    const QRectF r = frame.adjusted(-apron, -apron, apron, apron);
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// ---------------------------------------------------------------------------
// Layout

void QBSliderView::setNeedsLayout() { layoutParts(); }

void QBSliderView::resizeEvent(QResizeEvent*) { layoutParts(); }

void QBSliderView::layoutParts() {
    setLabelValue(float(value_));
    gradeView_->setVisible(owner_ && owner_->showGrade());
    // Shrinks title and value to their text so that the track gets the rest. A title 40.2 wide
    // gives T = 47. A largest value 18.6 wide gives V = 25, so d = 15 and the field goes from 40
    // to 25, the background from 38 to 23. A second pass finds d = 0 and changes nothing.
    if (maximizeSliderRange_) {
        const QFontMetricsF titleMetrics(textLabel_->font()), valueMetrics(valueLabel_->font());
        double t = titleMetrics.horizontalAdvance(textLabel_->text());
        // A width supplied by the owner replaces the measured one.
        if (owner_ && owner_->textWidth() != QBSlider::kUnmeasured) t = owner_->textWidth();
        QString maxText = valueFormat_ == 1 ? QString::asprintf("%0.2f", maxValue())
                                            : QString::number(qint64(std::clamp(maxValue(), -2e9, 2e9)));
        // Leaves room for the "+ " that setLabelValue() puts in front of positive values.
        if (owner_ && owner_->showsPlusSign()) maxText.prepend(QStringLiteral("   "));
        const double T = std::floor(t + 7.0), V = std::floor(valueMetrics.horizontalAdvance(maxText) + 7.0);
        const double d = fieldFrame_.width() - V;
        titleFrame_.setWidth(T);
        fieldFrame_.setWidth(fieldFrame_.width() - d);
        labelFrame_.setWidth(labelFrame_.width() - d);
        backgroundFrame_.setWidth(backgroundFrame_.width() - d);
    }
    if (showOnlyBody_) {
        titleFrame_.setWidth(QFontMetricsF(textLabel_->font()).horizontalAdvance(textLabel_->text()) + 4.0);
        fieldFrame_.setWidth(1.0);
        labelFrame_.setWidth(1.0);
        backgroundFrame_.setWidth(1.0);
    }
    // From here each part is placed from the one to its left, so the order matters. With a title
    // of 47 and a value of 25 in a 240-point view the body starts at 52, d is 48 and the body
    // grows from 110 to 158; the field then runs from 213 to 238, 2 points from the edge.
    bodyFrame_.moveLeft(titleFrame_.x() + titleFrame_.width() + 5.0);
    gradeFrame_.moveLeft(bodyFrame_.x() + 1.0);
    const double d = width() - (bodyFrame_.x() + bodyFrame_.width() + fieldFrame_.width() + 5.0);
    bodyFrame_.setWidth(bodyFrame_.width() + d);
    gradeFrame_.setWidth(gradeFrame_.width() + d);
    fieldFrame_.moveLeft(bodyFrame_.x() + bodyFrame_.width() + 3.0);
    labelFrame_.moveLeft(fieldFrame_.x() - 2.0);
    labelFrame_.moveTop(fieldFrame_.y() + 1.0);
    backgroundFrame_.moveLeft(fieldFrame_.x() + 2.0);
    // The first layout places the thumb; so does a later one that changed
    // the track's length (a resized slider), unless the thumb is held.
    const bool trackChanged = bodyFrame_.width() != laidOutTrackWidth_ && !thumbHighlighted() && !fineTuning_;
    if (!didLayoutSublayers_ || trackChanged) {
        // Placing the thumb rounds it to a whole point. During a drag or scrub that would throw
        // away the fraction the steps have built up.
        const double range = maxValue() - minValue();
        setSliderValue(range != 0.0 ? (value_ - minValue()) / range : 0.0);
        didLayoutSublayers_ = true;
    }
    laidOutTrackWidth_ = bodyFrame_.width();
    applyFrames();
    validateBodyValue();
}

void QBSliderView::applyFrames() {
    place(textLabel_, titleFrame_);
    place(bodyView_, bodyFrame_);
    place(gradeView_, gradeFrame_);
    place(valueField_, fieldFrame_);
    place(valueLabel_, labelFrame_);
    place(valueBackground_, backgroundFrame_);
    // The position is rounded but the size is taken over directly, so the thumb keeps its size at
    // fractional positions.
    thumbView_->setGeometry(QRect(int(std::lround(thumbFrame_.x())), int(std::lround(thumbFrame_.y())),
                                  int(thumbFrame_.width()), int(thumbFrame_.height())));
    // Keeps the thumb above the track it overlaps.
    thumbView_->raise();
}

// ---------------------------------------------------------------------------
// Value and thumb

double QBSliderView::sliderValue() const {
    // The fraction is where the thumb's centre lies in the work frame. Within half a point of an
    // end it snaps to 0 or 1, because a thumb of odd width cannot be centred exactly on the end
    // once its position is whole.
    const QRectF wf = workFrame();
    const double c = thumbFrame_.x() + thumbFrame_.width() * 0.5;
    if (c <= wf.x() + 0.5) return 0.0;
    if (c >= wf.x() + wf.width() - 0.5) return 1.0;
    if (!(wf.width() > 0)) return 0.0;
    return (c - wf.x()) / wf.width();
}

void QBSliderView::setSliderValue(double t) {
    if (!std::isfinite(t)) t = 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QRectF wf = workFrame();
    const double half = thumbFrame_.width() * 0.5;
    // For a thumb 11 wide and a work frame from 86 to 194, t = 0 takes 5 off and puts the left
    // edge at 81, centre 86.5; t = 1 takes 6 off and puts it at 188, centre 193.5. Both centres
    // are just close enough for sliderValue() to return exactly 0 and 1.
    const double h = t >= 0.5 ? std::ceil(half) : std::floor(half);
    thumbFrame_.moveLeft(std::round(t * wf.width() + wf.x() - h));
    applyFrames();
    validateBodyValue();
}

void QBSliderView::setValue(double v) {
    const double mn = minValue(), mx = maxValue();
    if (!std::isfinite(v)) return;
    // Changes of up to a ten-thousandth of the range are dropped: from -100 to 100 that is 0.02.
    if (std::abs(value_ - v) <= (mx - mn) / 10000.0) return;
    // std::clamp() needs its bounds in order, so a range given upside down is sorted first.
    value_ = std::clamp(v, std::min(mn, mx), std::max(mn, mx));
    double t = (value_ - mn) / (mx - mn);
    // An empty range gives no fraction; 0 puts the thumb at the left end and makes the label show
    // the minimum.
    if (!std::isfinite(t)) t = 0.0;
    setSliderValue(t);
    setLabelValue(float(mn + (mx - mn) * t));
    validateBodyValue();
}

void QBSliderView::validateBodyValue() {
    const double mn = minValue(), mx = maxValue(), def = defaultValue();
    double d = defaultNormalized_;
    // The default as a fraction of the track: 0 when it is the minimum, 50 / 200 = 0.25 for a
    // range of 0 to 200 with default 50, and 0.5 for -100 to 100 with default 0.
    if (mn == def) d = 0.0;
    else if (mn >= 0) d = def / mx;
    else if (mx + mn == def) d = 0.5;
    if (!std::isfinite(d)) d = 0.0;
    defaultNormalized_ = d;
    bodyView_->setSliderDefaultValueNormalized(d);
    // Read from the thumb and not from value_, so the fill follows the thumb.
    bodyView_->setSliderValue(sliderValue());
    // Needed even when the value is unchanged, since setting the default does not repaint.
    bodyView_->update();
}

// ---------------------------------------------------------------------------
// Labels

void QBSliderView::setLabelValue(float x) {
    QString text;
    // Format 1 shows quarters: 1.3 times 4 is 5.2, rounded to 5, shown as 1.25. The other formats
    // show whole numbers, held to the 32-bit range before the conversion.
    if (valueFormat_ == 1) text = QString::asprintf("%0.2f", double(std::round(4.0f * x) * 0.25f));
    else text = QString::number(qint64(std::clamp(double(std::round(x)), -2147483648.0, 2147483647.0)));
    // Text being typed must not be overwritten by a value that arrives meanwhile.
    if (!isTextEditing()) valueField_->setText(text);
    QString shown = text;
    // The space after the sign goes into the label alone; the field keeps "-12", which can be
    // parsed again.
    if (x < 0) shown.replace(QLatin1String("-"), QLatin1String("- "));
    else if (x > 0 && owner_ && owner_->showsPlusSign()) shown = QStringLiteral("+ ") + shown;
    valueLabel_->setText(shown);
}

// ---------------------------------------------------------------------------
// Reports

void QBSliderView::send() {
    if (owner_) owner_->sendEvent();
}

void QBSliderView::postState(char state) {
    if (!owner_) return;
    umbrix::UserInfo info;
    info.set("value", std::int8_t(state));
    // The key is left out when there is no represented object, so observers have to allow for its
    // absence.
    if (owner_->representedObject()) info.setObject<QBParameter>(QBSliderRepresentedObjectKey, owner_->representedObject());
    umbrix::NotificationCenter::defaultCenter().post(QBSliderDidChangeStateNotification,
                                                     static_cast<const void*>(owner_), std::move(info));
}

bool QBSliderView::thumbHighlighted() const { return thumbView_->highlighted(); }
void QBSliderView::setThumbHighlighted(bool on) { thumbView_->setHighlighted(on); }

void QBSliderView::takeRoundedValue() {
    // Turns the thumb's position into a value and rounds it for the current format. The thumb
    // itself is not moved to the rounded value, so steps smaller than one unit still add up.
    const double raw = minValue() + sliderValue() * (maxValue() - minValue());
    value_ = QBValueFormatter::forValueFormat(valueFormat_)->roundedValue(raw);
}

// ---------------------------------------------------------------------------
// Mouse

void QBSliderView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    clickCount_ = 1;
    mouseDown(e->position(), e->globalPosition());
}

void QBSliderView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click has been delivered as a press
    // already; the release that follows counts two clicks.
    if (e->button() == Qt::LeftButton) clickCount_ = 2;
}

void QBSliderView::mouseMoveEvent(QMouseEvent* e) {
    // Moves without the left button merely choose the cursor.
    if (e->buttons() & Qt::LeftButton) mouseDragged(e->position(), e->globalPosition());
    else updateCursor(e->position());
}

void QBSliderView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    mouseUp(e->position());
    clickCount_ = 1;
}

void QBSliderView::mouseDown(const QPointF& p, const QPointF& global) {
    if (!ownerEnabled()) return;
    // The starting point for the first delta of a scrub.
    previousGlobal_ = global;
    if (isInFrame(p, thumbFrame_, 1.0)) {
        lastDragLocation_ = p;
        setThumbHighlighted(true);
        // Counts presses on the thumb in a row; mouseUp() takes a double click as a reset to the
        // default if there were at least two. A press on the track sets it back to 0.
        ++consequetiveThumbClicks_;
        state_ = 1;
        send();
    } else {
        // The track is thin, so its hit area is extended up and down by the height that the view
        // has left over.
        const double grow = height() - bodyFrame_.height();
        const QRectF hit = bodyFrame_.adjusted(0, -grow, 0, grow);
        const QRectF wf = workFrame();
        if (isInFrame(p, hit, 0.0) && maxValue() != minValue() && wf.width() > 0) {
            // Two per cent at each end snap to the limit. With a work frame 108 wide, an offset of
            // 2 gives 0.0185 and becomes 0, and 106 gives 0.981 and becomes 1.
            double t = std::floor(p.x() - wf.x()) / wf.width();
            if (t < 0.02) t = 0.0;
            if (t > 0.98) t = 1.0;
            const double v = minValue() + (maxValue() - minValue()) * t;
            if (v != value_) {
                setValue(v);
                // The jump is reported at once as a change. The 4 left behind makes mouseUp() send
                // the closing report even if no drag follows.
                state_ = 2;
                send();
                state_ = 4;
            }
            lastDragLocation_ = p;
            // The thumb now counts as held, so the same press can go on as a drag.
            setThumbHighlighted(true);
            consequetiveThumbClicks_ = 0;
        }
    }
    fineTuning_ = false;
}

void QBSliderView::mouseDragged(const QPointF& p, const QPointF& global) {
    if (!ownerEnabled()) return;
    if (thumbHighlighted()) {
        // After a press on the thumb the first move sets 2 and posts nothing, the second posts 2,
        // and later ones post 3. After a jump on the track the first move already posts 2.
        // mouseUp() posts 4 if the drag got as far as 3, so an observer that saw a 2 also gets the
        // end.
        const char s = state_;
        state_ = s == 1 ? 2 : 3;
        if (s == 3) postState(3);
        else if (s != 1) postState(2);
        if (maxValue() == minValue()) return;
        thumbDragStep(p.x() - lastDragLocation_.x(), p);
        send();
        updateCursor(p);
        return;
    }
    // Fine-tune scrubbing over the value.
    if (!fineTuning_) {
        // A scrub has to begin over the value; once fineTuning_ is set the pointer's place no
        // longer matters.
        if (!isInFrame(p, fieldFrame_, 0.0)) return;
        lastMousePosition_ = global;
        state_ = 2;
        send();
        if (value_ != defaultValue()) {
            // Override cursors are stacked, so the flag makes sure that one push is matched by one
            // restore.
            if (!pointerHidden_) {
                QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
                pointerHidden_ = true;
            }
            fineTuning_ = true;
            state_ = 3;
        }
    }
    // Has to be taken before previousGlobal_ is overwritten below.
    const double dx = global.x() - previousGlobal_.x();
    // The pointer stays where the scrub began; the motion this warp causes
    // arrives with no horizontal delta and is ignored below.
    QCursor::setPos(lastMousePosition_.toPoint());
    // The pointer has been put back, so the next delta counts from there.
    previousGlobal_ = lastMousePosition_;
    if (dx == 0.0 || maxValue() == minValue()) return;
    scrubStep(dx);
}

void QBSliderView::thumbDragStep(double dx, const QPointF& p) {
    const QRectF wf = workFrame();
    const double h = std::floor(thumbFrame_.width() * 0.5);
    const double wanted = thumbFrame_.x() + dx;
    // Keeps the thumb's middle within the work frame: a thumb 11 wide on 86 to 194 may have its
    // left edge from 81 to 188. The inner max keeps the upper bound from falling below the lower
    // one on a very short track, as std::clamp() requires.
    const double x = std::clamp(wanted, wf.x() - h, std::max(wf.x() - h, wf.x() + wf.width() - (h + 1.0)));
    thumbFrame_.moveLeft(x);
    // Leaves out the part of the move that the clamp swallowed. If the pointer overshoots the end
    // by 10 points, the thumb waits until it has come back those 10 points, and so stays under the
    // spot where it was grabbed.
    lastDragLocation_ = QPointF(p.x() - (wanted - x), p.y());
    applyFrames();
    // Reads thumbFrame_, so the thumb has to be moved first; track and label then follow the
    // result. The report is left to mouseDragged().
    takeRoundedValue();
    validateBodyValue();
    setLabelValue(float(value_));
}

void QBSliderView::scrubStep(double dx) {
    double k = valueFormat_ == 1 ? 4.0 : 3.0;
    const double q = valueFormat_ == 1 ? 0.25 : 1.0;
    // Pen pressure changes the divisor: with k = 3 a light touch gives nearly 6, a pressure of
    // 0.25 gives 3.5 and full pressure 1, so pressing harder takes larger steps. A pressure of 0,
    // as with a mouse, leaves k alone.
    if (pressure_ != 0.0) k = 2.0 * k + (1.0 - 2.0 * k) * std::sqrt(pressure_);
    const double direction = dx < 0 ? -1.0 : 1.0;
    // Of dx only the direction counts, so each move is one step however fast the pointer goes. At
    // 240 points wide, range 200 and k = 3, a step is 240 / 200 / 3 = 0.4 points; thumbFrame_
    // keeps the fraction, so small steps accumulate.
    const double step = (q * direction * width() / (maxValue() - minValue())) / k;
    // An empty range makes the step infinite, and the thumb stays put.
    if (!std::isfinite(step)) return;
    const QRectF wf = workFrame();
    const double h = std::floor(thumbFrame_.width() * 0.5);
    thumbFrame_.moveLeft(std::clamp(thumbFrame_.x() + step, wf.x() - h,
                                    std::max(wf.x() - h, wf.x() + wf.width() - (h + 1.0))));
    applyFrames();
    takeRoundedValue();
    validateBodyValue();
    setLabelValue(float(value_));
    send();
}

void QBSliderView::mouseUp(const QPointF& p) {
    if (!ownerEnabled()) return;
    // Saved because state_ changes below, while the last notification depends on how the drag
    // stood at the release.
    const char s = state_;
    // A plain click on the value opens the field. This has to be tested before the two flags are
    // cleared, or a scrub or thumb drag that ends over the value would open it too.
    if (isInFrame(p, fieldFrame_, 0.0) && !fineTuning_ && !thumbHighlighted()) {
        beginTextEditing();
        consequetiveThumbClicks_ = 0;
    }
    if (fineTuning_) {
        fineTuning_ = false;
        if (pointerHidden_) {
            QGuiApplication::restoreOverrideCursor();
            pointerHidden_ = false;
        }
    }
    setThumbHighlighted(false);
    // Both kinds of double click reset to the default: on the thumb after two presses in a row, or
    // on the title.
    const bool doubleOnThumb = consequetiveThumbClicks_ > 1 && clickCount_ == 2;
    const bool doubleOnTitle = consequetiveThumbClicks_ <= 1 && isInFrame(p, titleFrame_, 0.0) && clickCount_ == 2;
    if (doubleOnThumb || doubleOnTitle) {
        if (value_ != defaultValue()) {
            setValue(defaultValue());
            state_ = 2;
            send();
            state_ = 4;
        }
        send();
        consequetiveThumbClicks_ = 0;
    }
    // Closes a gesture left in one of these states with a report in state 4, then returns to rest.
    if (state_ == 1 || state_ == 3 || state_ == 4) {
        state_ = 4;
        send();
        state_ = 0;
    }
    if (s == 3) postState(4);
    updateCursor(p);
}

void QBSliderView::tabletEvent(QTabletEvent* e) {
    // Kept for scrubStep(). The release puts it back to 0, so that later mouse scrubs use the
    // normal step.
    if (e->type() == QEvent::TabletRelease) pressure_ = 0.0;
    else pressure_ = e->pressure();
    e->ignore();  // the mouse events follow
}

// ---------------------------------------------------------------------------
// Keys

void QBSliderView::keyPressEvent(QKeyEvent* e) {
    const QString key = e->text();
    // "=" counts as up because it shares a key with "+" on many keyboards, so Shift is not needed.
    const bool up = key == QLatin1String("=") || key == QLatin1String("+");
    const bool down = key == QLatin1String("-");
    if ((!up && !down) || !ownerEnabled()) {
        QWidget::keyPressEvent(e);
        return;
    }
    // The first press reports state 2; repeats of a held key find 3 and keep it.
    if (state_ == 0) state_ = 2;
    // A fortieth of the range: 5 for -100 to 100. setValue() stops the value at the limits.
    const double step = (maxValue() - minValue()) * 0.025;
    setValue(value_ + (up ? step : -step));
    send();
    state_ = 3;
}

void QBSliderView::keyReleaseEvent(QKeyEvent* e) {
    // A held key produces repeated releases; reacting to them would close the gesture after each
    // repeat.
    if (e->isAutoRepeat()) return;
    const QString key = e->text();
    const bool ours = key == QLatin1String("=") || key == QLatin1String("+") || key == QLatin1String("-");
    if (ours && ownerEnabled()) {
        if (state_ == 3) {
            state_ = 4;
            send();
            state_ = 0;
        }
        return;
    }
    // Hovering took the focus from this widget, so releases that are not the slider's own are
    // passed on to it. Other sliders are left out, which keeps a release from travelling from
    // slider to slider.
    if (lastResponder_ && !qobject_cast<QBSliderView*>(lastResponder_.data()) && lastResponder_ != this)
        QApplication::sendEvent(lastResponder_, e);
    QWidget::keyReleaseEvent(e);
}

// ---------------------------------------------------------------------------
// Typed entry

bool QBSliderView::isTextEditing() const { return !valueField_->isHidden(); }

void QBSliderView::beginTextEditing() {
    if (isTextEditing()) return;
    valueLabel_->hide();
    valueField_->show();
    valueField_->raise();
    bool ok = false;
    // The number to show again if the field is left empty. Text such as "1.25" is not an integer,
    // so value_ is rounded in its place.
    savedValue_ = qint32(valueField_->text().toInt(&ok));
    if (!ok) savedValue_ = qint32(std::lround(std::clamp(value_, -2147483648.0, 2147483647.0)));
    valueField_->setFocus(Qt::MouseFocusReason);
    valueField_->selectAll();
}

void QBSliderView::endTextEditing() {
    if (!isTextEditing()) return;
    // Hiding comes first: it makes isTextEditing() false, so the loss of focus that follows does
    // not end the entry a second time, and setLabelValue() may write to the field again.
    valueField_->hide();
    valueLabel_->show();
    if (valueField_->hasFocus()) valueField_->clearFocus();
    const QString text = valueField_->text();
    // Nothing usable was typed, so the old number returns and no report is sent.
    if (text.isEmpty() || text == QLatin1String("-")) {
        setLabelValue(float(savedValue_));
        return;
    }
    const std::optional<float> typed = QBNumberScanner::wholeFloat(text);
    if (!typed) {
        setLabelValue(float(value_));
        return;
    }
    const double d = *typed;
    // With limits of -100 and 100, a typed 150 shows 100 here, and setValue() clamps the value to
    // match.
    if (d < minValue()) setLabelValue(float(minValue()));
    else if (d > maxValue()) setLabelValue(float(maxValue()));
    if (d != value_) {
        setValue(d);
        // Typing is a single change without a drag, so the state goes straight back to rest.
        state_ = 2;
        send();
        state_ = 0;
    }
}

void QBSliderView::cancelTextEditing() {
    if (!isTextEditing()) return;
    valueField_->hide();
    valueLabel_->show();
    if (valueField_->hasFocus()) valueField_->clearFocus();
    // Puts value_ back into both label and field; the typed text is dropped and nothing is sent.
    setLabelValue(float(value_));
}

bool QBSliderView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == valueField_ && event->type() == QEvent::FocusOut && isTextEditing()) {
        auto* fe = static_cast<QFocusEvent*>(event);
        // Opening the field's context menu or switching to another window also takes the focus
        // away, but the entry stays open for those.
        if (fe->reason() != Qt::PopupFocusReason && fe->reason() != Qt::ActiveWindowFocusReason) endTextEditing();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Pointer, highlight, cursors

void QBSliderView::enterEvent(QEnterEvent*) { mouseEntered(); }
void QBSliderView::leaveEvent(QEvent*) { mouseExited(); }

void QBSliderView::mouseEntered() {
    setHighlighted(true);
    QWidget* focus = QApplication::focusWidget();
    // Takes the focus on hover, so that + and - work without a click, but not from a field someone
    // is typing in. The previous holder is remembered for keyReleaseEvent().
    if (!isTextInput(focus)) {
        if (focus != this) lastResponder_ = focus;
        setFocus(Qt::MouseFocusReason);
    }
}

void QBSliderView::mouseExited() { setHighlighted(false); }

void QBSliderView::setHighlighted(bool on) {
    // A disabled slider does not light up, even with the pointer over it.
    highlighted_ = on && ownerEnabled();
    applyTextColors();
    // Alpha 1 when highlighted, 0 otherwise.
    valueBackground_->setVisible(highlighted_ && !showOnlyBody_);
}

void QBSliderView::applyTextColors() {
    // Colours not set yet get their usual values here, so this can be called at any time.
    if (!normalTextColor_.isValid()) normalTextColor_ = QColor::fromRgbF(117.0f / 255.0f, 117.0f / 255.0f, 117.0f / 255.0f, 1.0f);
    if (!highlightedTextColor_.isValid()) highlightedTextColor_ = QColor(Qt::white);
    const QColor c = highlighted_ ? highlightedTextColor_ : normalTextColor_;
    for (QLabel* l : {textLabel_, valueLabel_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, c);
        l->setPalette(pal);
    }
}

void QBSliderView::setInvertColors(bool on) {
    invertColors_ = on;
    if (on) {
        normalTextColor_ = highlightedTextColor_ = QColor(Qt::black);
    } else {
        highlightedTextColor_ = QColor(Qt::white);
        normalTextColor_ = QColor::fromRgbF(117.0f / 255.0f, 117.0f / 255.0f, 117.0f / 255.0f, 1.0f);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{textLabel_, valueLabel_}) {
        if (on) {
            // Qt deletes the effect that is replaced or removed, so switching back and forth
            // leaves none behind.
            w->setGraphicsEffect(nullptr);
        } else {
            auto* shadow = new QGraphicsDropShadowEffect(w);
            shadow->setColor(Qt::black);
            shadow->setBlurRadius(0);
            shadow->setOffset(1.0, -1.0);  // (1, 1) upwards
            w->setGraphicsEffect(shadow);
        }
    }
    // Applies the new colours without changing the highlight, unless the owner has been disabled
    // since.
    setHighlighted(highlighted_);
}

void QBSliderView::updateCursor(const QPointF& p) {
    if (!ownerEnabled()) {
        unsetCursor();
        return;
    }
    // The order decides: a held thumb keeps the owner's cursor even while the pointer passes over
    // the value.
    if (thumbHighlighted() && owner_ && owner_->hasSlidingCursor()) setCursor(owner_->slidingCursor());
    else if (isInFrame(p, fieldFrame_, 0.0)) setCursor(Qt::SizeHorCursor);
    else unsetCursor();
}

void QBSliderView::setAlphaValue(double alpha) {
    alpha_ = alpha;
    if (alpha >= 1.0) {
        setGraphicsEffect(nullptr);
        // setGraphicsEffect(nullptr) has deleted the effect, so the pointer to it has to go as
        // well; a later alpha below 1 creates a new one.
        opacity_ = nullptr;
        return;
    }
    if (!opacity_) {
        opacity_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(opacity_);
    }
    opacity_->setOpacity(alpha);
}

// ---------------------------------------------------------------------------
// Configuration

void QBSliderView::setLabel(const QString& label) {
    textLabel_->setText(label);
    // The body needs the title to tell whether it is a colour slider. The width of the title is
    // measured again at the next layoutParts(), not here.
    bodyView_->setLabel(textLabel_->text());
    bodyView_->update();
}

QString QBSliderView::label() const { return textLabel_->text(); }

void QBSliderView::setGradientColors(const QList<QColor>& colors) {
    if (colors == bodyView_->colors()) return;
    bodyView_->setColors(colors);
    bodyView_->update();
}

void QBSliderView::setShowsValueWithColor(bool on) {
    showsValueWithColor_ = on;
    bodyView_->setShowsValueWithColor(on);
    bodyView_->update();
}

void QBSliderView::setShowsNotch(bool on) {
    showsNotch_ = on;
    bodyView_->setShowsNotch(on);
    bodyView_->update();
}

void QBSliderView::setValueFormat(int format) {
    if (format == valueFormat_ && formatter_) return;
    valueFormat_ = format;
    auto next = QBValueFormatter::forValueFormat(format);
    // The field gets the new validator before the old formatter is let go, so it does not point to
    // a released one in between.
    valueField_->setValidator(next.get());
    formatter_ = std::move(next);
    // The same value may read differently in the new format.
    setLabelValue(float(value_));
}

void QBSliderView::setShowOnlyBody(bool on) {
    if (on == showOnlyBody_) return;
    showOnlyBody_ = on;
    if (on) {
        valueBackground_->hide();
        valueLabel_->hide();
        valueField_->hide();
    }
    // layoutParts() gives the hidden value parts a width of 1, and the track takes up the room.
    layoutParts();
}
