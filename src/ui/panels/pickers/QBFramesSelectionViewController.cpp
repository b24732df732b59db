/*
 * Shows photo frames as a grid of toggle buttons in a scroll area, with a Close button below.
 * Setting the frames or the width rebuilds all buttons from gridFor, while setting the selection
 * only changes pushed states. buttons_ and buttonFrames_ run in parallel, so an index in one finds
 * the frame in the other. A click reports its frame through the callback and then selects it;
 * Close reports null and keeps the selection.
 */
#include "ui/panels/pickers/QBFramesSelectionViewController.h"

#include <QScrollArea>
#include <algorithm>
#include <cmath>

#include "effects/frames/QBFrame.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBText.h"
#include "ui/panels/pickers/QBFrameImages.h"

namespace {
constexpr int kFrameCloseHeight = 22;
constexpr int kFrameCloseWidth = 80;
constexpr int kBuiltInFrames = 11;
}  // namespace

// Origins have y pointing up, with the first row on top. For a button side of 68, a width of 300
// and 12 frames: 4 columns, gap floor(28 / 3) = 9, 3 rows, step 77 and content height 2 * 77 + 68
// = 222, so the rows sit at y 154, 77 and 0 when the scroll area is no taller.
QBFramesSelectionViewController::Grid QBFramesSelectionViewController::gridFor(double width, std::size_t count,
                                                                              double scrollHeight) {
    Grid grid;
    // Also rejects a NaN width, and keeps count - 1 below from wrapping around at zero.
    if (!(width > 0) || count == 0) return grid;
    // At least one column, and no gap with one (a narrow view would divide by zero).
    grid.columns = std::max(1, int(std::floor(width / kButtonSide)));
    const int n = grid.columns;
    grid.gap = n > 1 ? std::floor((width - kButtonSide * n) / (n - 1)) : 0.0;
    grid.rows = int((count - 1) / std::size_t(n)) + 1;
    const double step = grid.gap + kButtonSide;
    grid.contentHeight = (grid.rows - 1) * step + kButtonSide;
    grid.height = std::max(grid.contentHeight, scrollHeight);
    double x = 0;
    // When the scroll area is taller than the content, half of the spare height goes under the
    // last row, which centres the grid vertically.
    double y = (grid.rows - 1) * step + (grid.height - grid.contentHeight) / 2.0;
    for (std::size_t i = 0; i < count; ++i) {
        grid.origins.emplace_back(x, y);
        if ((i + 1) % std::size_t(n) != 0) {
            x += step;
        } else {
            x = 0;
            y -= step;
        }
    }
    return grid;
}

// Built-in frames are numbered from 1; a number that yields no frame is skipped without leaving a
// hole. The empty frame is last, so it takes the final cell.
std::vector<QBFramesSelectionViewController::FrameRef> QBFramesSelectionViewController::prepareFrames() {
    std::vector<FrameRef> frames;
    for (int i = 1; i <= kBuiltInFrames; ++i)
        if (auto frame = QBPhotoFramesEffect::builtInFrame(i)) frames.push_back(std::move(frame));
    frames.push_back(QBFrame::emptyFrame());
    return frames;
}

QBFramesSelectionViewController::QBFramesSelectionViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QBFramesSelectionViewController"));
    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setWidgetResizable(false);
    scrollView_->setStyleSheet(QStringLiteral("background: transparent;"));
    framesView_ = new QWidget;
    framesView_->resize(kFramesWidth, kScrollHeight);
    scrollView_->setWidget(framesView_);
    closeButton_ = new QBButton(this);
    closeButton_->setBehavior(QBAbstractButton::Momentary);
    closeButton_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    closeButton_->setTitle(QBText::localized(QStringLiteral("Close")));
    closeButton_->setFontSize(12);
    closeButton_->setAction([this](QBAbstractButton*) { cancelButtonPressed(); });
    // layoutPicker reads the width of framesView_ and places the Close button, so both must exist
    // by now. It also sets the scroll height that setFrames needs for its grid.
    layoutPicker();
    setFrames(prepareFrames());
}

