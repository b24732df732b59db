/*
 * Runs the layers section: a header with buttons and a blend-mode pop-up above a table of layer
 * rows. The layer controller holds the stack and QBLayerCoordinator the active layer; the panel
 * reads both afresh instead of keeping copies. Count changes arrive by notification and rebuild
 * the rows, while a move shifts a single row. Selections from the table or from code meet in
 * selectLayer, which activates the layer and then calls validateControls to bring buttons, rows
 * and pop-up in line. Menu items carry their layer and action as properties, read back when they
 * are validated or triggered.
 */
#include "ui/panels/layers/QBLayersViewController.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <algorithm>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "imaging/blend/PX_Blend.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"
#include "ui/common/QBAnimations.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBMenu.h"
#include "ui/common/QBMenuItem.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/common/QBText.h"
#include "ui/panels/Umbrix_Blend_Modes.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/panels/app/QBMainWindowServices.h"
#include "ui/panels/cells/QBOutlineDisclosureView.h"
#include "ui/panels/layers/QBLayerTableCellView.h"
#include "ui/panels/layers/QBLayerTableModel.h"
#include "ui/panels/layers/QBLayerTableRowView.h"
#include "ui/panels/layers/QBLayersBackgroundView.h"
#include "ui/panels/layers/QBTableView.h"

namespace {

// Key of the dynamic property that holds an item's MenuAction as an int; written by
// layersPanelSetItemAction and read by actionOfItem.
constexpr char kLayersActionProperty[] = "umbrixLayerMenuAction";
constexpr int kLayersButtonSide = 16;
constexpr int kLayersBlendButtonWidth = 112;
constexpr int kLayersBlendButtonHeight = 22;
constexpr int kLayersContainerAnimationMs = 200;

using LayersPanelLayer = std::shared_ptr<QBLayer>;

struct LayersPanelRowItem {
    const char* title;
    QBLayersViewController::MenuAction action;
};

// The row menu, in order; a null title is a separator, "Blend" the submenu.
constexpr LayersPanelRowItem kLayersRowItems[] = {
    {"Copy Mask", QBLayersViewController::MenuAction::CopyLayerMask},
    {"Paste Mask", QBLayersViewController::MenuAction::PasteLayerMask},
    {nullptr, QBLayersViewController::MenuAction::None},
    {"Copy Settings", QBLayersViewController::MenuAction::CopyLayerSettings},
    {"Paste Settings", QBLayersViewController::MenuAction::PasteLayerSettings},
    {nullptr, QBLayersViewController::MenuAction::None},
    {"Duplicate Layer", QBLayersViewController::MenuAction::DuplicateLayer},
    {nullptr, QBLayersViewController::MenuAction::None},
    {"Invert Mask", QBLayersViewController::MenuAction::InvertLayerMask},
    {"Clear Mask", QBLayersViewController::MenuAction::ClearLayerMask},
    {"Fill Mask", QBLayersViewController::MenuAction::FillLayerMask},
    {"Create Luminosity Mask", QBLayersViewController::MenuAction::FillLayerLuminance},
    {nullptr, QBLayersViewController::MenuAction::None},
    {"Blend", QBLayersViewController::MenuAction::None},
    {"Use Original Image", QBLayersViewController::MenuAction::UseOriginalSource},
};

// The item holds its layer weakly, so an open or cached menu does not keep a removed layer alive;
// layerOfItem then gives null.
void layersPanelSetItemLayer(QAction* item, const LayersPanelLayer& layer) {
    item->setProperty("umbrixLayer", QVariant::fromValue(std::weak_ptr<QBLayer>(layer)));
}

void layersPanelSetItemAction(QAction* item, QBLayersViewController::MenuAction action) {
    item->setProperty(kLayersActionProperty, int(action));
}

// Having no main window counts as not being in gradient mode, so the mask items stay available.
bool layersPanelIsGradientMode() {
    const auto window = QBAppContext::mainWindow();
    return window && window->isGradientMode();
}

}  // namespace

