/*
 * Gives a test a visible layers panel over a stack of the wanted size, ready for clicks. The
 * constructor grows the stack, installs it and the fake main window in QBAppContext, then builds
 * and shows the panel; the destructor takes these down again. The context is shared, so two panels
 * alive at once would overwrite each other's entries. Layers count from the bottom and rows from
 * the top: with three layers, row 0 shows layer(2).
 */
#pragma once
// The layers panel on a real stack of N layers on the test chart, shown in a
// window, with the stack installed as the current document's and a fake
// main window (gradient mode off).
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "LayerOnChart.h"
#include "document/QBLayerCoordinator.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/app/QBMainWindowServices.h"
#include "ui/panels/layers/QBLayerTableCellView.h"
#include "ui/panels/layers/QBLayerTableRowView.h"
#include "ui/panels/layers/QBLayersViewController.h"
#include "ui/panels/layers/QBTableView.h"
#include "ui/support/UiTestSupport.h"

class LayersFakeMainWindow : public QBMainWindowServices {
public:
    bool isGradientMode() const override { return gradient; }
    bool isOverlayActive() const override { return gradient; }
    void pickCenterWithCallback(CenterPickCallback) override {}
    bool hasCenterPickCallback() const override { return false; }
    // A test may flip this while the panel is alive; both mode queries read it on each call.
    bool gradient = false;
};

struct LayersPanel {
    explicit LayersPanel(int layers) {
        // Each new layer goes on top, so names and indexes rise together. A smaller number than
        // the stack already has removes nothing.
        while (int(stack.controller->layerCount()) < layers)
            stack.controller->addLayerAboveLayer(stack.controller->layers().back());
        QBAppContext::setCurrentLayerController(stack.controller);
        QBAppContext::setMainWindow(mainWindow);
        panel = new QBLayersViewController(&window);
        panel->setLayerController(stack.controller);
        window.resize(QBLayersViewController::kWidth, 400);
        window.move(60, 60);
        window.show();
        static_cast<void>(QTest::qWaitForWindowExposed(&window));
        stack.settleAndForget();
    }
    ~LayersPanel() {
        // The panel is a child of the window; deleting it here takes it out of the window's
        // children, and it goes while the context is still filled.
        delete panel;
        QBAppContext::setCurrentLayerController(nullptr);
        QBAppContext::setMainWindow(nullptr);
    }

    QBTableView* table() const { return panel->tableView(); }
    QBLayerTableCellView* cell(int row) const { return panel->cellForRow(row); }
    QBLayerTableRowView* rowView(int row) const { return table()->rowView(row); }
    std::vector<QBLayerRef> layers() const { return stack.controller->layers(); }
    QBLayerRef layer(int index) const { return layers()[std::size_t(index)]; }
    // The layers' names, bottom first.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& l : layers()) out.push_back(l->name().value_or(""));
        return out;
    }
    // The rows' layers' names, top row first.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> out;
        for (int r = 0; r < table()->numberOfRows(); ++r)
            out.push_back(cell(r)->cellLayer() ? cell(r)->cellLayer()->name().value_or("") : "<none>");
        return out;
    }

    LayerOnChart stack;
    std::shared_ptr<LayersFakeMainWindow> mainWindow = std::make_shared<LayersFakeMainWindow>();
    QWidget window;
    QBLayersViewController* panel = nullptr;
};
