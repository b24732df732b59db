#pragma once
// The adjustment outline of a real layer (the chart's bottom layer, active)
// in a shown window, with helpers to find its rows.
#include <QWidget>
#include <memory>
#include <string>

#include "LayerOnChart.h"
#include "ui/panels/outline/QBAdjustController.h"

class QBOutlineHeaderView;
class QBOutlineView;

struct OutlineOnLayer {
    explicit OutlineOnLayer(int height = 700);
    ~OutlineOnLayer();

    // The group of the layer with that title.
    QBGroupRef group(const std::string& name) const;
    // The header row of the group with that title (null without a row).
    QBOutlineHeaderView* header(const std::string& name) const;
    // The row view of a parameter (null without a row).
    QBCellView* rowOf(const QBParameterRef& parameter) const;
    // A point on the header's title, where a click opens or closes the group.
    static QPoint titlePoint(QBOutlineHeaderView* header);
    // The cells alive in the whole program once retired ones are gone.
    static int liveCells();

    LayerOnChart stack;
    QWidget window;
    std::unique_ptr<QBAdjustController> controller;
    QBOutlineView* outline = nullptr;
};
