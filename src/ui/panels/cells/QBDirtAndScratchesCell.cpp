/*
 * Shows the first texture of the item's value list and writes the user's choice of texture or
 * blend mode back to that parameter. Changes come in through setItem or the "value" observer, pass
 * through setSelectedTexture and end in adjustUI, which fills the controls and asks for a
 * thumbnail; validateUI then decides what is enabled. User actions leave through pick and
 * popupButtonValueChanged. Observer calls and thumbnails can arrive late, so each carries a
 * generation number and is dropped when the item or the texture has changed since.
 */
#include "ui/panels/cells/QBDirtAndScratchesCell.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>

#include "effects/model/QBCustomCellParameter.h"
#include "effects/textures/QBTexture.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/common/QBText.h"
#include "ui/panels/pickers/QBDirtAndScratchesTypeSelectionController.h"
#include "ui/panels/pickers/QBPickerOpening.h"
#include "ui/panels/pickers/QBTextureThumbnails.h"

namespace {

constexpr int kTextureButtonX = 18;
constexpr int kTextureButtonY = 6;
constexpr int kTextureButtonSide = 80;
// The button ends at 18 + 80 = 98, which leaves a gap of 14 before the controls.
constexpr int kTextureControlsX = 112;
// The blend modes the overlay renders, by their numbers.
constexpr struct {
    const char* title;
    int tag;
} kTextureBlendModes[] = {{"Normal", 0}, {"Soft Light", 1}, {"Overlay", 3}, {"Multiply", 4}, {"Screen", 5}};

// A first check without touching the disk: a texture with an identifier or a path counts as
// present until its thumbnail request reports it empty.
bool textureHasNoFile(const std::shared_ptr<QBTexture>& t) {
    return !t || (!t->textureID() && !t->texturePath());
}

QGraphicsDropShadowEffect* blackShadow(QObject* parent, QPointF offset, qreal blur) {
    auto* shadow = new QGraphicsDropShadowEffect(parent);
    shadow->setColor(Qt::black);
    shadow->setOffset(offset);
    shadow->setBlurRadius(blur);
    return shadow;
}

}  // namespace

// "Dust 03" gives the localized "Dust" followed by " 03". Empty parts count, so "Dust  03" with
// two spaces splits into three and is localized whole.
QString QBDirtAndScratchesCell::titleForTextureID(const QString& textureID) {
    const QStringList parts = textureID.split(QLatin1Char(' '));
    if (parts.size() == 2) return QBText::localized(parts[0]) + QLatin1Char(' ') + parts[1];
    return QBText::localized(textureID);
}

QBDirtAndScratchesCell::QBDirtAndScratchesCell(QWidget* parent) : QBCellView(parent) {
    resize(kDesignWidth, kDesignHeight);
    setMinimumHeight(kDesignHeight);
    button_ = new QBButton(this);
    button_->setGeometry(kTextureButtonX, kTextureButtonY, kTextureButtonSide, kTextureButtonSide);
    button_->setNormalStateThreeImageName(QStringLiteral("button_default"));
    button_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    button_->setFontSize(11);
    button_->setFontColor(Qt::white);
    // Qt's y grows downwards: the shadow's y offset changes sign.
    button_->setGraphicsEffect(blackShadow(button_, QPointF(1, 1), 1));
    button_->setAction([this](QBAbstractButton* sender) { onShowSelectionPanel(sender); });

    selectTextureView_ = new QLabel(QBText::localized(QStringLiteral("Select\ntexture")), this);
    selectTextureView_->setAlignment(Qt::AlignCenter);
    selectTextureView_->setFont(QBFonts::roboto(11));
    selectTextureView_->setStyleSheet(QStringLiteral("color: rgb(150, 150, 150); background: transparent;"));
    selectTextureView_->setGeometry(button_->geometry());
    // The prompt lies exactly over the button, so it has to let clicks through to it.
    selectTextureView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    blendModeTextField_ = new QLabel(QBText::localized(QStringLiteral("Blend Mode")), this);
    blendModeTextField_->setFont(QBFonts::roboto(12));
    blendModeTextField_->setStyleSheet(QStringLiteral("color: rgb(114, 114, 114); background: transparent;"));
    blendModeTextField_->setGraphicsEffect(blackShadow(blendModeTextField_, QPointF(1, -1), 0));
    blendModeTextField_->setGeometry(kTextureControlsX, kTextureButtonY + 14, 150, 18);

    popupButton_ = new QBPopUpButton(this);
    popupButton_->setGeometry(kTextureControlsX, kTextureButtonY + 36, 150, 22);
    // The tags skip 2 and so differ from the row positions; the selection is therefore set and
    // read by tag.
    for (const auto& mode : kTextureBlendModes) popupButton_->addItem(QString::fromLatin1(mode.title), mode.tag);
    popupButton_->setAction([this](QBAbstractButton* sender) { popupButtonValueChanged(sender); });

    connect(this, &QBCellView::enabledChanged, this, &QBDirtAndScratchesCell::validateUI);
    // Needs all the controls above. With no texture yet it shows the prompt and leaves the pop-up
    // disabled.
    adjustUI();
}