QBLayersViewController::QBLayersViewController(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QBColors::white(40));
    setPalette(palette);
    resize(kWidth, kHeaderHeight);

    // The container first, so the header covers it while it slides.
    tableViewContainer_ = new QWidget(this);
    tableView_ = new QBTableView(tableViewContainer_);
    QBTableView::Delegate delegate;
    // A lone layer has no selectable row, which matches selectLayer clearing the selection when
    // the count is 1.
    delegate.shouldSelectRow = [this](int) { return layerCount() > 1; };
    delegate.writeRow = [this](int row) { return writeRow(row); };
    delegate.validateDrop = [this](const QString& payload, int p) { return validateDrop(payload, p); };
    delegate.acceptDrop = [this](const QString& payload, int p) { return acceptDrop(payload, p); };
    tableView_->setDelegate(std::move(delegate));
    connect(tableView_, &QBTableView::selectionDidChange, this, &QBLayersViewController::tableViewSelectionDidChange);

    headerView_ = new QBLayersBackgroundView(this);
    headerView_->setImageName(QStringLiteral("header"));
    disclosureView_ = new QBOutlineDisclosureView(headerView_);
    disclosureView_->setImageName(QStringLiteral("arrow_group"));
    // Presses on the arrow and on the "Layers" label both go through eventFilter, so either one
    // opens or closes the section.
    disclosureView_->installEventFilter(this);
    layersTextField_ = new QLabel(QBText::localized(QStringLiteral("Layers")), headerView_);
    layersTextField_->setFont(QBFonts::roboto(12));
    layersTextField_->installEventFilter(this);

    blendModeButton_ = new QBPopUpButton(headerView_);
    addLayerButton_ = new QBButton(headerView_);
    removeLayerButton_ = new QBButton(headerView_);
    for (auto [button, image] : {std::pair{addLayerButton_, "add_layer"}, std::pair{removeLayerButton_, "remove_layer"}}) {
        button->setBehavior(QBAbstractButton::Momentary);
        button->setNormalStateImage(QBImageStore::named(QString::fromLatin1(image), devicePixelRatioF()));
    }
    addLayerButton_->setAction([this](QBAbstractButton*) { addLayer(); });
    removeLayerButton_->setAction([this](QBAbstractButton*) { removeLayer(); });

    layoutSubviews();

    // As loaded: controls on, the panel opened, the pop-up configured, and
    // blend-mode changes of any layer followed.
    setControlsEnabled(true);
    toggleExpand();
    configureBlendModePopupButton();
    QPointer<QBLayersViewController> self(this);
    // The null object subscribes to blend-mode changes from every sender, so the pop-up also
    // follows changes that were not made through this panel's menus.
    blendObservation_ = umbrix::NotificationCenter::defaultCenter().addObserver(
        kQBLayerDidChangeBlendModeNotification, nullptr, [self](const umbrix::Notification&) {
            if (!self) return;
            // With AutoConnection the refresh runs directly on the panel's own thread and is
            // queued from another one. The panel may be destroyed before a queued call runs, hence
            // the second check of self.
            QMetaObject::invokeMethod(
                self, [self] {
                    if (self) self->configureBlendModePopupButton();
                },
                Qt::AutoConnection);
        });
}

// Both observations end before the members they use are torn down, so no notification reaches a
// half-destroyed panel.
QBLayersViewController::~QBLayersViewController() {
    countObservation_.reset();
    blendObservation_.reset();
}

// ---- State -------------------------------------------------------------------------------------

std::int64_t QBLayersViewController::layerCount() const {
    return layerController_ ? std::int64_t(layerController_->layerCount()) : 0;
}

// Gives -1 when there is no active layer or no controller. Callers compare against it directly:
// index <= -1 holds for no row, and active > 0 fails, so the remove button stays off.
std::int64_t QBLayersViewController::activeIndex() const {
    const LayersPanelLayer active = QBLayerCoordinator::activeLayer();
    return active && layerController_ ? layerController_->indexOfLayer(active.get()) : -1;
}

// The index and the range check use the size of the same list, so a row outside the table gives
// null. With 3 layers, row 0 gives index 2 and row 3 gives -1, hence null.
LayersPanelLayer QBLayersViewController::layerAtRow(int row) const {
    if (!layerController_) return nullptr;
    const auto layers = layerController_->layers();
    const std::int64_t index = QBLayerTableModel::indexForRow(row, std::int64_t(layers.size()));
    return index >= 0 && index < std::int64_t(layers.size()) ? layers[std::size_t(index)] : nullptr;
}

QBLayerTableCellView* QBLayersViewController::cellForRow(int row) const {
    const auto* view = tableView_->rowView(row);
    return view ? view->cell() : nullptr;
}

