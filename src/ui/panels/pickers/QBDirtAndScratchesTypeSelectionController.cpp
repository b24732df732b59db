/*
 * Offers catalogue textures as thumbnail buttons, one view per group in a shared scrolled
 * container, and reports choices through a single callback. Construction runs in a fixed order:
 * the row layout and container height come first, then the group views that use them, then the
 * visible group and pushed button. The maps from buttons to textures and from identifiers to
 * buttons link clicks and selection. Selecting a texture pushes its button and switches to its
 * group, while a file from disk is loaded on a background queue and reported without becoming the
 * selection here.
 */
#include "ui/panels/pickers/QBDirtAndScratchesTypeSelectionController.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "effects/textures/QBTexture.h"
#include "effects/textures/QBTexturesManager.h"
#include "platform/dispatch/GlobalQueue.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBText.h"
#include "ui/panels/pickers/QBDirtAndScratchesGroupSelectionControl.h"
#include "ui/panels/pickers/QBTextureThumbnails.h"

namespace {

constexpr int kTextureGroupCount = 3;
// The index is the group's tag and must match the segment order in the group switch; the strings
// are also the keys looked up in the textures manager's lists.
constexpr const char* kTextureGroupFolders[kTextureGroupCount] = {"Paper", "Metal", "Film"};
constexpr int kTexturePickerTop = 10;
constexpr int kTextureScrollY = 42;
constexpr int kTextureButtonRowGap = 10;
constexpr int kTextureButtonHeight = 22;
constexpr int kTextureSideMargin = 31;

// Two null textures count as different too, so clearing an already empty selection still goes
// through the full button and group update.
bool sameTextureID(const std::shared_ptr<QBTexture>& a, const std::shared_ptr<QBTexture>& b) {
    if (!a || !b) return false;
    const auto ia = a->textureID(), ib = b->textureID();
    return ia && ib && *ia == *ib;  // an absent identifier never counts as equal
}

}  // namespace

// The 62 taken off the width is twice kTextureSideMargin. A width of 360 leaves 298: 298 / 71
// truncates to 4 a row, and 298 / 4 - 70 gives a space of 4.5. A width of 120 would give 0 a row
// and is raised to 1 with no space.
QBDirtAndScratchesTypeSelectionController::Layout QBDirtAndScratchesTypeSelectionController::layoutFor(double width) {
    Layout layout;
    // At least one a row, and no gap with one (a narrow view would divide by zero).
    layout.numberOfRows = std::max(1, int(std::trunc((width - 62.0) / 71.0)));
    layout.space = layout.numberOfRows > 1 ? (width - 62.0) / layout.numberOfRows - kThumbnailSide : 0.0;
    return layout;
}

// Row 0 is at the top, so y falls as the row grows. With 4 a row, space 4.5 and height 149, index
// 5 is column 1, row 1: x = floor(74.5 + 31 + 2.25) = 107 and y = floor(149 - 74.5 - 2.25 - 70) =
// 2.
QPointF QBDirtAndScratchesTypeSelectionController::buttonOrigin(const Layout& layout, int index, double height) {
    const int n = std::max(1, layout.numberOfRows);
    const int c = index % n, r = index / n;
    const double step = layout.space + kThumbnailSide;
    return {std::floor(step * c + kTextureSideMargin + layout.space / 2.0),
            std::floor(height - step * r - layout.space / 2.0 - kThumbnailSide)};
}

QString QBDirtAndScratchesTypeSelectionController::openFilter() {
    QStringList patterns;
    for (const std::string& ext : QBTexture::imageExtensions()) patterns << QStringLiteral("*.") + QString::fromStdString(ext);
    return QBText::localized(QStringLiteral("Images")) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QStringLiteral(")");
}

QBDirtAndScratchesTypeSelectionController::FileChooser QBDirtAndScratchesTypeSelectionController::defaultFileChooser() {
    return [](QWidget* parent, const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QBText::localized(QStringLiteral("Load Custom Texture")),
                                                          QString(), filter);
        // Qt returns an empty path when the user cancels; it becomes nullopt so callers can tell
        // that no file was chosen.
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
}

