// Gallery targets "texture-picker", "frame-picker" and "group-picker": the
// texture-overlay row and the photo-frame row of a real layer on the photo,
// each with its picker open in the popover (a paper texture and the third
// frame chosen first), and the preset-group picker over the built-in group
// pictures with the first group pushed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/model/QBCustomCellParameter.h"
#include "effects/model/QBGroup.h"
#include "effects/textures/QBTexture.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/QBText.h"
#include "ui/panels/cells/QBDirtAndScratchesCell.h"
#include "ui/panels/cells/QBFramesCellView.h"
#include "ui/panels/pickers/QBDirtAndScratchesTypeSelectionController.h"
#include "ui/panels/pickers/QBFramesSelectionViewController.h"
#include "ui/panels/pickers/QBPresetGroupSelectionController.h"

namespace {

// Builds three small panels and, once each is shown, opens the picker that belongs to it. Every
// target is a pair of functions: the first builds the panel and names the widgets that matter, the
// second finds them again by object name under the root, so the names in both must match. The
// texture and frame targets take their parameter from a real layer through cellParameter and share
// one stack holder. The group target uses no layer and fills its picker from the preset manager.
constexpr int kPickersPanelWidth = 290;

// Keeps the stack alive after the make function has returned, while the cell still works on its
// parameter. There is one holder for both layer targets, so making either one replaces the stack
// of the one before.
std::shared_ptr<QBLayerController>& pickersStack() {
    static std::shared_ptr<QBLayerController> stack;
    return stack;
}

// The custom-cell parameter of `cellClass` on the bottom layer of a new stack on the photo.
std::shared_ptr<QBCustomCellParameter> cellParameter(const QBGalleryContext& ctx, const std::string& cellClass) {
    auto& stack = pickersStack();
    stack = QBLayerController::create();
    stack->setImage(ctx.photo());
    const QBLayerRef layer = stack->layers().front();
    QBLayerCoordinator::activateLayer(layer);
    // The first match in group order wins. The cast drops parameters of other kinds, and the class
    // name is tested for presence before it is read. With no match the result is null, and the
    // make functions then return no window.
    for (const auto& group : layer->groups())
        for (const auto& p : group->parameters())
            if (auto custom = std::dynamic_pointer_cast<QBCustomCellParameter>(p);
                custom && custom->cellClass() && *custom->cellClass() == cellClass)
                return custom;
    return nullptr;
}

// The cell keeps its own height and only its width is forced to the panel's. The bottom margin
// leaves 330 pixels free under the row.
QWidget* panelWith(QBCellView* cell, const QString& title) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(title);
    root->setFixedWidth(kPickersPanelWidth);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 6, 0, 330);
    column->setSpacing(0);
    cell->setFixedSize(kPickersPanelWidth, cell->height());
    column->addWidget(cell);
    column->addStretch(1);
    return root;
}

// Tests the condition before processing events, so one that already holds returns at once. After
// 20 seconds it returns without reporting a failure, and the caller carries on either way.
void waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QWidget* makeTexturePicker(const QBGalleryContext& ctx) {
    auto parameter = cellParameter(ctx, QBDirtAndScratchesCell::kClassName);
    if (!parameter) return nullptr;
    auto* cell = new QBDirtAndScratchesCell;
    cell->setObjectName(QStringLiteral("texture-cell"));
    cell->setItem(std::static_pointer_cast<QBParameter>(parameter));
    // A paper texture chosen, so the row and the picker show it.
    auto texture = QBTexture::textureWithID(std::string("Paper 2"), std::nullopt);
    parameter->updateValues(QBValueList{umbrix::archive::Object(texture)}, false);
    return panelWith(cell, QStringLiteral("texture-picker"));
}

// The order matters: the row's pictogram is awaited first, then the click opens the picker, and
// only then is the selection controller fetched and its thumbnails awaited. Each wait has its own
// limit, so the two together can take about 40 seconds.
void afterShowTexturePicker(QWidget* root) {
    auto* cell = root->findChild<QBDirtAndScratchesCell*>(QStringLiteral("texture-cell"));
    if (!cell) return;
    waitFor([cell] { return !cell->pictogramPending(); });
    cell->button()->click();
    auto* picker = cell->selectionController();
    waitFor([picker] { return picker->pendingThumbnails() == 0; });
}