// Switches the panel to another layer stack, or to none. The old count observation ends first, so
// the previous controller can no longer reload the table. Height and layout come before the rows,
// because both depend on the new layer count.
void QBLayersViewController::setLayerController(const std::shared_ptr<QBLayerController>& controller) {
    if (controller == layerController_) return;
    countObservation_.reset();
    layerController_ = controller;
    if (controller) {
        QPointer<QBLayersViewController> self(this);
        countObservation_ = umbrix::NotificationCenter::defaultCenter().addObserver(
            QBLayerControllerLayerCountDidChangeNotification, controller.get(),
            [self](const umbrix::Notification& n) {
                if (self) self->layerCountDidChange(n);
            });
    }
    callHeightChange(false);
    layoutTableViewAnimated(false);
    reloadTableData();
    if (controller) {
        const auto layers = controller->layers();
        // The front of the list is index 0, the base layer, so a newly set stack starts with its
        // base layer active.
        if (!layers.empty()) selectLayer(layers.front());
    }
}

// The rows are rebuilt, not just updated, because makeRowMenu creates a context menu only while
// the controls are enabled. The flag must therefore be stored before the reload.
void QBLayersViewController::setControlsEnabled(bool on) {
    if (on == controlsEnabled_) return;
    controlsEnabled_ = on;
    setLayersButtonEnabled(on);
    reloadTableData();
    validateControls();
}

void QBLayersViewController::setLayersButtonEnabled(bool on) {
    // The arrow's own state is compared too, so a call still takes effect when the stored flag
    // already matches but the arrow does not.
    if (on == layersButtonEnabled_ && disclosureView_->expandable() == on) return;
    layersButtonEnabled_ = on;
    disclosureView_->setExpandable(on);
    QPalette palette = layersTextField_->palette();
    palette.setColor(QPalette::WindowText, on ? QColor(Qt::white) : QBColors::white(255, 0.5));
    layersTextField_->setPalette(palette);
}

bool QBLayersViewController::controlsExpanded() const { return disclosureView_->expanded(); }

void QBLayersViewController::setControlsExpanded(bool expanded, bool animated) {
    // The toggle path also reports the new height and lays out the table, which the calls below do
    // not do.
    if (disclosureView_->expanded() != expanded) toggleExpandAnimated(animated);
    disclosureView_->setExpanded(expanded, animated);
    validateControls();
}

// Follows the layer count, so it must be read again after each change of the stack; above five
// layers it stops growing and the table scrolls.
double QBLayersViewController::tableContainerHeight() const {
    return QBLayerTableModel::tableContainerHeight(tableView_->rowHeight(), layerCount());
}

double QBLayersViewController::requiredHeight() const {
    return QBLayerTableModel::requiredHeight(tableContainerHeight(), controlsExpanded(), kHeaderHeight);
}

// The callback is optional and is told only whether to animate, not the height. Any state that
// requiredHeight depends on must therefore be updated before this call.
void QBLayersViewController::callHeightChange(bool animated) {
    if (heightChangeCallback_) heightChangeCallback_(animated);
}

// ---- Expanding and layout ------------------------------------------------------------------------

void QBLayersViewController::toggleExpandAnimated(bool animated) {
    setDisclosureExpanded(!disclosureView_->expanded(), animated);
}

// Does nothing when the arrow cannot expand or is already in the requested state. The arrow's
// state is changed first because controlsExpanded reads it, and the button visibility, the
// reported height and the layout below all depend on that.
void QBLayersViewController::setDisclosureExpanded(bool expanded, bool animated) {
    if (!disclosureView_->expandable() || disclosureView_->expanded() == expanded) return;
    disclosureView_->setExpanded(expanded, animated);
    validateControls();
    callHeightChange(animated);
    layoutTableViewAnimated(false);
}

void QBLayersViewController::layoutTableViewAnimated(bool animated) {
    // The panel is as tall as it needs; the side panel places it.
    setFixedHeight(int(std::lround(requiredHeight())));
    const double h = tableContainerHeight();
    // When collapsed, a bottom-up y of -h puts the container's top at the panel's lower edge, so
    // the whole table lies outside the visible area.
    const umbrix::Rect frame{0, controlsExpanded() ? kContainerBottom : -h, double(width()), h};
    const QRect target = QBCoordinates::toWidgetRect(frame, height());
    if (animated && QBAnimations::enabled()) {
        // With no start value set, the slide begins at the container's current geometry. The
        // container is the animation's parent, so the animation cannot outlive its target.
        auto* animation = new QPropertyAnimation(tableViewContainer_, "geometry", tableViewContainer_);
        animation->setDuration(kLayersContainerAnimationMs);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        tableViewContainer_->setGeometry(target);
    }
    // The table is sized within its container and takes its full target size at once, even while
    // the container is still sliding.
    tableView_->setGeometry(0, 0, target.width(), target.height());
}

