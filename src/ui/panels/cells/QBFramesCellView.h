#pragma once
// The photo-frame row: a button showing the chosen frame's pictogram, and a
// prompt while no frame is chosen. The button opens the frame picker in the
// popover; a choice clears the active layer's preset and replaces the
// parameter's value list as one undo step, and the popover stays open with
// the chosen preview pushed.
#include <memory>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"

class QBAbstractButton;
class QBButton;
class QBCustomCellParameter;
class QBFrame;
class QBFramesSelectionViewController;
class QLabel;

class QBFramesCellView : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBFramesCellView";
    static constexpr int kDesignWidth = 290;
    static constexpr int kDesignHeight = 64;

    explicit QBFramesCellView(QWidget* parent = nullptr);
    ~QBFramesCellView() override;

    void setItem(QBCellItem item) override;
    std::shared_ptr<QBCustomCellParameter> parameter() const;
    // The first value of the parameter's list (null without one).
    std::shared_ptr<QBFrame> selectedFrame() const;

    // Refreshes the row from the parameter (creating the picker the first time).
    void adjustUI();
    // Scrolls the outline and opens the picker.
    void showFrameSelectionController(QBAbstractButton* sender);
    // What the picker reports: a frame, or null when it closes.
    void pick(const std::shared_ptr<QBFrame>& frame);

    QBButton* button() const { return button_; }
    QLabel* selectFrameView() const { return selectFrameView_; }
    QBFramesSelectionViewController* selectionController() const { return selectionController_; }
    void setSelectionController(QBFramesSelectionViewController* controller);

private:
    void observeItem();

    QBButton* button_ = nullptr;
    QLabel* selectFrameView_ = nullptr;
    QBFramesSelectionViewController* selectionController_ = nullptr;
    std::vector<umbrix::ObserverToken> observations_;
    std::uint64_t itemGeneration_ = 0;
};