QBDirtAndScratchesTypeSelectionController::QBDirtAndScratchesTypeSelectionController(QWidget* parent, int width)
    : QWidget(parent), fileChooser_(defaultFileChooser()) {
    setObjectName(QStringLiteral("QBDirtAndScratchesTypeSelectionController"));
    // A zero or negative width becomes 1, which keeps the geometry below valid.
    width = std::max(1, width);
    groupSelectionControl_ = new QBDirtAndScratchesGroupSelectionControl(this);
    groupSelectionControl_->move((width - groupSelectionControl_->width()) / 2, kTexturePickerTop);
    groupSelectionControl_->setAction([this] { onGroupDidChange(); });

    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setWidgetResizable(false);
    scrollView_->setStyleSheet(QStringLiteral("background: transparent;"));
    scrollView_->setGeometry(0, kTextureScrollY, width, kScrollHeight);
    groupsContainer_ = new QWidget;
    groupsContainer_->resize(width, kScrollHeight);
    // The scroll area takes ownership of the container, which is why the container is created
    // without a parent.
    scrollView_->setWidget(groupsContainer_);
    containerMinHeight_ = scrollView_->height();

    const int buttonsY = kTextureScrollY + kScrollHeight + kTextureButtonRowGap;
    loadButton_ = new QBButton(this);
    loadButton_->setBehavior(QBAbstractButton::Momentary);
    loadButton_->setTitle(QBText::localized(QStringLiteral("Load Custom Texture")));
    loadButton_->setFontSize(13);
    loadButton_->setTextOffset(QPointF(0, 3));
    loadButton_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    loadButton_->setPushedStateThreeImageName(QStringLiteral("button_default_on"));
    // The button row starts 10 points outside the thumbnail margin, at 21. At width 360 Load spans
    // 21 to 181, Reset 209 to 271 and Close 277 to 339.
    loadButton_->setGeometry(kTextureSideMargin - 10, buttonsY, 160, kTextureButtonHeight);
    loadButton_->setAction([this](QBAbstractButton*) { onLoadCustomPreset(); });
    resetButton_ = new QBButton(this);
    resetButton_->setBehavior(QBAbstractButton::Momentary);
    resetButton_->setTitle(QBText::localized(QStringLiteral("Reset")));
    resetButton_->setFontSize(12);
    resetButton_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    resetButton_->setGeometry(width - (kTextureSideMargin - 10) - 130, buttonsY, 62, kTextureButtonHeight);
    resetButton_->setAction([this](QBAbstractButton*) { onReset(); });
    closeButton_ = new QBButton(this);
    closeButton_->setBehavior(QBAbstractButton::Momentary);
    closeButton_->setTitle(QBText::localized(QStringLiteral("Close")));
    closeButton_->setFontSize(12);
    closeButton_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    closeButton_->setGeometry(width - (kTextureSideMargin - 10) - 62, buttonsY, 62, kTextureButtonHeight);
    closeButton_->setAction([this](QBAbstractButton*) { onClose(); });
    // Must precede adjustSize, which computes the thumbnail layout from width().
    setFixedSize(width, buttonsY + kTextureButtonHeight + kTextureButtonRowGap);

    // The group views copy the container's rectangle and read layout_, so sizing has to come
    // before initGroups. The two selection calls come last because they act on the views and
    // buttons created there.
    adjustSize();
    initGroups();
    adjustGroupSelection();
    adjustButtonsSelection();
}

QBDirtAndScratchesTypeSelectionController::~QBDirtAndScratchesTypeSelectionController() = default;

// Filled on the first call and kept, so textures the manager gains later do not appear. Each of
// the three tags gets an entry, empty if its folder is not listed, which lets
// addViewForGroupWithID use at() without throwing.
const std::map<int, std::vector<QBDirtAndScratchesTypeSelectionController::TextureRef>>&
QBDirtAndScratchesTypeSelectionController::groups() {
    if (!groups_) {
        groups_.emplace();
        const auto& lists = QBTexturesManager::defaultManager()->textures();
        for (int tag = 0; tag < kTextureGroupCount; ++tag) {
            const auto it = lists.find(kTextureGroupFolders[tag]);
            (*groups_)[tag] = it != lists.end() ? it->second : std::vector<TextureRef>();
        }
    }
    return *groups_;
}