// Places all children for the current size without changing the panel's own height, so it can run
// from resizeEvent without causing another resize.
void QBLayersViewController::layoutSubviews() {
    const int w = width();
    headerView_->setGeometry(0, 0, w, kHeaderHeight);
    disclosureView_->setGeometry(8, (kHeaderHeight - 9) / 2, 9, 9);
    layersTextField_->setGeometry(22, (kHeaderHeight - 16) / 2, 90, 16);
    // The header's controls are placed from the right edge. At a width of 300, remove spans 274 to
    // 290, add 254 to 270 and the blend pop-up 134 to 246; the title and arrow keep fixed
    // positions on the left.
    removeLayerButton_->setGeometry(w - 10 - kLayersButtonSide, (kHeaderHeight - kLayersButtonSide) / 2, kLayersButtonSide, kLayersButtonSide);
    addLayerButton_->setGeometry(w - 14 - 2 * kLayersButtonSide, (kHeaderHeight - kLayersButtonSide) / 2, kLayersButtonSide,
                                 kLayersButtonSide);
    blendModeButton_->setGeometry(w - 22 - 2 * kLayersButtonSide - kLayersBlendButtonWidth, (kHeaderHeight - kLayersBlendButtonHeight) / 2,
                                  kLayersBlendButtonWidth, kLayersBlendButtonHeight);
    const double h = tableContainerHeight();
    const umbrix::Rect frame{0, controlsExpanded() ? kContainerBottom : -h, double(w), h};
    const QRect target = QBCoordinates::toWidgetRect(frame, height());
    tableViewContainer_->setGeometry(target);
    tableView_->setGeometry(0, 0, target.width(), target.height());
}

void QBLayersViewController::resizeEvent(QResizeEvent*) { layoutSubviews(); }

bool QBLayersViewController::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == disclosureView_ || watched == layersTextField_) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggleExpand();
        // The press is consumed here, so the arrow does not handle the same click as well and the
        // section toggles once.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Buttons ---------------------------------------------------------------------------------------

void QBLayersViewController::addLayer() {
    if (!layerController_) return;
    layerController_->addLayerAboveLayer(QBLayerCoordinator::activeLayer());
}

// Checks only that a layer is active. Keeping the base layer is left to validateControls, which
// disables the button while index 0 is active.
void QBLayersViewController::removeLayer() {
    if (!layerController_) return;
    const LayersPanelLayer active = QBLayerCoordinator::activeLayer();
    if (active) layerController_->removeLayer(active);
}

// ---- Selection and validation ---------------------------------------------------------------------

void QBLayersViewController::selectLayer(const LayersPanelLayer& layer) {
    if (!layer || !layerController_) return;
    const std::int64_t index = layerController_->indexOfLayer(layer.get());
    if (index < 0) return;
    const std::int64_t count = layerCount();
    if (count > 1)
        tableView_->selectRow(int(QBLayerTableModel::rowForIndex(index, count)));
    else
        tableView_->clearSelection();
    // Activation comes before validateControls, which reads the active layer back from the
    // coordinator to decide which rows and buttons are on.
    QBLayerCoordinator::activateLayer(layer);
    validateControls();
}

void QBLayersViewController::tableViewSelectionDidChange() {
    // An empty selection leaves the active layer as it is.
    const int row = tableView_->selectedRow();
    if (row < 0) return;
    if (const LayersPanelLayer layer = layerAtRow(row)) selectLayer(layer);
}

