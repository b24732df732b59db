#pragma once
// The row that edits one value parameter: a slider, and for a colour
// parameter a small swatch of its colour beside it.
//
// The row follows its parameter (value, range and default, track colours,
// colour) and writes what the slider reports back into it: the first change
// of a gesture (state 2) with undo, clearing the active layer's preset when
// the parameter is one presets hold; the later values without undo. The
// parameter's "modifying" is switched on by state 1 and off by state 4 only.
// A programmatic change of less than 0.01 does not move the slider, so the
// row's own writes never move it back.
//
// The slider is anchored to the bottom of the row (bottom cell) or to its
// top (the last row of a group), so a row made taller keeps the extra space
// above or below the slider.
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"

class QBButton;
class QBSlider;

class QBSliderCellView : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBSliderCellView";
    // The row as designed: the nominal height is the class's cell height.
    static constexpr int kDesignWidth = 290;
    static constexpr int kDesignHeight = 28;
    static constexpr int kSliderX = 18;
    static constexpr int kSliderWidth = 253;
    // Points added under the last row of a group.
    static constexpr double kBottomExtra = 14.0;
    // Smaller differences between slider and parameter leave the slider.
    static constexpr double kFollowTolerance = 0.01;

    explicit QBSliderCellView(QWidget* parent = nullptr);
    ~QBSliderCellView() override;

    static QBSliderCellView* cell() { return cellOf<QBSliderCellView>(); }
    static double cellHeight() { return cellHeightOf<QBSliderCellView>(); }
    // The row height: the cell height, plus 14 for the bottom row.
    static double cellHeightIfCellIsBottom(bool bottom);

    QBSlider* slider() const { return slider_; }
    QBButton* colorButton() const { return colorButton_; }

    // A parameter (or nothing): observed, and its range, value, title and
    // colours given to the slider.
    void setItem(QBCellItem item) override;

    bool bottomCell() const { return bottomCell_; }
    void setBottomCell(bool bottom);
    // The slider's top-down y for the flag in a row of `rowHeight`.
    static int sliderTopFor(bool bottomCell, double rowHeight);

    // The slider's action: writes its report into the parameter.
    void sliderChanged(QBSlider* sender);
    void updateColorButtonColor();
    // Transparent, with the colour filling (0, 2, w, h − 3) counted from the
    // lower left; drawn at `devicePixelRatio`.
    static QPixmap imageForColorButtonWithColor(const QColor& color, const QSize& size, qreal devicePixelRatio = 1.0);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void observeItem();
    void itemChanged(const std::string& key);
    void layoutSlider();
    void enabledDidChange();

    QBSlider* slider_ = nullptr;
    QBButton* colorButton_ = nullptr;
    bool bottomCell_ = false;
    std::vector<umbrix::ObserverToken> observations_;
    std::uint64_t itemGeneration_ = 0;
};
