#pragma once
// The row at the end of the "Layer Properties" group that shows and changes
// two settings of the layer itself: its blend mode (the seven modes the
// interface offers; a layer carrying another mode shows its name with no item
// checked) and its source ("Original Image" or "Previous Layer").
//
// The row keeps no copy of the layer's values: titles, check marks and
// enabled states are read from the layer whenever they are shown, and every
// change of the layer's "blendMode" or "useOriginalSource" (from this row,
// the layers panel, the menu bar or undo) refreshes it. Both choices are
// undoable and leave the layer's active preset alone. The bottom layer of the
// current document has neither: the row is disabled on it.
#include <QPointer>
#include <memory>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"
#include "ui/panels/cells/QBCurrentLayerCell.h"

class QBLayer;
class QBMenu;
class QBMenuItem;
class QBPopUpButton;
class QLabel;

class QBLayerPropertiesCellView : public QBCellView, public QBCurrentLayerCell {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBLayerPropertiesCellView";
    static constexpr int kCellWidth = 290;
    static constexpr int kCellHeight = 64;
    // The labels' alpha while the row is disabled.
    static constexpr double kDisabledLabelAlpha = 0.4;

    explicit QBLayerPropertiesCellView(QWidget* parent = nullptr);
    ~QBLayerPropertiesCellView() override;

    std::shared_ptr<QBLayer> currentLayer() const { return currentLayer_; }
    void setCurrentLayer(const std::shared_ptr<QBLayer>& layer) override;

    QBPopUpButton* blendModeButton() const { return blendModeButton_; }
    QBPopUpButton* useOriginalSourceButton() const { return useOriginalSourceButton_; }
    QLabel* blendModeLabel() const { return blendModeLabel_; }
    QLabel* useOriginalSourceLabel() const { return useOriginalSourceLabel_; }
    // The alpha a label's text is drawn with.
    static double labelAlpha(const QLabel* label);

    // The panel's and the item's state, and not the bottom layer.
    bool enabled() const override;

    // The menu actions (the item's tag is the mode, or 0 original / 1 previous).
    void selectBlendMode(QBMenuItem* item);
    void setUseOriginalSource(QBMenuItem* item);
    void validateUI();
    // Check marks from the layer, as a menu opens.
    void validateMenuItems();

private:
    void setLabelAlpha(QLabel* label, double alpha);

    std::shared_ptr<QBLayer> currentLayer_;
    std::vector<umbrix::ObserverToken> layerObservations_;
    std::uint64_t layerGeneration_ = 0;
    QBPopUpButton* blendModeButton_ = nullptr;
    QBPopUpButton* useOriginalSourceButton_ = nullptr;
    QLabel* blendModeLabel_ = nullptr;
    QLabel* useOriginalSourceLabel_ = nullptr;
    QBMenu* blendMenu_ = nullptr;
    QBMenu* sourceMenu_ = nullptr;
};
