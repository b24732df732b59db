#pragma once
// The frame picker shown in the popover: a scrolling grid of 68-point preview
// buttons, the eleven built-in frames and, last, the empty frame, and a close
// button. A preview button reports its frame through the callback and is
// pushed; the close button reports none (null).
//
// Grid, with W the frames view's width (layout coordinates, y up): n =
// floor(W / 68) columns, at least one; gap floor((W - 68 n) / (n - 1)), none
// with one column; rows from the top; the grid is centred vertically when the
// scroll view is taller than it.
#include <QPointF>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QBAbstractButton;
class QBButton;
class QBFrame;
class QScrollArea;

class QBFramesSelectionViewController : public QWidget {
    Q_OBJECT
public:
    using FrameRef = std::shared_ptr<QBFrame>;
    // Null: closed without a choice.
    using Callback = std::function<void(const FrameRef& frame)>;

    static constexpr double kButtonSide = 68.0;
    static constexpr int kFramesWidth = 300;
    static constexpr int kScrollHeight = 236;
    static constexpr int kMargin = 8;

    struct Grid {
        int columns = 0;
        double gap = 0;
        int rows = 0;
        double contentHeight = 0;  // c
        double height = 0;         // H, the frames view's height
        std::vector<QPointF> origins;  // y up, one a frame
    };
    static Grid gridFor(double width, std::size_t count, double scrollHeight);

    // The frames offered, in display order (the empty frame last).
    static std::vector<FrameRef> prepareFrames();

    explicit QBFramesSelectionViewController(QWidget* parent = nullptr);
    ~QBFramesSelectionViewController() override;

    const std::vector<FrameRef>& frames() const { return frames_; }
    void setFrames(std::vector<FrameRef> frames);
    FrameRef selectedFrame() const { return selectedFrame_; }
    void setSelectedFrame(FrameRef frame);
    Callback callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

    void buttonPressed(QBAbstractButton* sender);
    void cancelButtonPressed();
    void refillFramesView();
    void adjustButtonSelection();

    // Resizes the frames view (and the picker around it) and rebuilds the grid.
    void setFramesWidth(int width);

    QWidget* framesView() const { return framesView_; }
    QScrollArea* scrollView() const { return scrollView_; }
    QBButton* closeButton() const { return closeButton_; }
    const std::vector<QBButton*>& buttons() const { return buttons_; }
    // The frame a preview button stands for (null for other widgets).
    FrameRef frameOfButton(const QBAbstractButton* button) const;

private:
    void layoutPicker();

    QScrollArea* scrollView_ = nullptr;
    QWidget* framesView_ = nullptr;
    QBButton* closeButton_ = nullptr;
    std::vector<FrameRef> frames_;
    std::vector<QBButton*> buttons_;
    std::vector<FrameRef> buttonFrames_;
    FrameRef selectedFrame_;
    Callback callback_;
};
