/*
 * Builds a row of toggle buttons from images and titles and keeps one of them pushed.
 * adjustSegments() must run after construction or setImages() for the segments to appear or
 * change. A click reaches selectionChanged(), which selects the segment and then sends the
 * control's action.
 */
#include "ui/common/QBSegmentedControl.h"

#include <algorithm>

#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"

QBSegmentedControl::QBSegmentedControl(const QStringList& imageNames, const QStringList& titles, QWidget* parent,
                                       qreal devicePixelRatio)
    : QWidget(parent), titles_(titles) {
    // Fixed at six entries, so later indexing stays in range when fewer names are given.
    images_.resize(ImageCount);
    for (int i = 0; i < ImageCount && i < imageNames.size(); ++i)
        images_[size_t(i)] = QBImageStore::named(imageNames[i], devicePixelRatio);
}

void QBSegmentedControl::setImages(std::vector<QPixmap> images) {
    images_ = std::move(images);
    images_.resize(ImageCount);
}

QColor QBSegmentedControl::selectedTitleColor() {
    // The red part was given as 292/255; a colour part stops at 1.
    return QColor::fromRgbF(std::min(1.0f, 292.0f / 255.0f), 194.0f / 255.0f, 0.0f, 1.0f);
}

namespace {
// Size in logical units: 80 x 40 pixels at ratio 2 give 40 x 20.
QSizeF pointSize(const QPixmap& p) { return p.isNull() ? QSizeF(0, 0) : QSizeF(p.size()) / p.devicePixelRatio(); }
}  // namespace

void QBSegmentedControl::adjustSegments() {
    for (QBButton* b : cells_) {
        b->hide();
        // Deletion waits for the event loop, since a rebuild may start from a segment's own
        // action; hiding removes the old button at once.
        b->deleteLater();
    }
    cells_.clear();
    qreal x = 0;
    const int n = int(titles_.size());
    QRectF last;
    for (int k = 0; k < n; ++k) {
        // With three titles the pairs start at images 0, 4 and 2. A single title uses the
        // first-segment pair, because k == 0 is tested first.
        const int pair = k == 0 ? FirstNormal : k == n - 1 ? LastNormal : MiddleNormal;
        const QPixmap& normal = images_[size_t(pair)];
        const QPixmap& pushed = images_[size_t(pair + 1)];
        const QSizeF s = pointSize(normal);
        auto* b = new QBButton(this);
        // Only the geometry is rounded; x keeps its fraction, so rounding errors don't add up
        // along the row.
        b->setGeometry(QRectF(QPointF(x, 0), s).toRect());
        b->setNormalStateImage(normal);
        b->setPushedStateImage(pushed);
        b->setBehavior(QBAbstractButton::Toggle);
        b->setTitle(titles_[k]);
        b->setSelectedFontColor(selectedTitleColor());
        b->setAction([this](QBAbstractButton* sender) { selectionChanged(sender); });
        b->show();
        cells_.push_back(b);
        last = QRectF(QPointF(x, 0), s);
        x += s.width();
    }
    const QSize size(int(std::lround(last.right())), int(std::lround(last.height())));
    setFixedSize(size);
    // The selected index survives a rebuild; if it no longer fits, no segment is pushed.
    if (selectedSegmentIndex_ >= 0 && selectedSegmentIndex_ < int(cells_.size()))
        validateSelectionForButton(cells_[size_t(selectedSegmentIndex_)]);
}

void QBSegmentedControl::setSelectedSegmentIndex(int index) {
    if (index < 0 || index >= int(cells_.size())) return;
    selectedSegmentIndex_ = index;
    validateSelectionForButton(cells_[size_t(index)]);
}

void QBSegmentedControl::validateSelectionForButton(QBAbstractButton* button) {
    for (QBButton* b : cells_) b->setPushed(b == button);
}

void QBSegmentedControl::selectionChanged(QBAbstractButton* sender) {
    const auto it = std::find(cells_.begin(), cells_.end(), sender);
    if (it == cells_.end()) return;
    setSelectedSegmentIndex(int(it - cells_.begin()));
    // Only this path sends the action; setSelectedSegmentIndex() called from code stays silent.
    if (action_) action_(this);
}
