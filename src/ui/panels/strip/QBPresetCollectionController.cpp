/*
 * Runs a strip of preset cells that stays in step with the active layer. Layer notifications
 * rebuild the cells and drop the thumbnail cache, or only move the selection. Cells ask back
 * through the delegate methods for thumbnails, which come from a cache keyed by preset hash or
 * from an asynchronous render by the layer controller. Clicks, arrow keys and outside changes all
 * end in setSelectedIndex, which marks the cells and then activates the preset. A shared flag
 * decides whether that step also writes the layer's opacity and opens an undo group.
 */
#include "ui/panels/strip/QBPresetCollectionController.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBNotificationNames.h"
#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"
#include "platform/services/QBStatistics.h"
#include "presets/QBPresetManager.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBImageConversion.h"
#include "ui/common/QBText.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"
#include "ui/panels/strip/QBCollectionView.h"

namespace {

// The strip's background: the collection view filling it, the empty-group
// messages centred over it.
class StripView final : public QBBackgroundView {
public:
    using QBBackgroundView::QBBackgroundView;
    // Children that keep their own size and sit in the middle. They are matched by address, so
    // loadView fills this once the labels exist; a child not listed here is stretched over the
    // whole strip.
    std::vector<QWidget*> centred;

protected:
    // Lays out by hand, as the strip has no layout: a 200 wide label in a 600 wide strip lands at
    // x = 200.
    void resizeEvent(QResizeEvent* e) override {
        QBBackgroundView::resizeEvent(e);
        for (QWidget* child : children<QWidget*>()) {
            if (std::find(centred.begin(), centred.end(), child) != centred.end()) {
                child->adjustSize();
                child->move((width() - child->width()) / 2, (height() - child->height()) / 2);
            } else {
                child->setGeometry(rect());
            }
        }
    }

private:
    // Filters the QObject child list down to widgets, since it may also hold children without
    // geometry.
    template <typename T>
    std::vector<T> children() const {
        std::vector<T> out;
        for (QObject* o : QObject::children())
            if (auto* w = qobject_cast<QWidget*>(o)) out.push_back(w);
        return out;
    }
};

// The label starts hidden; validateVisiblePresetsTitle decides later whether it shows.
QLabel* stripMessageLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    label->setFont(QBFonts::roboto(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QBColors::white(170));
    label->setPalette(palette);
    label->hide();
    return label;
}

// Null when no preset is active or the active object is not a QBPreset; updateSelection reads both
// as no selection.
std::shared_ptr<const QBPreset> activePresetObject() {
    return std::dynamic_pointer_cast<const QBPreset>(QBLayerCoordinator::activePreset());
}

}  // namespace

QBPresetCollectionController::QBPresetCollectionController(QObject* parent) : QObject(parent) {
    observeLayerNotifications();
}

// Observers go first, so no notification can reach the controller while its view is being torn
// down. view_ is a QPointer: if a window has already destroyed the strip it is null and nothing is
// deleted twice.
QBPresetCollectionController::~QBPresetCollectionController() {
    observations_.clear();
    newImageObservation_.reset();
    // Cells name this controller as their delegate: they go first.
    if (view_) delete view_.data();
}

QBPresetManager& QBPresetCollectionController::presetManager() const {
    return manager_ ? *manager_ : QBPresetCreationPanel::presetManager();
}

// Subscribes once, for the controller's whole life. The observers name no sender, so handlers that
// care compare n.sender with a layer's address themselves.
void QBPresetCollectionController::observeLayerNotifications() {
    auto& center = umbrix::NotificationCenter::defaultCenter();
    auto add = [&](const char* name, std::function<void(const umbrix::Notification&)> handler) {
        observations_.push_back(center.addObserver(name, nullptr, std::move(handler)));
    };
    add(QBLayerControllerNewCroppedImageIsSetNotification, [this](const umbrix::Notification&) { reloadAllItems(); });
    add(QBActiveLayerDidChangeNotification, [this](const umbrix::Notification&) { reloadAllItems(); });
    add(QBActivePresetDidChangeNotification, [this](const umbrix::Notification&) { updateSelection(); });
    add(kQBLayerDidChangeStateNotification, [this](const umbrix::Notification& n) {
        // Another layer of this document changed what the active one sees.
        if (!layerController_) return;
        // The active layer's own state changes stop here. Otherwise the sender must be one of
        // layerController_'s layers, so changes in another document rebuild nothing.
        const QBLayerRef active = QBLayerCoordinator::activeLayer();
        if (active && n.sender == active.get()) return;
        for (const QBLayerRef& layer : layerController_->layers())
            if (layer.get() == n.sender) {
                reloadAllItems();
                return;
            }
    });
    // Source and blend mode matter here only on the active layer; for other layers these two
    // notifications are ignored.
    auto activeOnly = [this](const umbrix::Notification& n) {
        const QBLayerRef active = QBLayerCoordinator::activeLayer();
        if (active && n.sender == active.get()) reloadAllItems();
    };
    add(kQBLayerDidChangeSourceNotification, activeOnly);
    add(kQBLayerDidChangeBlendModeNotification, activeOnly);
}