QWidget* makeFramePicker(const QBGalleryContext& ctx) {
    auto parameter = cellParameter(ctx, QBPhotoFramesEffect::kCellClass);
    if (!parameter) return nullptr;
    auto* cell = new QBFramesCellView;
    cell->setObjectName(QStringLiteral("frame-cell"));
    cell->setItem(std::static_pointer_cast<QBParameter>(parameter));
    // The value is set after the cell has its item, the same order as for the texture row.
    parameter->updateValues(QBValueList{umbrix::archive::Object(QBPhotoFramesEffect::builtInFrame(3))}, false);
    return panelWith(cell, QStringLiteral("frame-picker"));
}

void afterShowFramePicker(QWidget* root) {
    if (auto* cell = root->findChild<QBFramesCellView*>(QStringLiteral("frame-cell"))) cell->button()->click();
}

QWidget* makeGroupPicker(const QBGalleryContext&) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("group-picker"));
    root->setFixedSize(kPickersPanelWidth, 300);
    auto* anchor = new QBButton(root);
    anchor->setObjectName(QStringLiteral("group-anchor"));
    anchor->setNormalStateThreeImageName(QStringLiteral("button_default"));
    anchor->setTitle(QBText::localized(QStringLiteral("Styles")));
    anchor->setFontSize(12);
    anchor->setGeometry(18, 10, 90, 22);
    auto* picker = QBPresetGroupSelectionController::presetGroupSelectionControllerWithCallback(nullptr);
    // Makes the picker a plain child of the root, which then owns it and lets findChild reach it.
    picker->setParent(root, Qt::Widget);
    // A child hidden explicitly stays hidden when its parent is shown, so the picker does not
    // appear in the panel before the popover takes it.
    picker->hide();
    picker->setObjectName(QStringLiteral("group-picker"));
    QBPresetManager& manager = QBPresetManager::sharedManager();
    std::vector<QPixmap> images;
    const qreal ratio = root->devicePixelRatioF();
    // Pictures are added in group index order, so position i in the picker matches preset group i;
    // afterShowGroupPicker relies on this when it selects index 0 for the first group. The pixel
    // ratio is the root's.
    for (std::size_t i = 0; i < manager.presetGroupsCount(); ++i)
        images.push_back(QBImageStore::named(QString::fromStdString(manager.imageNameForPresetGroupIndex(i)), ratio));
    picker->setImages(std::move(images));
    return root;
}

void afterShowGroupPicker(QWidget* root) {
    auto* anchor = root->findChild<QBButton*>(QStringLiteral("group-anchor"));
    auto* picker = root->findChild<QBPresetGroupSelectionController*>(QStringLiteral("group-picker"));
    if (!anchor || !picker) return;
    picker->setSelectedIndex(0);
    anchor->setPushed(true);
    // The button is pushed by hand before this call, and the callback passed here is what releases
    // it again. It holds a plain pointer to the button, which the root owns.
    QBPopoverManager::sharedManager().showPopoverView(picker, anchor, 0, 10, [anchor] { anchor->setPushed(false); });
}

const QBGalleryRegistrar textureRegistrar({QStringLiteral("texture-picker"),
                                           QStringLiteral("the texture-overlay row of a real layer, its picker open"),
                                           makeTexturePicker, afterShowTexturePicker, {}});
// The second function is the after-show step; it only clicks the row's button and waits for
// nothing.
const QBGalleryRegistrar frameRegistrar({QStringLiteral("frame-picker"),
                                         QStringLiteral("the photo-frame row of a real layer, its picker open"),
                                         makeFramePicker, afterShowFramePicker, {}});
const QBGalleryRegistrar groupRegistrar({QStringLiteral("group-picker"),
                                         QStringLiteral("the preset-group picker over the built-in group pictures"),
                                         makeGroupPicker, afterShowGroupPicker, {}});

}  // namespace
