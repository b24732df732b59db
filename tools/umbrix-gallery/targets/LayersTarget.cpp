// Gallery target "layers" (also "layers-panel"): the layers panel on a real
// layer stack of the photo with --layers N layers (default 3; 1 to 10), the
// second layer's mask inverted so that the thumbnails differ. With --wait
// the window stays for a driver: it prints the screen centres of the rows
// ("control rowR X Y", device pixels, top row first) and, when it closes,
// the layer names bottom-up ("order NAME|NAME|...").
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/layers/QBLayerTableRowView.h"
#include "ui/panels/layers/QBLayersViewController.h"
#include "ui/panels/layers/QBTableView.h"

namespace {

// Shows the layers panel on a stack built for the window and reports to a driver on standard
// output. The make step creates an owner object with the undo manager, the stack and a pointer to
// the panel, makes the stack the current one and sizes the window to the panel. The after-show
// step finds the owner by object name and prints the row centres, which need the window in its
// place on screen. Lines are flushed one by one, since output to a pipe would otherwise sit in the
// buffer while the driver waits.
void printLine(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Keeps the stack and its undo manager for the window's life.
class LayersGalleryOwner : public QObject {
public:
    umbrix::UndoManager undo;
    // Declared after the manager whose address it takes, so it is built later and destroyed
    // earlier than that manager.
    umbrix::ScopedUndoContext undoScope{&undo};
    std::shared_ptr<QBLayerController> controller;
    QPointer<QBLayersViewController> panel;
    bool verbose = false;
};

QWidget* makeLayers(const QBGalleryContext& context) {
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("layers"));
    auto* owner = new LayersGalleryOwner;
    owner->setObjectName(QStringLiteral("layers-owner"));
    // As a child of the window, the owner and its hold on the stack go when the window is deleted.
    owner->setParent(window);
    owner->verbose = context.wait;

    QBLayerCoordinator::resetSharedCoordinator();
    owner->controller = QBLayerController::create();
    owner->controller->setImage(context.photo());
    // Text that is no number reads as 0 and is raised to 1.
    const int wanted = std::clamp(context.option(QStringLiteral("layers"), QStringLiteral("3")).toInt(), 1,
                                  int(QBLayerController::kMaxLayers));
    // The last layer in the list is the top one, so each new layer lands on top of the stack.
    while (int(owner->controller->layerCount()) < wanted)
        owner->controller->addLayerAboveLayer(owner->controller->layers().back());
    // Index 1 exists only with two or more layers; with --layers 1 no mask is inverted.
    if (owner->controller->layerCount() > 1)
        if (const auto mask = owner->controller->layers()[1]->mask()) mask->invert();
    // Clears what building the stack may have recorded, so that undo starts from the state shown.
    owner->undo.removeAllActions();
    QBAppContext::setCurrentLayerController(owner->controller);

    auto* central = new QBBackgroundView;
    central->setBackgroundColor(QBColors::white(40));
    auto* panel = new QBLayersViewController(central);
    panel->move(10, 10);
    owner->panel = panel;
    QPointer<QWidget> area(central);
    // Set before the panel gets its stack, so a height change during that call already reaches the
    // area. The 20 is the margin of 10 above and below the panel.
    panel->setHeightChangeCallback([area, panel](bool) {
        if (area) area->setFixedHeight(int(std::lround(panel->requiredHeight())) + 20);
    });
    panel->setLayerController(owner->controller);
    central->setFixedSize(QBLayersViewController::kWidth + 20, int(std::lround(panel->requiredHeight())) + 20);
    window->setCentralWidget(central);
    // The current controller and the coordinator are shared by the whole process, so they are
    // reset for whatever target comes next.
    QObject::connect(window, &QObject::destroyed, [] {
        QBAppContext::setCurrentLayerController(nullptr);
        QBLayerCoordinator::resetSharedCoordinator();
    });
    return window;
}

void afterShowLayers(QWidget* root) {
    // The cast is unchecked and relies on the object name alone, so no other child may carry it.
    auto* owner = static_cast<LayersGalleryOwner*>(root->findChild<QObject*>(QStringLiteral("layers-owner")));
    if (!owner || !owner->verbose || !owner->panel) return;
    QBTableView* table = owner->panel->tableView();
    for (int row = 0; row < table->numberOfRows(); ++row) {
        QWidget* view = table->rowView(row);
        // The floating-point rectangle keeps half pixels: a row 45 high has its centre at 22.5,
        // which a ratio of 2 turns into a whole device pixel.
        const QPointF global = view->mapToGlobal(QRectF(view->rect()).center());
        const qreal dpr = view->devicePixelRatioF();
        printLine(QStringLiteral("control row%1 %2 %3")
                      .arg(row)
                      .arg(std::lround(global.x() * dpr))
                      .arg(std::lround(global.y() * dpr)));
    }
    std::shared_ptr<QBLayerController> controller = owner->controller;
    // The lambda's own shared pointer keeps the stack readable at closing, and the names are read
    // only then, so they show the order the driver left. With the owner as context, nothing is
    // printed if it is deleted first.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, owner, [controller] {
        QStringList names;
        for (const auto& layer : controller->layers())
            names << QString::fromStdString(layer->name().value_or(std::string()));
        printLine(QStringLiteral("order ") + names.join(QLatin1Char('|')));
    });
}

const QBGalleryRegistrar layersRegistrar({QStringLiteral("layers"),
                                          QStringLiteral("layers panel on a real stack (--layers N, --wait for a driver)"),
                                          makeLayers, afterShowLayers, {QStringLiteral("layers")}});
const QBGalleryRegistrar layersPanelRegistrar({QStringLiteral("layers-panel"),
                                               QStringLiteral("the layers panel with six layers (five rows shown, the table scrolls)"),
                                               [](const QBGalleryContext& context) {
                                                   // The context is const, so the default goes into a
                                                   // copy. A given --layers wins; otherwise makeLayers
                                                   // reads 6.
                                                   QBGalleryContext five = context;
                                                   if (!five.options.contains(QStringLiteral("layers")))
                                                       five.options.insert(QStringLiteral("layers"), QStringLiteral("6"));
                                                   return makeLayers(five);
                                               },
                                               afterShowLayers, {QStringLiteral("layers")}});

}  // namespace
