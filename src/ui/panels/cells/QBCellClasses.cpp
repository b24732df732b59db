/*
 * Fills the cell factory's table with one entry for each built-in row class, pairing a class name
 * with a lambda that makes a new cell. QBCellView runs it on the first use of its table, before
 * any lookup is answered, so these names need no other set-up. The lambdas capture nothing and
 * keep no pointer to what they make, so whoever asks for a cell has to delete it or give it a
 * parent.
 */
#include "ui/panels/cells/QBCellClasses.h"

#include "ui/panels/cells/QBCellView.h"
#include "ui/panels/cells/QBDirtAndScratchesCell.h"
#include "ui/panels/cells/QBFramesCellView.h"
#include "ui/panels/cells/QBColorFilterPresetsCell.h"
#include "ui/panels/cells/QBLayerPropertiesCellView.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/cells/QBOutlineHeaderWithIcon.h"
#include "ui/panels/cells/QBPicWithTitleSeparatorCellView.h"
#include "ui/panels/cells/QBSepparatorCellView.h"
#include "ui/panels/cells/QBSliderCellView.h"
#include "ui/panels/cells/QBToneCurveCell.h"
#include "ui/panels/cells/QBSplitToningPresetsCell.h"
#include "ui/panels/cells/QBVignetteControlCell.h"
#include "ui/panels/controls/QBSliderControlView.h"
#include "ui/panels/side/QBPresetCellView.h"

void QBCellClasses::registerBuiltIns() {
    // The string is the lookup key. QBCellView::cellOf<T>() searches by T::kClassName, so a name
    // changed on one side only makes that lookup return null.
    QBCellView::registerCellClass(QStringLiteral("QBOutlineHeaderView"), [] { return new QBOutlineHeaderView; });
    QBCellView::registerCellClass(QStringLiteral("QBOutlineHeaderWithIcon"),
                                  [] { return new QBOutlineHeaderWithIcon; });
    // No height is given here, so the default of -1 stands and the first height request makes one
    // cell, reads its height and deletes it.
    QBCellView::registerCellClass(QStringLiteral("QBSliderCellView"), [] { return new QBSliderCellView; });
    // Separators draw themselves and have fixed heights.
    QBCellView::registerCellClass(QStringLiteral("QBSepparatorCellView"), [] { return new QBSepparatorCellView; },
                                  QBSepparatorCellView::kCellHeight);
    // With a fixed height, cellHeight answers from the constant and makes no cell.
    QBCellView::registerCellClass(QStringLiteral("QBPicWithTitleSeparatorCellView"),
                                  [] { return new QBPicWithTitleSeparatorCellView; },
                                  QBPicWithTitleSeparatorCellView::kCellHeight);
    QBCellView::registerCellClass(QStringLiteral("QBSliderControlView"), [] { return new QBSliderControlView; });
    QBCellView::registerCellClass(QStringLiteral("QBToneCurveCell"), [] { return new QBToneCurveCell; });
    QBCellView::registerCellClass(QStringLiteral("QBDirtAndScratchesCell"), [] { return new QBDirtAndScratchesCell; });
    QBCellView::registerCellClass(QStringLiteral("QBFramesCellView"), [] { return new QBFramesCellView; });
    // The effect cells.
    QBCellView::registerCellClass(QStringLiteral("QBColorFilterPresetsCell"),
                                  [] { return new QBColorFilterPresetsCell; });
    QBCellView::registerCellClass(QStringLiteral("QBSplitToningPresetsCell"),
                                  [] { return new QBSplitToningPresetsCell; });
    QBCellView::registerCellClass(QStringLiteral("QBLayerPropertiesCellView"),
                                  [] { return new QBLayerPropertiesCellView; });
    QBCellView::registerCellClass(QStringLiteral("QBVignetteControlCell"), [] { return new QBVignetteControlCell; });
    // The height kept for the class is the collapsed one, whatever height a single cell takes
    // later.
    QBCellView::registerCellClass(QStringLiteral("QBPresetCellView"), [] { return new QBPresetCellView; },
                                  QBPresetCellView::kCollapsedHeight);
}