// The tallest group sets the height for all, and the visible scroll height is the minimum. Nine
// textures at 4 a row need 3 rows; with a space of 4.5 that is 3 * 74.5 = 223.5, rounded up to
// 224.
void QBDirtAndScratchesTypeSelectionController::adjustSize() {
    layout_ = layoutFor(width());
    double height = containerMinHeight_;
    for (const auto& [tag, textures] : groups()) {
        const double rows = std::ceil(double(textures.size()) / layout_.numberOfRows);
        height = std::max(height, (layout_.space + kThumbnailSide) * rows);
    }
    groupsContainer_->resize(groupsContainer_->width(), int(std::ceil(height)));
}

void QBDirtAndScratchesTypeSelectionController::initGroups() {
    for (const auto& entry : groups()) addViewForGroupWithID(entry.first);
}

// Needs layout_ and the container's final size, because the view's rectangle is taken once here
// and the button positions are computed from its height.
void QBDirtAndScratchesTypeSelectionController::addViewForGroupWithID(int tag) {
    auto* view = new QWidget(groupsContainer_);
    view->setGeometry(groupsContainer_->rect());
    const double height = view->height();
    const qreal ratio = devicePixelRatioF();
    const auto& textures = groups().at(tag);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const TextureRef& texture = textures[i];
        auto* button = new QBButton(view);
        const QPointF o = buttonOrigin(layout_, int(i), height);
        // buttonOrigin counts y upwards from the bottom edge while Qt counts down from the top, so
        // the y is flipped: in a view 149 high, y = 76 becomes a top of 149 - 76 - 70 = 3.
        button->setGeometry(int(o.x()), int(height - o.y() - kThumbnailSide), int(kThumbnailSide),
                            int(kThumbnailSide));
        button->setBehavior(QBAbstractButton::Toggle);
        button->setAction([this](QBAbstractButton* sender) { onChangeTexture(sender); });
        buttonTextures_[button] = texture;
        // A texture without an identifier still gets a clickable button but cannot be found by
        // identifier. If two textures share one, the later button replaces the earlier in this
        // map.
        if (const auto id = texture->textureID()) textureIDToButtonMap_[*id] = button;
        QPointer<QBButton> target(button);
        for (const bool bordered : {false, true}) {
            // Counted before the request, so the balance holds even if the reply were to arrive
            // during the call.
            ++pendingThumbnails_;
            QBTextureThumbnails::request(texture, kThumbnailSide, ratio, bordered, this,
                                         [this, target, bordered](bool, const QPixmap& thumbnail) {
                                             // Lowered before the target check, so a reply for a
                                             // button that no longer exists still settles the
                                             // count.
                                             --pendingThumbnails_;
                                             if (!target) return;
                                             if (bordered) target->setPushedStateImage(thumbnail);
                                             else target->setNormalStateImage(thumbnail);
                                         });
        }
    }
    // Every view starts hidden; adjustGroupSelection then shows the one for the selected tag.
    view->hide();
    groupViews_[tag] = view;
}

QWidget* QBDirtAndScratchesTypeSelectionController::groupView(int tag) const {
    const auto it = groupViews_.find(tag);
    return it != groupViews_.end() ? it->second : nullptr;
}

QBButton* QBDirtAndScratchesTypeSelectionController::buttonForTextureID(const std::string& textureID) const {
    const auto it = textureIDToButtonMap_.find(textureID);
    return it != textureIDToButtonMap_.end() ? it->second : nullptr;
}

std::vector<QBButton*> QBDirtAndScratchesTypeSelectionController::pushedButtons() const {
    std::vector<QBButton*> pushed;
    // The cast holds because addViewForGroupWithID, the only place that fills this map, inserts
    // QBButton objects. The result follows the map's pointer order, not the order on screen.
    for (const auto& [button, texture] : buttonTextures_)
        if (button->isPushed()) pushed.push_back(static_cast<QBButton*>(button));
    return pushed;
}

QBDirtAndScratchesTypeSelectionController::TextureRef QBDirtAndScratchesTypeSelectionController::textureOfButton(
    const QBAbstractButton* button) const {
    const auto it = buttonTextures_.find(const_cast<QBAbstractButton*>(button));
    return it != buttonTextures_.end() ? it->second : nullptr;
}