QWidget* QBPresetCollectionController::view() {
    if (!view_) loadView();
    return view_;
}

QBCollectionView* QBPresetCollectionController::collectionView() {
    if (!view_) loadView();
    return collectionView_;
}

// Calls view() first so the label exists even when nobody has shown the strip yet; the two
// accessors below do the same.
QLabel* QBPresetCollectionController::noPresetsMessageField() {
    view();
    return noPresetsMessageField_;
}

QWidget* QBPresetCollectionController::noFavoritesInfoView() {
    view();
    return noFavoritesInfoView_;
}

QWidget* QBPresetCollectionController::noCustomPresetsInfoView() {
    view();
    return noCustomPresetsInfoView_;
}

// Builds the strip on first use, and again if an earlier one was destroyed. view_ is set before
// the calls at the end because validateVisiblePresetsTitle and reloadData return at once without
// it.
void QBPresetCollectionController::loadView() {
    auto* strip = new StripView;
    view_ = strip;
    // The window may go before the controller: its cells go with it.
    connect(strip, &QObject::destroyed, this, [this] {
        // These are plain pointers into the destroyed widget tree, so they must be emptied with
        // it. refreshThumbnails and setSelectedIndex then loop over no cells.
        cells_.clear();
        collectionView_ = nullptr;
        noPresetsMessageField_ = nullptr;
        noFavoritesInfoView_ = nullptr;
        noCustomPresetsInfoView_ = nullptr;
    });
    strip->setBackgroundColor(QBColors::white(40));
    strip->setMinimumHeight(kStripHeight);
    // Gives the strip a width before any window lays it out, so the messages can already be
    // centred.
    strip->resize(600, kStripHeight);
    // Made before the labels: later siblings stack on top in Qt, which keeps the messages above
    // the collection view.
    collectionView_ = new QBCollectionView(strip);
    collectionView_->setMoveHandler([this](int code) { moveToDirection(code); });
    noPresetsMessageField_ = stripMessageLabel(strip, QBText::localized(QStringLiteral("This group has no presets.")));
    noFavoritesInfoView_ = stripMessageLabel(
        strip, QBText::localized(QStringLiteral("No favourites yet: click the star of a preset to add it here.")));
    noCustomPresetsInfoView_ = stripMessageLabel(
        strip, QBText::localized(QStringLiteral("No presets of your own yet: save the current settings as a preset "
                                                "from the adjustments panel.")));
    strip->centred = {noPresetsMessageField_, noFavoritesInfoView_, noCustomPresetsInfoView_};
    validateVisiblePresetsTitle();
    reloadData();
}

void QBPresetCollectionController::setVisiblePresets(std::vector<QBPresetRef> presets) {
    // An unchanged list is skipped only while a view exists.
    if (presets == visiblePresets_ && view_) return;
    visiblePresets_ = std::move(presets);
    // Cells must be rebuilt before the next two steps, which work on them. updateSelection then
    // finds the active preset's place in the new list, or clears the selection if it is absent.
    reloadData();
    refreshThumbnails();
    updateSelection();
    validateVisiblePresetsTitle();
}

// Affects only which empty message shows; the presets themselves arrive through setVisiblePresets.
void QBPresetCollectionController::setPresetGroupIndex(std::int64_t index) {
    if (index == presetGroupIndex_) return;
    presetGroupIndex_ = index;
    validateVisiblePresetsTitle();
}