// The observers go first, so that none is registered while the members are torn down. The picker
// has no parent, so the cell deletes it.
QBDirtAndScratchesCell::~QBDirtAndScratchesCell() {
    observations_.clear();
    delete selectionController_;
}

// Made at first need and then kept for the life of the cell.
QBDirtAndScratchesTypeSelectionController* QBDirtAndScratchesCell::selectionController() {
    if (!selectionController_) selectionController_ = new QBDirtAndScratchesTypeSelectionController;
    return selectionController_;
}

std::shared_ptr<QBCustomCellParameter> QBDirtAndScratchesCell::parameter() const {
    return std::dynamic_pointer_cast<QBCustomCellParameter>(itemParameter());
}

namespace {
// Null without a parameter, without a value list or with an empty one; values after the first are
// not looked at.
std::shared_ptr<QBTexture> firstTexture(const std::shared_ptr<QBCustomCellParameter>& p) {
    if (p)
        if (auto values = p->values(); values && !values->empty()) return values->front().as<QBTexture>();
    return nullptr;
}
}  // namespace

void QBDirtAndScratchesCell::setItem(QBCellItem item) {
    if (!(item == this->item())) {
        observations_.clear();
        // Deliveries already queued for the old item carry the old number and are dropped.
        ++itemGeneration_;
        QBCellView::setItem(std::move(item));
        observeItem();
        // Needed even though setSelectedTexture follows: that returns early when both items hold
        // the same texture, while their enabled states may differ.
        validateUI();
    }
    setSelectedTexture(firstTexture(parameter()));
}

void QBDirtAndScratchesCell::observeItem() {
    const auto p = itemParameter();
    if (!p) return;
    QPointer<QBDirtAndScratchesCell> self(this);
    const std::uint64_t generation = itemGeneration_;
    observations_.push_back(p->observe("value", [self, generation](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        if (phase != umbrix::PropertyNotifier::Phase::Did) return;
        // The checks run inside the delivered block, since the cell may be destroyed or given
        // another item between the notification and the delivery.
        deliverOnMainThread([self, generation] {
            if (self && self->itemGeneration_ == generation) self->valueChanged();
        });
    }));
    observations_.push_back(p->observe("enabled", [self, generation](std::string_view, umbrix::PropertyNotifier::Phase phase) {
        if (phase != umbrix::PropertyNotifier::Phase::Did) return;
        deliverOnMainThread([self, generation] {
            if (self && self->itemGeneration_ == generation) self->validateUI();
        });
    }));
}

void QBDirtAndScratchesCell::valueChanged() {
    setSelectedTexture(firstTexture(parameter()));
    // Repeated here because setSelectedTexture does nothing for the same object, whose blend mode
    // may still differ from the one shown.
    if (selectedTexture_) popupButton_->selectItemWithTag(selectedTexture_->blendMode());
}

// Compares the objects, not their contents: the same texture costs no new thumbnail, while a copy
// with another blend mode counts as new and runs adjustUI.
void QBDirtAndScratchesCell::setSelectedTexture(std::shared_ptr<QBTexture> texture) {
    if (texture == selectedTexture_) return;
    selectedTexture_ = std::move(texture);
    adjustUI();
}

// The button needs only an enabled cell and parameter, so a texture can be chosen while none is
// set; the pop-up also needs a texture that is not empty.
void QBDirtAndScratchesCell::validateUI() {
    const auto p = itemParameter();
    const bool e = enabled() && p && p->enabled();
    button_->setEnabled(e);
    popupButton_->setEnabled(e && !textureEmpty_);
    // The label has no disabled look of its own here, so its text fades: 0.4 becomes an alpha of
    // 102, 1.0 becomes 255.
    const qreal alpha = e ? 1.0 : 0.4;
    blendModeTextField_->setStyleSheet(
        QStringLiteral("color: rgba(114, 114, 114, %1); background: transparent;").arg(int(alpha * 255)));
}

