#pragma once
// The layers section of the side panel: a header (disclosure arrow, label,
// the active layer's blend-mode pop-up, add and remove buttons) over a
// container that slides in and out with the layer table. It is the one place
// where the active layer is chosen.
//
// The panel keeps no layer data: every operation goes to the layer stack
// (insert, duplicate, remove, move), the layer (blend mode, source, mask
// edits) or the layer coordinator (active layer, copy and paste, luminosity
// mask). Each row has a context menu of 15 items acting on that row's layer;
// rows are reordered by dragging (never the base layer, never below it), and
// a move is undone through the same operation. With a single layer no row is
// shown selected. Main thread only.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/ObserverToken.h"

class QAction;
class QBButton;
class QBLayer;
class QBLayerController;
class QBLayerTableCellView;
class QBLayersBackgroundView;
class QBMenu;
class QBMenuItem;
class QBOutlineDisclosureView;
class QBPopUpButton;
class QBTableView;
class QLabel;
namespace umbrix {
struct Notification;
}

class QBLayersViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 290;
    static constexpr int kHeaderHeight = 28;
    // The container's distance from the panel's bottom while expanded.
    static constexpr double kContainerBottom = 6.0;

    // What a row-menu or blend item does (kept on the item for validation).
    enum class MenuAction {
        None,
        CopyLayerMask,
        PasteLayerMask,
        CopyLayerSettings,
        PasteLayerSettings,
        DuplicateLayer,
        InvertLayerMask,
        ClearLayerMask,
        FillLayerMask,
        FillLayerLuminance,
        SelectBlendMode,
        UseOriginalSource,
    };

    explicit QBLayersViewController(QWidget* parent = nullptr);
    ~QBLayersViewController() override;

    // ---- Called by the side panel ----------------------------------------------------------
    std::shared_ptr<QBLayerController> layerController() const { return layerController_; }
    // Ignored when the same; otherwise observes the new stack, reloads and
    // makes its base layer the active one.
    void setLayerController(const std::shared_ptr<QBLayerController>& controller);
    bool controlsEnabled() const { return controlsEnabled_; }
    void setControlsEnabled(bool on);
    bool layersButtonEnabled() const { return layersButtonEnabled_; }
    void setLayersButtonEnabled(bool on);
    bool controlsExpanded() const;
    void setControlsExpanded(bool expanded) { setControlsExpanded(expanded, true); }
    void setControlsExpanded(bool expanded, bool animated);
    double requiredHeight() const;
    double tableContainerHeight() const;
    using HeightChangeCallback = std::function<void(bool animated)>;
    void setHeightChangeCallback(HeightChangeCallback callback) { heightChangeCallback_ = std::move(callback); }

    // ---- Outlets ---------------------------------------------------------------------------------
    QBOutlineDisclosureView* disclosureView() const { return disclosureView_; }
    QBTableView* tableView() const { return tableView_; }
    QBButton* addLayerButton() const { return addLayerButton_; }
    QBButton* removeLayerButton() const { return removeLayerButton_; }
    QBLayersBackgroundView* headerView() const { return headerView_; }
    QWidget* tableViewContainer() const { return tableViewContainer_; }
    QLabel* layersTextField() const { return layersTextField_; }
    QBPopUpButton* blendModeButton() const { return blendModeButton_; }
    // The cell of a table row (null outside the table).
    QBLayerTableCellView* cellForRow(int row) const;

    // ---- Actions ------------------------------------------------------------------------------
    void addLayer();
    void removeLayer();
    void toggleExpand() { toggleExpandAnimated(true); }
    void toggleExpandAnimated(bool animated);

    // Row-menu actions: on the item's layer.
    void performMenuAction(QBMenuItem* item);
    void selectBlendMode(QBMenuItem* item);
    void useOriginalSource(QBMenuItem* item);
    // Enabled state (answered) and check mark (set) of a menu item.
    bool validateMenuItem(QBMenuItem* item);
    // Validates every item of a menu and of its submenus.
    void validateMenu(QMenu* menu);

    // The row menu of table row `row` (15 items), or null while the controls
    // are disabled. The caller owns it.
    QBMenu* makeRowMenu(int row, const std::shared_ptr<QBLayer>& layer, QWidget* parent);
    // One item a blend mode offered, in menu order, for `layer`.
    std::vector<QBMenuItem*> blendModeMenuItemsForLayer(const std::shared_ptr<QBLayer>& layer, QObject* parent);
    // The layer a menu item acts on (null when none or gone).
    static std::shared_ptr<QBLayer> layerOfItem(const QAction* item);
    static MenuAction actionOfItem(const QAction* item);

    // ---- Table ----------------------------------------------------------------------------------
    void selectLayer(const std::shared_ptr<QBLayer>& layer);
    void reloadTableData();
    void validateControls();
    void configureBlendModePopupButton();
    // Moves the layer at `from` directly above the one at `above`, with an
    // undo step that runs the inverse move through this same operation.
    void moveLayerFromIndex(std::int64_t from, std::int64_t above);

    // The table's drag answers (table rows, proposed drop rows).
    std::optional<QString> writeRow(int row) const;
    bool validateDrop(const QString& payload, int proposedRow) const;
    bool acceptDrop(const QString& payload, int proposedRow);

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::int64_t layerCount() const;
    std::int64_t activeIndex() const;
    std::shared_ptr<QBLayer> layerAtRow(int row) const;
    void tableViewSelectionDidChange();
    void layerCountDidChange(const umbrix::Notification& notification);
    void setDisclosureExpanded(bool expanded, bool animated);
    void layoutTableViewAnimated(bool animated);
    void layoutSubviews();
    void callHeightChange(bool animated);
    static void moveLayer(const std::shared_ptr<QBLayerController>& controller, std::int64_t from,
                          std::int64_t above, QPointer<QBLayersViewController> panel);

    bool controlsEnabled_ = false;
    bool layersButtonEnabled_ = true;
    std::shared_ptr<QBLayerController> layerController_;
    HeightChangeCallback heightChangeCallback_;

    QBOutlineDisclosureView* disclosureView_ = nullptr;
    QBTableView* tableView_ = nullptr;
    QBButton* addLayerButton_ = nullptr;
    QBButton* removeLayerButton_ = nullptr;
    QBLayersBackgroundView* headerView_ = nullptr;
    QWidget* tableViewContainer_ = nullptr;
    QLabel* layersTextField_ = nullptr;
    QBPopUpButton* blendModeButton_ = nullptr;
    QBMenu* blendMenu_ = nullptr;

    umbrix::ObserverToken countObservation_;
    umbrix::ObserverToken blendObservation_;
};
