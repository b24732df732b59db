// Gallery targets "side-panel": the whole right-hand column (styles,
// outline, layers panel, histogram) over a real document of the photo; and
// "preset-rows": preset rows in their three states (normal, under the
// pointer, active with the amount slider unfolded).
#include <QCoreApplication>
#include <QEnterEvent>
#include <QVBoxLayout>
#include <cmath>

#include "../GalleryPreview.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/side/QBPresetCellView.h"
#include "ui/panels/side/QBPresetsAdjustController.h"

namespace {

// Builds a side panel column and a short list of preset rows, each over a layer stack made from
// the gallery photo. Both builders call makeDocument, which hangs the stack and its undo manager
// on an owner object parented to the window, then makes that stack the current one. The current
// stack and the layer coordinator are shared by the whole process, so they are reset before each
// build and again when the window dies, and one document can be current at a time. After the
// window is shown, one callback renders a preview for the histogram and the other fakes the
// pointer entering a row.
class SidePanelGalleryOwner : public QObject {
public:
    umbrix::UndoManager undo;
    // Must stay below undo: members are built in order and destroyed in reverse, so the scope
    // receives the address of a finished manager and ends before that manager does.
    umbrix::ScopedUndoContext undoContext{&undo};
    std::shared_ptr<QBLayerController> stack;
    // Set by makeSidePanel only; it stays null for the preset rows.
    QBPresetsAdjustController* panel = nullptr;
};

SidePanelGalleryOwner* makeDocument(QWidget* root, const QBGalleryContext& context) {
    auto* owner = new SidePanelGalleryOwner;
    owner->setParent(root);
    owner->setObjectName(QStringLiteral("sidePanelOwner"));
    QBLayerCoordinator::resetSharedCoordinator();
    owner->stack = QBLayerController::create();
    owner->stack->setImage(context.photo());
    // Needs at least one layer in the stack, so it has to follow setImage.
    QBLayerCoordinator::activateLayer(owner->stack->layers().front());
    QBAppContext::setCurrentLayerController(owner->stack);
    // Drops whatever the set-up above recorded, so the undo history starts empty.
    owner->undo.removeAllActions();
    // QWidget deletes its children before QObject emits destroyed, so the owner is already gone
    // when this runs. The lambda therefore captures nothing and touches only the shared state.
    QObject::connect(root, &QObject::destroyed, [] {
        QBAppContext::setCurrentLayerController(nullptr);
        QBLayerCoordinator::resetSharedCoordinator();
    });
    return owner;
}

QWidget* makeSidePanel(const QBGalleryContext& context) {
    auto* root = new QBBackgroundView;
    root->setWindowTitle(QStringLiteral("side-panel"));
    root->setBackgroundColor(QBColors::white(52));
    root->setFixedSize(QBPresetsAdjustController::kWidth, 900);
    SidePanelGalleryOwner* owner = makeDocument(root, context);
    owner->panel = new QBPresetsAdjustController(nullptr, owner);
    QWidget* view = owner->panel->view();
    view->setParent(root);
    view->setGeometry(0, 0, QBPresetsAdjustController::kWidth, 900);
    owner->panel->setLayerController(owner->stack);
    owner->panel->resetHistogram();
    return root;
}

void afterShowSidePanel(QWidget* root) {
    auto* owner = root->findChild<SidePanelGalleryOwner*>(QStringLiteral("sidePanelOwner"));
    // Without a source image there is nothing to render, and the panel stays as it was built.
    if (!owner || !owner->stack || !owner->stack->sourceImage()) return;
    // One preview render, so that the histogram shows the photo's levels.
    renderFittedPreviewAndWait(owner->stack, 900.0, 600.0);
    // Handles the events still queued after the render before the callback returns.
    QCoreApplication::processEvents();
}

QWidget* makePresetRows(const QBGalleryContext& context) {
    auto* root = new QBBackgroundView;
    root->setWindowTitle(QStringLiteral("preset-rows"));
    root->setBackgroundColor(QBColors::white(40));
    SidePanelGalleryOwner* owner = makeDocument(root, context);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(0);
    const auto presets = QBPresetManager::sharedManager().presetsForGroupIndex(0);
    // Takes three presets at most; a group with fewer gives fewer rows, and an empty one gives an
    // empty column.
    for (std::size_t i = 0; i < std::min<std::size_t>(presets.size(), 3); ++i) {
        auto* row = new QBPresetCellView;
        row->setObjectName(QStringLiteral("presetRow%1").arg(i));
        const double h = i == 2 ? QBPresetCellView::expandedHeight() : QBPresetCellView::kCollapsedHeight;
        row->setFixedSize(QBPresetsAdjustController::kWidth, int(h));
        // The unfolded flag belongs to the preset, not the row, so it is written for every row,
        // false included, and before setPreset hands the preset over.
        presets[i]->setExpanded(i == 2);
        row->setPreset(presets[i]);
        column->addWidget(row);
        if (i == 2) {
            presets[i]->setAmount(70);
            row->activate();
        }
    }
    column->addStretch(1);
    // Comes to 148: two margins of 10, two rows counted as 30 and one as 68. The row heights are
    // written out here, so a change to kCollapsedHeight or expandedHeight() must be repeated in
    // this sum. With fewer rows the height stays 148 and the stretch takes the rest.
    root->setFixedSize(QBPresetsAdjustController::kWidth, 10 + 30 + 30 + 68 + 10);
    (void)owner;
    return root;
}

// Row names count from 0, so "presetRow1" is the second row; with fewer than two presets it does
// not exist and nothing is sent.
void afterShowPresetRows(QWidget* root) {
    // The middle row as under the pointer.
    if (auto* row = root->findChild<QBPresetCellView*>(QStringLiteral("presetRow1"))) {
        // One point serves as local, window and screen position alike, so only the local one is
        // meaningful.
        QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), QPointF(20, 10));
        QCoreApplication::sendEvent(row, &enter);
    }
}

const QBGalleryRegistrar sideRegistrar({QStringLiteral("side-panel"),
                                        QStringLiteral("the whole side panel column over a real document"),
                                        makeSidePanel, afterShowSidePanel, {}});
const QBGalleryRegistrar rowsRegistrar({QStringLiteral("preset-rows"),
                                        QStringLiteral("preset rows: normal, under the pointer, active and unfolded"),
                                        makePresetRows, afterShowPresetRows, {}});

}  // namespace