void QBDirtAndScratchesCell::adjustUI() {
    // Creates the picker as soon as there is a parameter; without one, only a picker that already
    // exists is updated.
    if (selectionController_ || parameter()) selectionController()->setSelectedTexture(selectedTexture_);
    const QString id = selectedTexture_ && selectedTexture_->textureID()
                           ? QString::fromStdString(*selectedTexture_->textureID())
                           : QString();
    button_->setTitle(id.isEmpty() ? QString() : titleForTextureID(id));
    button_->setPictogramPosition(QBAbstractButton::PictogramCentered);
    if (selectedTexture_) popupButton_->selectItemWithTag(selectedTexture_->blendMode());

    // Raised before the early return below, so that a thumbnail still on its way for the previous
    // texture is dropped even when the new one is empty.
    const std::uint64_t generation = ++pictogramGeneration_;
    button_->setPictogram(QPixmap());
    // Set before validateUI, which reads it for the pop-up.
    textureEmpty_ = textureHasNoFile(selectedTexture_);
    pictogramPending_ = !textureEmpty_;
    selectTextureView_->setVisible(textureEmpty_);
    validateUI();
    if (textureEmpty_) return;
    QPointer<QBDirtAndScratchesCell> self(this);
    // An 80 wide button asks for a thumbnail of 70. The pending flag and the prompt are set before
    // the request, so the answer has the last word.
    QBTextureThumbnails::request(selectedTexture_, button_->width() - 10, devicePixelRatioF(), false, this,
                                 [self, generation](bool empty, const QPixmap& thumbnail) {
                                     if (!self || self->pictogramGeneration_ != generation) return;
                                     self->pictogramPending_ = false;
                                     // The answer may overrule the first check: an empty result
                                     // removes the title, brings the prompt back and disables the
                                     // pop-up through validateUI.
                                     self->textureEmpty_ = empty;
                                     self->button_->setPictogram(empty ? QPixmap() : thumbnail);
                                     if (empty) self->button_->setTitle(QString());
                                     self->selectTextureView_->setVisible(empty);
                                     self->validateUI();
                                 });
}

void QBDirtAndScratchesCell::onShowSelectionPanel(QBAbstractButton* sender) {
    QBDirtAndScratchesTypeSelectionController* picker = selectionController();
    QPointer<QBDirtAndScratchesCell> self(this);
    QPointer<QBDirtAndScratchesTypeSelectionController> guard(picker);
    QBPickerOpening::openFromButton(sender, picker, [self, guard] {
        // The block is run by QBPickerOpening, so both the cell and the picker are tested again
        // before use.
        if (!self || !guard) return;
        guard->updateGroups();
        guard->setCallback([self](const std::shared_ptr<QBTexture>& texture) {
            if (self) self->pick(texture);
        });
    });
}

void QBDirtAndScratchesCell::pick(const std::shared_ptr<QBTexture>& texture) {
    if (!texture) {
        QBPickerOpening::closeFromButton(button_);
        return;
    }
    const auto p = parameter();
    if (!p) return;
    // Shown before it is applied: if the same object then comes back through valueChanged,
    // setSelectedTexture returns early and the thumbnail is requested only once.
    setSelectedTexture(texture);
    popupButton_->selectItemWithTag(texture->blendMode());
    QBPickerOpening::applyChoice(*p, umbrix::archive::Object(texture));
}

void QBDirtAndScratchesCell::popupButtonValueChanged(QBAbstractButton* sender) {
    auto* popup = qobject_cast<QBPopUpButton*>(sender);
    const auto p = parameter();
    if (!popup || !p || !selectedTexture_) return;
    // A new texture: the one in the list before stays as it was, for undo.
    std::shared_ptr<QBTexture> texture = selectedTexture_->copy();
    texture->setBlendMode(popup->selectedTag());
    // selectedTexture_ is left alone here; the row takes up the copy when the "value" observer
    // leads to valueChanged.
    p->updateValues(QBValueList{umbrix::archive::Object(texture)}, true);
}
