/*
 * Lays out the zone cells over a dark plate, fades them in and out and reports the active zones. A
 * cell's callback sends the bar's action, and the receiver then asks activeNumbers for the zones.
 * Selection and opacity are separate states: the show and hide calls fade just the unselected
 * cells, while resetCells changes both for the selected ones.
 */
#include "ui/panels/histogram/QBNumbersBarView.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <cmath>

#include "ui/common/QBAnimations.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/panels/histogram/QBNumbersBarCell.h"

namespace {

constexpr int kFadeMs = 250;
// Key of the widget property through which fade tells opacityOf where an opacity is heading.
const char kTargetOpacity[] = "qbTargetOpacity";

QColor zone(int r, int g, int b) { return QColor::fromRgbF(float(r) / 255, float(g) / 255, float(b) / 255, 1.0f); }

}  // namespace

QBNumbersBarView::QBNumbersBarView(const QSize& size, QWidget* parent) : QBControl(parent) {
    resize(size);
    configureBackgroundView();
    positionCells();
}

QBNumbersBarView::~QBNumbersBarView() = default;

// The index is the zone number, and the size decides how many cells positionCells makes.
const std::vector<QColor>& QBNumbersBarView::contentColors() {
    static const std::vector<QColor> colors = {
        zone(255, 255, 255), zone(176, 90, 33), zone(176, 164, 33), zone(200, 204, 94),
        zone(97, 176, 33),   zone(33, 176, 110), zone(35, 118, 166), zone(36, 53, 159),
        zone(116, 39, 244),  zone(238, 45, 199), zone(255, 0, 0)};
    return colors;
}

void QBNumbersBarView::configureBackgroundView() {
    backgroundView_ = new QBBackgroundView(this);
    backgroundView_->setGeometry(rect());
    backgroundView_->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.55f));
    // Presses on the plate fall through to the bar, which accepts them. The plate is made before
    // the cells so that it lies beneath them.
    backgroundView_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QBNumbersBarView::positionCells() {
    qDeleteAll(cells_);
    cells_.clear();
    const double W = width(), H = height();
    const int n = int(contentColors().size());
    // For a bar of 256 by 20: cells are 18 by 14, eleven take 198, the first starts at floor(58 /
    // 2) = 29, and bottom is 1, so the top is 20 - 1 - 14 = 5.
    const double cw = std::round(H * 0.9), ch = std::round(H * 0.7);
    const double firstX = std::floor((W - n * cw) / 2);
    // Laid out bottom-up: the cell's lower edge round((H - cw) / 2) above
    // the bar's.
    const double bottom = std::round((H - cw) / 2);
    for (int i = 0; i < n; ++i) {
        auto* cell = new QBNumbersBarCell(this);
        cell->setGeometry(int(firstX + i * cw), int(H - bottom - ch), int(cw), int(ch));
        // Zone 0 gives 0 (black), zone 5 gives 0.5 and zone 10 gives 1 (white).
        cell->setBackgroundIntensity(double(i) / double(n - 1));
        cell->setContentColor(Qt::white);
        cell->setNumber(i);
        // Capturing this is sound because the cells are the bar's children and do not outlive it.
        cell->setCallback([this] { sendAction(); });
        cells_.push_back(cell);
    }
}

QList<QBNumbersBarCell*> QBNumbersBarView::activeCells() const {
    QList<QBNumbersBarCell*> out;
    for (auto* c : cells_)
        if (c->isSelected() || c->mouseOver()) out.push_back(c);
    return out;
}

QList<QBNumbersBarCell*> QBNumbersBarView::selectedCells() const {
    QList<QBNumbersBarCell*> out;
    for (auto* c : cells_)
        if (c->isSelected()) out.push_back(c);
    return out;
}

QList<QBNumbersBarCell*> QBNumbersBarView::unselectedCells() const {
    QList<QBNumbersBarCell*> out;
    for (auto* c : cells_)
        if (!c->isSelected()) out.push_back(c);
    return out;
}

std::vector<int> QBNumbersBarView::activeNumbers() const {
    std::vector<int> out;
    for (auto* c : activeCells()) out.push_back(c->number());
    return out;
}

// Opacity 0 does not hide a widget from Qt, so faded-out cells still receive enter, leave and
// press events.
void QBNumbersBarView::fade(QWidget* widget, qreal opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    // Written before the animation starts, so opacityOf gives the end value at once and not one
    // from the middle of the fade.
    widget->setProperty(kTargetOpacity, opacity);
    const int ms = QBAnimations::duration(kFadeMs);
    // A duration of zero or less means no animation: the opacity is set directly.
    if (ms <= 0) {
        effect->setOpacity(opacity);
        return;
    }
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(ms);
    // Starts from the opacity of the moment: a fade requested when the widget stands at 0.4 begins
    // at 0.4.
    animation->setStartValue(effect->opacity());
    animation->setEndValue(opacity);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

qreal QBNumbersBarView::opacityOf(const QWidget* widget) {
    const QVariant target = widget->property(kTargetOpacity);
    // A widget that was never faded has no property and counts as fully opaque.
    return target.isValid() ? target.toReal() : 1.0;
}

void QBNumbersBarView::showUnactiveNumbersBarCells() {
    fade(backgroundView_, 1.0);
    for (auto* c : unselectedCells()) fade(c, 1.0);
}

void QBNumbersBarView::hideUnactiveNumbersBarCells() {
    fade(backgroundView_, 0.0);
    for (auto* c : unselectedCells()) fade(c, 0.0);
}

void QBNumbersBarView::resetCells() {
    // selectedCells returns a separate list, so deselecting inside the loop does not disturb it.
    for (auto* c : selectedCells()) {
        c->setSelected(false);
        fade(c, 0.0);
        c->update();
    }
}

// Accepting the events keeps them from reaching the histogram the bar lies on.
void QBNumbersBarView::mousePressEvent(QMouseEvent* e) { e->accept(); }
void QBNumbersBarView::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void QBNumbersBarView::mouseMoveEvent(QMouseEvent* e) { e->accept(); }