// A texture with the selected identifier replaces the stored object without touching buttons or
// the visible group, so the user's place in another group is kept. Any other value, null included,
// updates both.
void QBDirtAndScratchesTypeSelectionController::setSelectedTexture(TextureRef texture) {
    if (sameTextureID(texture, selectedTexture_)) {
        selectedTexture_ = std::move(texture);  // same identifier, perhaps another blend mode
        return;
    }
    selectedTexture_ = std::move(texture);
    adjustButtonsSelection();
    updateGroups();
}

// The callback hears the choice before the picker stores it. A sender that is not a thumbnail
// button is ignored.
void QBDirtAndScratchesTypeSelectionController::onChangeTexture(QBAbstractButton* sender) {
    TextureRef texture = textureOfButton(sender);
    if (!texture) return;
    if (callback_) callback_(texture);
    setSelectedTexture(texture);
    // Needed when the selected thumbnail is clicked again: setSelectedTexture returns early for
    // the same identifier, and this call pushes the button back whatever the click did to it.
    adjustButtonsSelection();
}

void QBDirtAndScratchesTypeSelectionController::onLoadCustomPreset() {
    // The callback hears null before the dialog opens, so a later cancel needs no further report.
    onClose();
    if (!fileChooser_) return;
    const std::optional<QString> path = fileChooser_(this, openFilter());
    if (!path || path->isEmpty()) return;
    TextureRef texture = QBTexture::textureWithPath(path->toStdString());
    if (!texture) return;
    // The user's file is read, checked and decoded off the interface thread;
    // a file that fails makes the texture empty.
    QPointer<QBDirtAndScratchesTypeSelectionController> self(this);
    umbrix::GlobalQueue::async(umbrix::GlobalQueue::Priority::High, [self, texture] {
        // Called for its side effect of loading the file here; the result is dropped, and the
        // callback receives the texture even when it turns out empty.
        texture->isEmpty();
        // The reply is posted to the application object because the picker may be gone by then.
        // self is tested only inside the posted call, on the interface thread where widgets are
        // destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, texture] {
                if (self && self->callback_) self->callback_(texture);
            },
            Qt::QueuedConnection);
    });
}

// Leaves selectedTexture_ and the pushed button alone; the callback's owner has to call
// setSelectedTexture if the picker should show the reset.
void QBDirtAndScratchesTypeSelectionController::onReset() {
    if (callback_) callback_(QBTexture::emptyTexture());
}

void QBDirtAndScratchesTypeSelectionController::onClose() {
    if (callback_) callback_(nullptr);
}

void QBDirtAndScratchesTypeSelectionController::onGroupDidChange() { adjustGroupSelection(); }

// A tag without a view hides all groups.
void QBDirtAndScratchesTypeSelectionController::adjustGroupSelection() {
    const int selected = groupSelectionControl_->selectedSegmentTag();
    for (const auto& [tag, view] : groupViews_) view->setVisible(tag == selected);
}

// Releases every thumbnail before pushing the match, so at most one stays pushed. A null
// selection, or a custom texture outside the catalogue, leaves none pushed.
void QBDirtAndScratchesTypeSelectionController::adjustButtonsSelection() {
    for (const auto& [button, texture] : buttonTextures_) button->setPushed(false);
    if (selectedTexture_)
        if (const auto id = selectedTexture_->textureID())
            if (QBButton* button = buttonForTextureID(*id)) button->setPushed(true);
    updateGroups();
}

// Searches the groups in ascending tag order and takes the first match; without one the switch
// returns to tag 0.
void QBDirtAndScratchesTypeSelectionController::updateGroups() {
    int tag = 0;
    bool found = false;
    for (const auto& [groupTag, textures] : groups()) {
        for (const TextureRef& t : textures)
            if (sameTextureID(t, selectedTexture_)) {
                tag = groupTag;
                found = true;
                break;
            }
        if (found) break;
    }
    groupSelectionControl_->setSelectedSegmentTag(tag);
    // Called directly because the setter sends no action and does nothing for an unchanged tag.
    adjustGroupSelection();
}