// Recomputes all enabled, visible and active states from the current stack, selection and flags.
// Call it after changing any of them; it keeps no state of its own, so repeated calls do no harm.
void QBLayersViewController::validateControls() {
    const bool expanded = controlsExpanded();
    const std::int64_t active = activeIndex();
    addLayerButton_->setEnabled(expanded && layerController_ && layerController_->canAddLayer() && controlsEnabled_);
    // The base layer is never removed from here.
    removeLayerButton_->setEnabled(expanded && active > 0 && controlsEnabled_);
    tableView_->setEnabled(controlsEnabled_);
    addLayerButton_->setVisible(expanded);
    removeLayerButton_->setVisible(expanded);
    blendModeButton_->setVisible(expanded);
    const std::int64_t count = layerCount();
    for (int row = 0; row < tableView_->numberOfRows(); ++row) {
        QBLayerTableCellView* cell = cellForRow(row);
        if (!cell) continue;
        cell->setEnabled(controlsEnabled_);
        // The cell's own layer decides the index, with the row position as a fallback for an empty
        // cell.
        const std::int64_t index =
            cell->cellLayer() && layerController_ ? layerController_->indexOfLayer(cell->cellLayer().get())
                                                  : QBLayerTableModel::indexForRow(row, count);
        // Layers up to and including the active one count as active. With 3 layers and index 1
        // active, row 0 (index 2) is inactive while rows 1 and 2 are active.
        cell->setActive(index <= active);
    }
    configureBlendModePopupButton();
}

// Builds the pop-up's menu on the first call and keeps it; later calls only point its items at the
// present active layer. Title, check marks and enabled state are refreshed each time, so this must
// run after the active layer or its mode changes.
void QBLayersViewController::configureBlendModePopupButton() {
    const LayersPanelLayer active = QBLayerCoordinator::activeLayer();
    if (!blendMenu_) {
        blendMenu_ = new QBMenu(QString(), this);
        for (QBMenuItem* item : blendModeMenuItemsForLayer(active, blendMenu_)) blendMenu_->addAction(item);
        blendModeButton_->setPopUpMenu(blendMenu_);
        connect(blendMenu_, &QMenu::aboutToShow, this, [this] { validateMenu(blendMenu_); });
    } else {
        // The items find their target through this property, so without the update a choice would
        // go to the previously active layer.
        for (QAction* item : blendMenu_->actions()) layersPanelSetItemLayer(item, active);
    }
    const std::int32_t mode = active ? active->blendMode() : 0;
    // The selected item only places the menu; the title is the layer's
    // mode, offered or not.
    blendModeButton_->selectItemWithTag(int(mode));
    blendModeButton_->setTitle(QBBlendModeMenu::title(mode));
    validateMenu(blendMenu_);
    // The pop-up is off for the base layer, when no layer is active and while the controls are
    // disabled.
    blendModeButton_->setButtonEnabled(active && activeIndex() != 0 && controlsEnabled_);
}

// ---- Menus ---------------------------------------------------------------------------------------------

std::shared_ptr<QBLayer> QBLayersViewController::layerOfItem(const QAction* item) {
    if (!item) return nullptr;
    return item->property("umbrixLayer").value<std::weak_ptr<QBLayer>>().lock();
}

// Items without the property, such as separators and the submenu's own entry, read as None.
QBLayersViewController::MenuAction QBLayersViewController::actionOfItem(const QAction* item) {
    const QVariant v = item ? item->property(kLayersActionProperty) : QVariant();
    return v.isValid() ? MenuAction(v.toInt()) : MenuAction::None;
}

// Makes one checkable item per offered mode, with the mode as its tag. The parent must be the menu
// that shows the items: selectBlendMode reaches the sibling items through it.
std::vector<QBMenuItem*> QBLayersViewController::blendModeMenuItemsForLayer(const LayersPanelLayer& layer, QObject* parent) {
    std::vector<QBMenuItem*> items;
    for (std::int32_t mode : Umbrix_Blend_Modes) {
        auto* item = new QBMenuItem(QString::fromLatin1(PX_BlendName(mode)),
                                    [this](QBMenuItem* i) { selectBlendMode(i); }, QKeySequence(), parent);
        item->setTag(int(mode));
        layersPanelSetItemAction(item, MenuAction::SelectBlendMode);
        layersPanelSetItemLayer(item, layer);
        item->setCheckable(true);
        item->setChecked(layer && layer->blendMode() == mode);
        items.push_back(item);
    }
    return items;
}

