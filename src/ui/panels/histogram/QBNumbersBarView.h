#pragma once
// The intensity-zone picker: eleven zone buttons (0 to X, black to white)
// on a translucent black plate.
//
// The bar reports (its action) the zones that are selected or under the
// pointer, whenever the pointer enters or leaves an unselected zone; clicks
// only select or deselect, so they report nothing. The cells are laid out
// once, when the bar is made, from its size: cells 0.9 H wide and 0.7 H high
// (rounded), centred, touching each other. Presses beside the cells go
// nowhere.
#include <QColor>
#include <QList>
#include <vector>

#include "ui/common/QBControl.h"

class QBBackgroundView;
class QBNumbersBarCell;
class QPropertyAnimation;

class QBNumbersBarView : public QBControl {
    Q_OBJECT
public:
    // Made at its size: the cells follow this size for good.
    explicit QBNumbersBarView(const QSize& size, QWidget* parent = nullptr);
    ~QBNumbersBarView() override;

    // The zone colours (zone 0 white to zone X red) the preview hatches the
    // zones with; one per zone, shared by every bar.
    static const std::vector<QColor>& contentColors();

    const QList<QBNumbersBarCell*>& cells() const { return cells_; }
    QBBackgroundView* backgroundView() const { return backgroundView_; }

    // Selected or hovered, selected, not selected; in zone order.
    QList<QBNumbersBarCell*> activeCells() const;
    QList<QBNumbersBarCell*> selectedCells() const;
    QList<QBNumbersBarCell*> unselectedCells() const;
    // The zone numbers of the active cells: what the bar reports.
    std::vector<int> activeNumbers() const;

    // Fade the plate and the unselected cells in (the pointer is over the
    // histogram) or out; selected cells stay as they are.
    void showUnactiveNumbersBarCells();
    void hideUnactiveNumbersBarCells();
    // Deselects every zone and fades it out; no action.
    void resetCells();

    // The opacity a cell or the plate is at (or going to).
    static qreal opacityOf(const QWidget* widget);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void configureBackgroundView();
    void positionCells();
    void fade(QWidget* widget, qreal opacity);

    QList<QBNumbersBarCell*> cells_;
    QBBackgroundView* backgroundView_ = nullptr;
};