QBFramesSelectionViewController::~QBFramesSelectionViewController() = default;

void QBFramesSelectionViewController::layoutPicker() {
    const int width = framesView_->width();
    scrollView_->setGeometry(kMargin, kMargin, width, kScrollHeight);
    const int closeY = kMargin + kScrollHeight + kMargin;
    closeButton_->setGeometry(kMargin + width - kFrameCloseWidth, closeY, kFrameCloseWidth, kFrameCloseHeight);
    setFixedSize(width + 2 * kMargin, closeY + kFrameCloseHeight + kMargin);
}

void QBFramesSelectionViewController::setFramesWidth(int width) {
    // A negative width becomes 0, for which refillFramesView removes the buttons and adds none.
    framesView_->resize(std::max(0, width), framesView_->height());
    layoutPicker();
    refillFramesView();
}

// Entries must not be null, because refillFramesView dereferences them to get their images.
void QBFramesSelectionViewController::setFrames(std::vector<FrameRef> frames) {
    frames_ = std::move(frames);
    refillFramesView();
}

void QBFramesSelectionViewController::setSelectedFrame(FrameRef frame) {
    selectedFrame_ = std::move(frame);
    adjustButtonSelection();
}

void QBFramesSelectionViewController::buttonPressed(QBAbstractButton* sender) {
    FrameRef frame = frameOfButton(sender);
    if (!frame) return;
    if (callback_) callback_(frame);
    // Selecting always reapplies the pushed states, so a second click on the selected frame leaves
    // it pushed.
    setSelectedFrame(frame);
}

void QBFramesSelectionViewController::cancelButtonPressed() {
    if (callback_) callback_(nullptr);
}

QBFramesSelectionViewController::FrameRef QBFramesSelectionViewController::frameOfButton(
    const QBAbstractButton* button) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i] == button) return buttonFrames_[i];
    return nullptr;
}

void QBFramesSelectionViewController::refillFramesView() {
    // The buttons go before the layout is computed, so none remain if the width is zero. Both
    // lists are cleared together to keep their indexes aligned.
    for (QBButton* b : buttons_) delete b;
    buttons_.clear();
    buttonFrames_.clear();
    const double width = framesView_->width();
    if (width <= 0) return;
    const Grid grid = gridFor(width, frames_.size(), scrollView_->height());
    // Grows the view to the full grid so that the scroll area can scroll it; the width stays as
    // set.
    framesView_->resize(framesView_->width(), int(std::ceil(grid.height)));
    const qreal ratio = devicePixelRatioF();
    for (std::size_t i = 0; i < frames_.size() && i < grid.origins.size(); ++i) {
        auto* button = new QBButton(framesView_);
        const QPointF o = grid.origins[i];
        // Layout y (up) to the widget's top-left coordinates.
        button->setGeometry(int(o.x()), int(grid.height - o.y() - kButtonSide), int(kButtonSide), int(kButtonSide));
        button->setBehavior(QBAbstractButton::Toggle);
        button->setNormalStateImage(QBFrameImages::previewImage(*frames_[i], ratio));
        button->setPushedStateImage(QBFrameImages::selectedPreviewImage(*frames_[i], ratio));
        button->setAction([this](QBAbstractButton* sender) { buttonPressed(sender); });
        // Qt does not show a child added to an already visible parent, so buttons from a later
        // refill need this.
        button->show();
        buttons_.push_back(button);
        buttonFrames_.push_back(frames_[i]);
    }
    // Carries the stored selection over to the newly made buttons.
    adjustButtonSelection();
}

// Compares frames with isEqual rather than by pointer, so a selection held in another object still
// finds its button. A null selection releases them all.
void QBFramesSelectionViewController::adjustButtonSelection() {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setPushed(selectedFrame_ && buttonFrames_[i]->isEqual(*selectedFrame_));
}