// With presets in the list all three messages are hidden. An empty list shows the favourites or
// custom text when the group index matches that group, and the general text for other groups.
void QBPresetCollectionController::validateVisiblePresetsTitle() {
    if (!view_) return;
    const bool empty = visiblePresets_.empty();
    const QBPresetManager& m = presetManager();
    const bool favorites = empty && presetGroupIndex_ == std::int64_t(m.favoritePresetsGroupIndex());
    const bool custom = empty && presetGroupIndex_ == std::int64_t(m.customPresetsGroupIndex());
    noPresetsMessageField_->setVisible(empty && !favorites && !custom);
    noFavoritesInfoView_->setVisible(favorites);
    noCustomPresetsInfoView_->setVisible(custom);
    // Place them (the view may not have been laid out yet).
    for (QWidget* w : {static_cast<QWidget*>(noPresetsMessageField_), noFavoritesInfoView_, noCustomPresetsInfoView_}) {
        w->adjustSize();
        w->move((view_->width() - w->width()) / 2, (view_->height() - w->height()) / 2);
    }
}

void QBPresetCollectionController::setLayerController(std::shared_ptr<QBLayerController> controller) {
    if (controller == layerController_) return;
    // Ends the observation of the former controller before the new one is stored.
    newImageObservation_.reset();
    layerController_ = std::move(controller);
    if (layerController_) {
        const QSize size = QBPresetCellController::previewSize();
        // The preview size is in pixels, so thumbnails come out sharp at the screen's ratio.
        layerController_->setPresetPreviewSize({double(size.width()), double(size.height())});
        newImageObservation_ = umbrix::NotificationCenter::defaultCenter().addObserver(
            QBLayerControllerNewImageIsSetNotification, layerController_.get(),
            [this](const umbrix::Notification&) { refreshThumbnails(); });
    }
    // Kept pictures were rendered from the former controller's layers, so they go before the cells
    // are rebuilt.
    dropCache();
    reloadData();
}

// Clearing alone would not stop renders under way from filling the cache again. The counter does:
// a render asked at generation 3 finds 4 when it answers, and its picture is discarded.
void QBPresetCollectionController::dropCache() {
    pregeneratedPreviews_.clear();
    ++cacheGeneration_;
}

// Makes a new cell for each visible preset and hands the set to the collection view. Without a
// view it does nothing; loadView calls it again later.
void QBPresetCollectionController::reloadData() {
    if (!view_) return;
    cells_.clear();
    std::vector<QWidget*> items;
    items.reserve(visiblePresets_.size());
    for (std::size_t i = 0; i < visiblePresets_.size(); ++i) {
        auto* cell = new QBPresetCellController(visiblePresets_[i], this, manager_);
        cell->setSelected(int(i) == selectedIndex_);
        connect(cell, &QBPresetCellController::clicked, this, [this](QBPresetCellController* c) {
            // The position is looked up at click time, so a cell left from an earlier build is not
            // found and its click is ignored.
            const auto it = std::find(cells_.begin(), cells_.end(), c);
            if (it != cells_.end() && selectionEnabled_) setSelectedIndex(int(it - cells_.begin()));
        });
        cells_.push_back(cell);
        items.push_back(cell);
    }
    collectionView_->setItems(items);
}

void QBPresetCollectionController::refreshThumbnails() {
    for (QBPresetCellController* cell : cells_) cell->refresh();
}

// Order matters: both caches are emptied before the cells ask again, or they would be handed
// pictures of the old state.
void QBPresetCollectionController::reloadAllItems() {
    if (layerController_) layerController_->resetPreviewCache();
    dropCache();
    reloadData();
    refreshThumbnails();
    updateSelection();
}

// The answer is the same for every cell: a thumbnail needs a layer controller that holds an image.
bool QBPresetCollectionController::canGeneratePreviewForCell(QBPresetCellController*) {
    return layerController_ && layerController_->image() != nullptr;
}

// Answers from the cache, stays silent while the same hash is being rendered, or starts a render.
// Presets with equal hashes share one entry.
void QBPresetCollectionController::generatePreviewForCell(QBPresetCellController* cell,
                                                          std::function<void(const QPixmap&)> callback) {
    const QBPresetRef preset = cell ? cell->representedObject() : nullptr;
    if (!preset || !layerController_) return;
    const std::uint64_t key = preset->hash();
    if (const auto it = pregeneratedPreviews_.find(key); it != pregeneratedPreviews_.end()) {
        // A picture answers at once; the marker means a render is under way.
        if (it->second && callback) callback(*it->second);
        return;
    }
    // The marker goes in first: the stack may answer before it returns.
    pregeneratedPreviews_.emplace(key, std::nullopt);
    ++renderCount_;
    // The render may answer after the controller is gone, so the callback holds a guarded pointer
    // and checks it first.
    QPointer<QBPresetCollectionController> self(this);
    const std::uint64_t generation = cacheGeneration_;
    layerController_->getThumbnailPreviewForPreset(
        preset, [self, key, generation, callback = std::move(callback)](std::shared_ptr<QBImage> image,
                                                                        std::shared_ptr<QBImage>) {
            if (!self) return;
            QPixmap picture;
            if (image) {
                picture = QPixmap::fromImage(QBImageConversion::toQImage(*image));
                // Makes the picture 88 points wide whatever its pixel width: 176 pixels give a
                // ratio of 2.
                picture.setDevicePixelRatio(qreal(picture.width()) / QBPresetCellController::kThumbnailWidth);
                // A render asked before the cache was dropped shows the old
                // picture: it is neither kept nor shown.
                if (generation != self->cacheGeneration_) return;
                self->pregeneratedPreviews_[key] = picture;
            }
            if (callback) callback(picture);
        });
}

