#pragma once
// The row of one-click swatches at the top of the colour-filter group: one
// swatch a preset of the effect. A click writes the swatch's values into the
// effect's parameters (one undo step with the rest of the gesture) and clears
// the layer's active preset. Every swatch whose values all equal the current
// ones exactly shows pushed, one main-queue turn after its "selected" flag
// changes, so the row follows sliders, undo and presets.
//
// The item is the effect's virtual custom-cell parameter whose value list
// holds the swatch presets. Setting the same item again while it holds the
// same preset objects keeps the row and its buttons; anything else rebuilds
// it. Swatches are enabled only while the item's "enabled" and the cell's
// own enabled state are on.
#include <QImage>
#include <QList>
#include <QRectF>
#include <memory>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "ui/panels/cells/QBCellView.h"

class QBAbstractButton;
class QBButton;
class QBColorFilterPreset;
class QBParameter;
struct QBColor;

class QBColorFilterPresetsCell : public QBCellView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBColorFilterPresetsCell";
    // Swatch size, the first swatch's distance from the left and top edges
    // and the gap between neighbours, in points.
    struct Geometry {
        double width = 31;
        double height = 24;
        double leftMargin = 35;
        double topMargin = 0;
        double gap = 8;
    };
    static constexpr int kCellWidth = 290;
    static constexpr int kCellHeight = 32;
    // The frame of the pushed swatch.
    static QColor highlightColor() { return QColor(251, 206, 106); }

    explicit QBColorFilterPresetsCell(QWidget* parent = nullptr);
    ~QBColorFilterPresetsCell() override;

    const Geometry& geometry() const { return geometry_; }
    // Layout (bottom-up) frame of swatch `index` in a cell `cellHeight` high.
    static QRectF swatchFrame(const Geometry& g, int index, double cellHeight);
    // The distance from the left edge to the right end of a row of `count`.
    static double rowExtent(const Geometry& g, int count);

    const QList<QBButton*>& buttons() const { return buttons_; }
    // The parameters whose values the row watches (those of the swatches' effect).
    const std::vector<std::shared_ptr<QBParameter>>& observingParams() const { return observingParams_; }
    // The swatch presets the row shows, in order.
    const std::vector<std::shared_ptr<QBColorFilterPreset>>& presets() const { return presets_; }

    void setItem(QBCellItem item) override;

    // The action of every swatch.
    void presetClick(QBAbstractButton* sender);
    // Every preset's "selected" from the current parameter values.
    void selectCorrespondingPreset();

    // The swatch image at the swatch size, drawn at `ratio`.
    virtual QImage imageForPreset(const QBColorFilterPreset& preset, bool pushed, qreal ratio = 1.0) const;

protected:
    QBColorFilterPresetsCell(const Geometry& geometry, int cellHeight, QWidget* parent);
    // A swatch canvas (transparent, swatch size at `ratio`) with the pushed
    // highlight and the black frame drawn, and the colour rectangle inside it.
    QImage swatchBase(bool pushed, qreal ratio, QRectF* colourRect) const;
    static QColor swatchColour(const QBColor& c);

private:
    void tearDown();
    void build();
    void presetSelectionChanged(const std::weak_ptr<QBColorFilterPreset>& preset);
    void updateButtonsEnabled();

    Geometry geometry_;
    QList<QBButton*> buttons_;
    std::vector<std::shared_ptr<QBParameter>> observingParams_;
    std::vector<std::shared_ptr<QBColorFilterPreset>> presets_;
    std::vector<umbrix::ObserverToken> observations_;
    std::uint64_t generation_ = 0;
};
