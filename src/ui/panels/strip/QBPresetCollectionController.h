#pragma once
// The preset strip: the presets of the group chosen in the side panel, one
// cell each, with thumbnails of the current picture as each preset would
// render it on the active layer. A click applies the preset to the active
// layer and sets the layer's opacity to the preset's amount, as one undo
// step; the selection follows the active layer's preset when it changes
// elsewhere (undo, another layer), then without touching the opacity.
//
// Thumbnails are rendered by the layer stack on its preset-preview queue and
// come back on the main queue. They are kept by preset hash; while a render
// is under way its key holds a pending marker, so a second ask starts nothing
// and gets no answer. A render without a picture leaves the marker until the
// cache is dropped. The cache is dropped on a new crop, another active layer,
// a state change of another layer of the document, and a source or blend
// change of the active layer; a new image only asks the cells again. Answers
// of renders asked before a drop are not kept.
//
// Main thread only.
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "presets/QBPreset.h"
#include "ui/panels/strip/QBPresetCellController.h"

class QBBackgroundView;
class QBCollectionView;
class QBLayerController;
class QBPresetManager;
class QLabel;
class QWidget;

class QBPresetCollectionController : public QObject, public QBPresetCellControllerDelegate {
    Q_OBJECT
public:
    // The strip's height in points.
    static constexpr int kStripHeight = QBPresetCellController::kCellHeight + 4 * 2 + 14;

    explicit QBPresetCollectionController(QObject* parent = nullptr);
    ~QBPresetCollectionController() override;

    // The strip and its empty-group messages, made on first use (owned by the
    // caller once placed in a window).
    QWidget* view();
    QBCollectionView* collectionView();
    QLabel* noPresetsMessageField();
    QWidget* noFavoritesInfoView();
    QWidget* noCustomPresetsInfoView();

    // The catalogue asked about groups and edits (the name sheet's when none is set).
    QBPresetManager& presetManager() const;
    void setPresetManager(QBPresetManager* manager) { manager_ = manager; }

    const std::vector<QBPresetRef>& visiblePresets() const { return visiblePresets_; }
    // Nothing for the list already shown (the same presets in the same order).
    void setVisiblePresets(std::vector<QBPresetRef> presets);
    std::int64_t presetGroupIndex() const { return presetGroupIndex_; }
    void setPresetGroupIndex(std::int64_t index);

    const std::shared_ptr<QBLayerController>& layerController() const { return layerController_; }
    void setLayerController(std::shared_ptr<QBLayerController> controller);

    // Moves the selection one cell (124 right, any other code left) and applies it.
    void moveToDirection(int keyCode);

    // QBPresetCellControllerDelegate
    bool canGeneratePreviewForCell(QBPresetCellController* cell) override;
    void generatePreviewForCell(QBPresetCellController* cell, std::function<void(const QPixmap&)> callback) override;

    void reloadData();
    void refreshThumbnails();
    void reloadAllItems();
    void updateSelection();
    void validateVisiblePresetsTitle();

    // The selected index, -1 for none. Selecting applies the preset (see above).
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    bool selectionEnabled() const { return selectionEnabled_; }
    void setSelectionEnabled(bool on) { selectionEnabled_ = on; }
    bool doesNotSetActiveLayerOpacity() const { return doesNotSetActiveLayerOpacity_; }
    void setDoesNotSetActiveLayerOpacity(bool on) { doesNotSetActiveLayerOpacity_ = on; }

    const std::vector<QBPresetCellController*>& cells() const { return cells_; }
    // The cache: whether the key holds a picture, the pending marker, or nothing.
    bool hasThumbnail(std::uint64_t key) const;
    bool isPending(std::uint64_t key) const;
    std::size_t cachedCount() const { return pregeneratedPreviews_.size(); }
    // Renders asked of the layer stack since this strip was made.
    std::size_t renderCount() const { return renderCount_; }

Q_SIGNALS:
    void selectionChanged(int index);

private:
    void loadView();
    void selectionDidChange();
    void observeLayerNotifications();
    void dropCache();

    std::shared_ptr<QBLayerController> layerController_;
    std::vector<QBPresetRef> visiblePresets_;
    std::int64_t presetGroupIndex_ = 0;
    QBPresetManager* manager_ = nullptr;
    QPointer<QBBackgroundView> view_;
    QBCollectionView* collectionView_ = nullptr;
    QLabel* noPresetsMessageField_ = nullptr;
    QWidget* noFavoritesInfoView_ = nullptr;
    QWidget* noCustomPresetsInfoView_ = nullptr;
    std::vector<QBPresetCellController*> cells_;
    // Preset hash -> picture, or none while its render is under way.
    std::unordered_map<std::uint64_t, std::optional<QPixmap>> pregeneratedPreviews_;
    // Counts cache drops: answers of an earlier drop's renders are not kept.
    std::uint64_t cacheGeneration_ = 0;
    std::size_t renderCount_ = 0;
    int selectedIndex_ = -1;
    bool selectionEnabled_ = true;
    bool doesNotSetActiveLayerOpacity_ = false;
    std::vector<umbrix::ObserverToken> observations_;
    umbrix::ObserverToken newImageObservation_;
};