// Builds a row's context menu from kLayersRowItems, tying each entry to the row's layer. It
// returns null while the controls are disabled, and a row without a menu opens nothing.
QBMenu* QBLayersViewController::makeRowMenu(int row, const LayersPanelLayer& layer, QWidget* parent) {
    if (!controlsEnabled_) return nullptr;
    auto* menu = new QBMenu(QString(), parent);
    const bool baseRow = row == tableView_->numberOfRows() - 1;
    for (const LayersPanelRowItem& entry : kLayersRowItems) {
        QAction* item = nullptr;
        if (!entry.title) {
            item = menu->addSeparator();
        } else if (QStringLiteral("Blend") == QLatin1String(entry.title)) {
            auto* submenu = new QBMenu(QString::fromLatin1(entry.title), menu);
            for (QBMenuItem* blend : blendModeMenuItemsForLayer(layer, submenu)) submenu->addAction(blend);
            // Enabled states and check marks are worked out each time the menu is about to show,
            // since the layer, the clipboard contents or the mode may have changed after the row
            // was built.
            connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { validateMenu(submenu); });
            item = menu->addMenu(submenu);
            item->setEnabled(!baseRow);
        } else {
            auto* menuItem = new QBMenuItem(QString::fromLatin1(entry.title),
                                            [this](QBMenuItem* i) { performMenuAction(i); }, QKeySequence(), menu);
            layersPanelSetItemAction(menuItem, entry.action);
            if (entry.action == MenuAction::UseOriginalSource) {
                menuItem->setCheckable(true);
                menuItem->setChecked(layer && layer->useOriginalSource());
            }
            menu->addAction(menuItem);
            item = menuItem;
        }
        layersPanelSetItemLayer(item, layer);
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    return menu;
}

// Visits submenus recursively. Separators and submenu entries are not QBMenuItem, so the cast
// skips them and their enabled state stays as it was set.
void QBLayersViewController::validateMenu(QMenu* menu) {
    if (!menu) return;
    for (QAction* action : menu->actions()) {
        if (auto* item = qobject_cast<QBMenuItem*>(action)) item->setEnabled(validateMenuItem(item));
        if (action->menu()) validateMenu(action->menu());
    }
}

// Returns whether the item may be used and, for blend modes and "Use Original Image", also
// refreshes its check mark from the layer. Enabling and checking are thus brought up to date in
// the same pass.
bool QBLayersViewController::validateMenuItem(QBMenuItem* item) {
    const LayersPanelLayer layer = layerOfItem(item);
    switch (actionOfItem(item)) {
    case MenuAction::PasteLayerSettings:
        return QBLayerCoordinator::canPasteParameters();
    case MenuAction::PasteLayerMask:
        return !layersPanelIsGradientMode() && QBLayerCoordinator::canPasteMask();
    case MenuAction::CopyLayerMask:
    case MenuAction::InvertLayerMask:
    case MenuAction::ClearLayerMask:
    case MenuAction::FillLayerMask:
    case MenuAction::FillLayerLuminance:
        // The items that act on a mask are off in gradient mode; pasting a mask also needs one to
        // paste.
        return !layersPanelIsGradientMode();
    case MenuAction::DuplicateLayer:
        // Uses the same canAddLayer test as the add button, because a duplicate makes the stack
        // one layer taller.
        return layerController_ && layerController_->canAddLayer() && controlsEnabled_;
    case MenuAction::SelectBlendMode:
        item->setCheckable(true);
        item->setChecked(layer && layer->blendMode() == item->tag());
        return true;
    case MenuAction::UseOriginalSource: {
        item->setCheckable(true);
        item->setChecked(layer && layer->useOriginalSource());
        // A layer not in the stack (or none) counts as not the base.
        return !(layer && layerController_ && layerController_->indexOfLayer(layer.get()) == 0);
    }
    case MenuAction::CopyLayerSettings:
    case MenuAction::None:
        break;
    }
    return true;
}

