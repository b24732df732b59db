/*
 * Builds a grid of image buttons with a close button under it, and reports the picked index
 * through a callback. Setting the images fills the grid, and each fill ends by fitting the
 * picker's fixed size around it. Which group is selected is not stored separately: it lives in the
 * pushed state of the buttons, which the close button reads back. Each button carries its index as
 * a property, and that index is what a press reports.
 */
#include "ui/panels/pickers/QBPresetGroupSelectionController.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/QBText.h"

namespace {
constexpr int kGroupCloseWidth = 70;
constexpr int kGroupCloseHeight = 22;

// Size in points, not pixels: an image 128 pixels wide at ratio 2 counts as 64.
QSizeF pointSize(const QPixmap& image) { return image.deviceIndependentSize(); }
}  // namespace

QBPresetGroupSelectionController* QBPresetGroupSelectionController::presetGroupSelectionControllerWithCallback(
    Callback callback) {
    return new QBPresetGroupSelectionController(std::move(callback));
}

QBPresetGroupSelectionController::QBPresetGroupSelectionController(Callback callback, QWidget* parent)
    : QWidget(parent), callback_(std::move(callback)) {
    setObjectName(QStringLiteral("QBPresetGroupSelectionController"));
    groupsView_ = new QWidget(this);
    groupsView_->move(kMargin, kMargin);
    closeButton_ = new QBButton(this);
    closeButton_->setBehavior(QBAbstractButton::Momentary);
    closeButton_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    closeButton_->setTitle(QBText::localized(QStringLiteral("Close")));
    closeButton_->setFontSize(12);
    closeButton_->setAction([this](QBAbstractButton*) { closeButtonPressed(); });
    fillGroupsView();
}

void QBPresetGroupSelectionController::setImages(std::vector<QPixmap> images) {
    // The flag decides, not the list, so a first call with an empty list also uses up the one
    // take.
    if (imagesTaken_) return;
    imagesTaken_ = true;
    images_ = std::move(images);
    fillGroupsView();
}

void QBPresetGroupSelectionController::fillGroupsView() {
    if (groupsView_ && !images_.empty()) {
        // The buttons are deleted at once, not later, so a refill must not be run from a group
        // button's own action.
        for (QBButton* b : groupButtons_) delete b;
        groupButtons_.clear();
        const QSizeF last = pointSize(images_.back());
        const double w = last.width() + 2, h = last.height() + 2;
        const int count = int(images_.size());
        // Rounds up without a fraction: 8 images give 7 / 4 + 1 = 2 rows, 9 give 8 / 4 + 1 = 3.
        const int rows = (count - 1) / kColumns + 1;
        const int columns = std::min(count, kColumns);
        const double viewHeight = rows * h + (rows - 1) * kGap;
        groupsView_->resize(int(std::ceil(columns * w + (columns - 1) * kGap)), int(std::ceil(viewHeight)));
        double x = 0, y = (rows - 1) * (h + kGap);  // y up: the first row on top
        for (int i = 0; i < count; ++i) {
            auto* button = new QBButton(groupsView_);
            // Turns the upward y into Qt's downward one. With 30-point images and three rows, h is
            // 32 and viewHeight 106; y starts at 74, giving top 0, and the next row has y 37,
            // giving top 37.
            button->setGeometry(int(x), int(viewHeight - y - h), int(w), int(h));
            button->setBehavior(QBAbstractButton::Toggle);
            button->setProperty("tag", i);
            button->setNormalStateImage(normalStateImageWithImage(images_[std::size_t(i)]));
            button->setPushedStateImage(pushedStateImageWithImage(images_[std::size_t(i)]));
            button->setAction([this](QBAbstractButton* sender) { buttonPressed(sender); });
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            button->show();
            groupButtons_.push_back(button);
            x += w + kGap;
            if ((i + 1) % kColumns == 0) {
                x = 0;
                y -= h + kGap;
            }
        }
    }
    layoutPicker();
}

void QBPresetGroupSelectionController::layoutPicker() {
    // Before the first fill the groups view still has its default widget size, which must not
    // count as a grid.
    const QSize grid = groupButtons_.empty() ? QSize(0, 0) : groupsView_->size();
    const int width = std::max(grid.width(), kGroupCloseWidth);
    // A grid of 143 by 106 puts the close button at y 122 and makes the picker 159 by 152. Without
    // a grid the second margin is dropped: y is 8 and the picker 86 by 38.
    const int closeY = kMargin + grid.height() + (grid.height() > 0 ? kMargin : 0);
    closeButton_->setGeometry(kMargin + width - kGroupCloseWidth, closeY, kGroupCloseWidth, kGroupCloseHeight);
    setFixedSize(width + 2 * kMargin, closeY + kGroupCloseHeight + kMargin);
}

void QBPresetGroupSelectionController::setSelectedIndex(qint64 index) {
    // Pushes at most one button; an index outside the grid, such as kNotFound, releases them all.
    for (std::size_t i = 0; i < groupButtons_.size(); ++i) groupButtons_[i]->setPushed(qint64(i) == index);
}

qint64 QBPresetGroupSelectionController::selectedIndex() const {
    // The lowest index wins if several buttons are pushed.
    for (std::size_t i = 0; i < groupButtons_.size(); ++i)
        if (groupButtons_[i]->isPushed()) return qint64(i);
    return kNotFound;
}

void QBPresetGroupSelectionController::buttonPressed(QBAbstractButton* sender) {
    if (!sender) return;
    const qint64 tag = sender->property("tag").toLongLong();
    dismiss();
    if (callback_) callback_(tag, true);
}

void QBPresetGroupSelectionController::closeButtonPressed() {
    if (callback_) callback_(selectedIndex(), true);
    dismiss();
}

void QBPresetGroupSelectionController::dismiss() { QBPopoverManager::sharedManager().dismissPopover(); }

QPixmap QBPresetGroupSelectionController::normalStateImageWithImage(const QPixmap& image) {
    return imageWithImage(image, Qt::transparent);
}

QPixmap QBPresetGroupSelectionController::pushedStateImageWithImage(const QPixmap& image) {
    return imageWithImage(image, QBColors::orange());
}

QPixmap QBPresetGroupSelectionController::imageWithImage(const QPixmap& image, const QColor& color) {
    // A null image gets ratio 1 and ends up as a plain 2 by 2 square of the colour.
    const qreal ratio = image.isNull() ? 1.0 : image.devicePixelRatio();
    const QSizeF size = pointSize(image) + QSizeF(2, 2);
    // The pixmap is sized in pixels: 60 pixels at ratio 2 are 30 points, 32 with the margin, so 64
    // pixels. Rounding up keeps a fractional size from cutting the edge.
    QPixmap result(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    result.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels, so it is filled even when the colour is transparent.
    result.fill(color);
    if (!image.isNull()) {
        QPainter p(&result);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawPixmap(QPointF(1, 1), image);
    }
    return result;
}
