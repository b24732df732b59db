/*
 * Builds the adjustment outline for a real layer in a shown window and finds its rows for tests.
 * The constructor activates the layer before it creates the controller, then lays the controller's
 * outline into the window and waits for things to settle. Lookups go from a title or parameter to
 * an outline item, then to its row and view.
 */
#include "OutlineOnLayer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "document/QBLayerCoordinator.h"
#include "effects/model/QBGroup.h"
#include "platform/foundation/Settings.h"
#include "ui/panels/cells/QBOutlineHeaderView.h"
#include "ui/panels/outline/QBOutlineView.h"
#include "ui/support/UiTestSupport.h"

OutlineOnLayer::OutlineOnLayer(int height) {
    // Clears the stored view mode before the controller exists, so a value left by an earlier run
    // can't affect it.
    umbrix::Settings::standard().remove(QBAdjustController::kSingleViewModeKey);
    QBLayerCoordinator::activateLayer(stack.layer);
    controller = std::make_unique<QBAdjustController>();
    outline = controller->outlineView();
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(outline);
    window.resize(QBAdjustController::kOutlineWidth, height);
    window.move(40, 40);
    window.show();
    QTest::qWaitForWindowExposed(&window);
    uitest::settle();
}

OutlineOnLayer::~OutlineOnLayer() {
    // The controller goes first, while the window and layer still exist.
    controller.reset();
    umbrix::Settings::standard().remove(QBAdjustController::kSingleViewModeKey);
}

QBGroupRef OutlineOnLayer::group(const std::string& name) const {
    for (const auto& g : stack.layer->groups())
        if (g->name() == name) return g;
    return nullptr;
}

QBOutlineHeaderView* OutlineOnLayer::header(const std::string& name) const {
    const int row = outline->rowForItem(QBOutlineItem(group(name)));
    // The cast gives null when the row's view is missing or is not a header.
    return qobject_cast<QBOutlineHeaderView*>(outline->viewAtRow(row));
}

QBCellView* OutlineOnLayer::rowOf(const QBParameterRef& parameter) const {
    return outline->viewAtRow(outline->rowForItem(QBOutlineItem(parameter)));
}

QPoint OutlineOnLayer::titlePoint(QBOutlineHeaderView* header) {
    const QRect field = header->textField()->geometry();
    return field.center();
}

int OutlineOnLayer::liveCells() {
    // A retired tabbed row retires its own rows as it goes: twice or more.
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int cells = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<QBCellView*>(w)) ++cells;
    return cells;
}