// Runs the item's action on the layer stored in the item, which need not be the active one. If
// that layer has been destroyed since the menu was built, nothing happens.
void QBLayersViewController::performMenuAction(QBMenuItem* item) {
    const LayersPanelLayer layer = layerOfItem(item);
    if (!layer) return;
    switch (actionOfItem(item)) {
    case MenuAction::CopyLayerMask:
        QBLayerCoordinator::copyLayerMaskFromLayer(layer);
        break;
    case MenuAction::PasteLayerMask:
        QBLayerCoordinator::pasteLayerMaskIntoLayer(layer);
        break;
    case MenuAction::CopyLayerSettings:
        QBLayerCoordinator::copyLayerParametersFromLayer(layer);
        break;
    case MenuAction::PasteLayerSettings:
        QBLayerCoordinator::pasteLayerParametersIntoLayer(layer);
        break;
    case MenuAction::DuplicateLayer:
        if (layerController_) layerController_->insertCopiedLayer(layer, layer);
        break;
    case MenuAction::InvertLayerMask:
        // A layer may have no mask; inverting, clearing and filling then do nothing.
        if (const auto mask = layer->mask()) mask->invert();
        break;
    case MenuAction::ClearLayerMask:
        if (const auto mask = layer->mask()) mask->clear();
        break;
    case MenuAction::FillLayerMask:
        if (const auto mask = layer->mask()) mask->fillMask();
        break;
    case MenuAction::FillLayerLuminance:
        if (layerController_) QBLayerCoordinator::generateLuminanceMaskForLayer(layer, layerController_);
        break;
    case MenuAction::UseOriginalSource:
        useOriginalSource(item);
        break;
    case MenuAction::SelectBlendMode:
        selectBlendMode(item);
        break;
    case MenuAction::None:
        break;
    }
}

void QBLayersViewController::useOriginalSource(QBMenuItem* item) {
    const LayersPanelLayer layer = layerOfItem(item);
    if (!layer) return;
    // The new state comes from the layer, not from the item: Qt flips a checkable action's mark
    // before its handler runs, so the item may already show the opposite.
    const bool on = !layer->useOriginalSource();
    item->setCheckable(true);
    item->setChecked(on);
    layer->setUseOriginalSource(on, true);
}

void QBLayersViewController::selectBlendMode(QBMenuItem* item) {
    const LayersPanelLayer layer = layerOfItem(item);
    if (!layer) return;
    // The mode is set first, so the loop below compares the items with the layer's new mode.
    layer->setBlendMode(item->tag(), true);
    if (QMenu* menu = qobject_cast<QMenu*>(item->parent())) {
        // The items are independently checkable, so a click marks the new mode without clearing
        // the old one, and clicking the current mode would unmark it. Going through all siblings
        // leaves only the layer's mode checked.
        for (QAction* other : menu->actions()) {
            const LayersPanelLayer otherLayer = layerOfItem(other);
            other->setCheckable(true);
            other->setChecked(otherLayer && otherLayer->blendMode() == QBPopUpButton::tagOfItem(other));
        }
    }
    // Refreshes the header's pop-up as well, since the choice may have come from a row's submenu.
    configureBlendModePopupButton();
}

// ---- Table data -----------------------------------------------------------------------------------------

void QBLayersViewController::reloadTableData() {
    // Rows stop observing their layers before they go.
    for (int row = 0; row < tableView_->numberOfRows(); ++row)
        if (QBLayerTableCellView* cell = cellForRow(row)) cell->setCellLayer(nullptr);
    std::vector<QBLayerTableRowView*> rows;
    const std::vector<LayersPanelLayer> layers = layerController_ ? layerController_->layers() : std::vector<LayersPanelLayer>();
    const std::int64_t count = std::int64_t(layers.size());
    const std::int64_t active = activeIndex();
    for (std::int64_t row = 0; row < count; ++row) {
        // Rows run from the top layer down: with 3 layers, rows 0, 1 and 2 show indices 2, 1 and
        // 0.
        const std::int64_t index = QBLayerTableModel::indexForRow(row, count);
        const LayersPanelLayer& layer = layers[std::size_t(index)];
        auto* view = new QBLayerTableRowView;
        view->resize(tableView_->viewport()->width(), tableView_->rowHeight());
        QBLayerTableCellView* cell = view->cell();
        cell->setCellLayer(layer);
        // The last row is the base layer, the one row whose checkbox may not switch its layer off.
        cell->setCanDisableLayer(row != count - 1);
        cell->setEnabled(controlsEnabled_);
        cell->setActive(index <= active);
        view->setDrawsSeparator(row < count - 1);
        view->setRowMenu(makeRowMenu(int(row), layer, view));
        rows.push_back(view);
    }
    tableView_->setRows(std::move(rows));
    // Also runs validateControls through selectLayer; it is ignored when the active layer is not
    // in this stack.
    selectLayer(QBLayerCoordinator::activeLayer());
}

