#pragma once
// The swatch row of the split-toning group: the colour-filter row with
// smaller swatches that show each preset's two tones as a diagonal gradient.
#include "ui/panels/cells/QBColorFilterPresetsCell.h"

class QBSplitToningPresetsCell : public QBColorFilterPresetsCell {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "QBSplitToningPresetsCell";
    static constexpr int kCellHeight = 40;
    static Geometry splitToningGeometry() { return Geometry{28, 22, 25, 10, 3}; }

    explicit QBSplitToningPresetsCell(QWidget* parent = nullptr);

    // The first gradient colour at the top left running to the last at the
    // bottom right.
    QImage imageForPreset(const QBColorFilterPreset& preset, bool pushed, qreal ratio = 1.0) const override;
};