// A key can be absent, pending or filled. An absent key makes both this and isPending return
// false.
bool QBPresetCollectionController::hasThumbnail(std::uint64_t key) const {
    const auto it = pregeneratedPreviews_.find(key);
    return it != pregeneratedPreviews_.end() && it->second.has_value();
}

bool QBPresetCollectionController::isPending(std::uint64_t key) const {
    const auto it = pregeneratedPreviews_.find(key);
    return it != pregeneratedPreviews_.end() && !it->second.has_value();
}

// Follows the layer instead of changing it: the flag held during setSelectedIndex keeps
// selectionDidChange from writing the opacity or opening an undo group.
void QBPresetCollectionController::updateSelection() {
    int index = -1;
    if (const auto active = activePresetObject()) {
        // Compares by isEqual, not by address; with duplicates in the list the first one is
        // selected.
        for (std::size_t i = 0; i < visiblePresets_.size(); ++i)
            if (visiblePresets_[i] && visiblePresets_[i]->isEqual(*active)) {
                index = int(i);
                break;
            }
    }
    // Only a real index stops here. -1 goes on, so selectionChanged(-1) is sent even if nothing
    // was selected before.
    if (index >= 0 && index == selectedIndex_) return;
    doesNotSetActiveLayerOpacity_ = true;
    setSelectedIndex(index);
    doesNotSetActiveLayerOpacity_ = false;
}

// An index out of range becomes -1: with 5 presets, 5 clears the selection. Choosing the selected
// cell again does nothing, so an amount changed since then on the layer is not overwritten.
void QBPresetCollectionController::setSelectedIndex(int index) {
    if (index < -1 || index >= int(visiblePresets_.size())) index = -1;
    if (index >= 0 && index == selectedIndex_) return;
    // Stored before the preset is applied, so an updateSelection triggered during that step finds
    // the index already right and returns.
    selectedIndex_ = index;
    for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i]->setSelected(int(i) == index);
    Q_EMIT selectionChanged(index);
    selectionDidChange();
}

// Clearing the selection returns at once and leaves the layer's preset as it is.
void QBPresetCollectionController::selectionDidChange() {
    if (selectedIndex_ < 0) return;
    const QBPresetRef preset = visiblePresets_[std::size_t(selectedIndex_)];
    if (!preset) return;
    // Counted on this machine only.
    const auto group = presetManager().groupNameForPreset(*preset);
    QBStatistics::presetAppliedWithName(preset->name(),
                                        group ? std::optional<std::string_view>(*group) : std::nullopt);
    // The preset and its amount are one undo step (a selection that follows
    // the layer, as after an undo, records nothing).
    umbrix::UndoManager* undo = doesNotSetActiveLayerOpacity_ ? nullptr : umbrix::UndoContext::current();
    // The manager is fetched once and tested twice, so begin and end stay paired. With none
    // current, the preset is applied without a group.
    if (undo) undo->beginGrouping();
    QBLayerCoordinator::activatePreset(preset);
    if (!doesNotSetActiveLayerOpacity_)
        if (const QBLayerRef layer = QBLayerCoordinator::activeLayer()) layer->setOpacity(float(preset->amount()), true);
    if (undo) undo->endGrouping();
}

// With nothing selected, either key selects the first cell. The ends do not wrap: with 3 presets
// and index 2, right gives 3 and the call returns without a change.
void QBPresetCollectionController::moveToDirection(int keyCode) {
    const int count = int(visiblePresets_.size());
    if (count == 0) return;
    int target = 0;
    if (selectedIndex_ >= 0) {
        target = keyCode == QBCollectionView::kRightArrowKeyCode ? selectedIndex_ + 1 : selectedIndex_ - 1;
        if (target < 0 || target >= count) return;
    }
    setSelectedIndex(target);
    if (collectionView_) collectionView_->scrollToItem(target);
}