// Rebuilds the panel after layers were added or removed, then selects the layer at the reported
// index. The reload comes first, because selecting needs the new rows.
void QBLayersViewController::layerCountDidChange(const umbrix::Notification& notification) {
    callHeightChange(false);
    layoutTableViewAnimated(false);
    reloadTableData();
    std::int64_t index = -1;
    // The index may be stored as unsigned or signed, so both types are tried; if neither is
    // present it stays -1 and the selection made by the reload stands.
    if (const auto u = notification.userInfo.get<std::uint64_t>(QBChangedIndexKey))
        index = std::int64_t(*u);
    else if (const auto s = notification.userInfo.get<std::int64_t>(QBChangedIndexKey))
        index = *s;
    if (!layerController_) return;
    const auto layers = layerController_->layers();
    // After the top layer of 3 is removed, a reported index of 2 no longer exists among the 2 that
    // remain, so the range check skips it.
    if (index >= 0 && index < std::int64_t(layers.size())) selectLayer(layers[std::size_t(index)]);
}

// ---- Moving ---------------------------------------------------------------------------------------------

void QBLayersViewController::moveLayerFromIndex(std::int64_t from, std::int64_t above) {
    moveLayer(layerController_, from, above, this);
}

// Moves a layer in the stack, registers the inverse for undo and, if the panel still shows that
// stack, moves the matching row. The panel is optional: an undo may run after it has closed, and
// the stack is then changed without it.
void QBLayersViewController::moveLayer(const std::shared_ptr<QBLayerController>& controller, std::int64_t from,
                                       std::int64_t above, QPointer<QBLayersViewController> panel) {
    if (!controller) return;
    const auto layers = controller->layers();
    const std::int64_t count = std::int64_t(layers.size());
    // The base layer stays where it is, and nothing goes below it.
    if (from < 1 || from >= count || above < 0 || above >= count) return;
    if (QBLayerTableModel::isNoMove(from, above)) return;
    const auto inverse = QBLayerTableModel::inverseMove(from, above);
    // The undo entry holds the controller weakly, so the undo history does not keep a closed
    // document's stack alive.
    std::weak_ptr<QBLayerController> weak = controller;
    umbrix::registerUndoInEveryBuild([weak, inverse, panel] {
        // Undo comes back through this function, which registers the opposite move in turn: {3, 0}
        // has the inverse {1, 3}, whose own inverse is {3, 0} again.
        if (const auto c = weak.lock()) moveLayer(c, inverse.from, inverse.above, panel);
    });
    controller->moveLayer(layers[std::size_t(from)], above);
    // The panel may have been switched to another stack since the move was registered; its rows
    // must then stay untouched.
    if (!panel || panel->layerController_ != controller) return;
    const auto rows = QBLayerTableModel::rowMove(from, above, count);
    // Here the field named above holds the landing row. With 4 layers, moving 3 above 0 takes row
    // 0 to row 2. The base layer never moves, so the last row stays the base row and no rebuild is
    // needed.
    panel->tableView_->moveRow(int(rows.from), int(rows.above));
    panel->validateControls();
}

// Gives the drag's text, or none to refuse the drag. With 3 layers, row 0 carries index 2, while
// row 2, the base layer, cannot be dragged.
std::optional<QString> QBLayersViewController::writeRow(int row) const {
    const std::int64_t count = layerCount();
    if (!controlsEnabled_ || !QBLayerTableModel::canDragRow(row, count)) return std::nullopt;
    return QBLayerTableModel::dragString(QBLayerTableModel::indexForRow(row, count));
}

// Asked while a drag is over the table; it changes nothing, so it can be called for each proposed
// position.
bool QBLayersViewController::validateDrop(const QString& payload, int proposedRow) const {
    return QBLayerTableModel::validateDrop(payload, proposedRow, layerCount()).has_value();
}

bool QBLayersViewController::acceptDrop(const QString& payload, int proposedRow) {
    const std::int64_t count = layerCount();
    // The payload is checked again against the present count, as the stack may have changed since
    // the drag began.
    const auto index = QBLayerTableModel::validateDrop(payload, proposedRow, count);
    if (!index) return false;
    // With 4 layers, dropping index 3 at gap 3 gives 4 - 1 - 3 = 0, so the layer goes directly
    // above the base layer.
    moveLayerFromIndex(*index, QBLayerTableModel::aboveIndexForDrop(proposedRow, count));
    return true;
}
