/*
 * Tags connect the two menus to the layer: a blend item carries its mode, a source item 0 or 1,
 * and the handlers turn the tag back into a layer value. Display is split in two, with validateUI
 * writing titles, label alpha and button states, and validateMenuItems writing check marks just
 * before a menu opens. setCurrentLayer moves the subscriptions to the new layer, whose changes
 * then lead back to validateUI on the main thread.
 */
#include "ui/panels/cells/QBLayerPropertiesCellView.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include "document/QBLayer.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBCoordinates.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBMenu.h"
#include "ui/common/QBMenuItem.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/common/QBText.h"
#include "ui/panels/Umbrix_Blend_Modes.h"
#include "ui/panels/app/QBAppContext.h"

namespace {

constexpr int kPropertiesLabelX = 18;
constexpr int kPropertiesLabelWidth = 100;
constexpr int kPropertiesButtonX = 121;
constexpr int kPropertiesButtonWidth = 150;
constexpr int kPropertiesButtonHeight = 22;
constexpr int kPropertiesFirstRowTop = 6;
constexpr int kPropertiesRowPitch = 30;

QLabel* makePropertiesLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(QBText::localized(text), parent);
    label->setFont(QBFonts::roboto(12));
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(Qt::black);
    shadow->setOffset(QBCoordinates::offsetToWidget({1, 1}));
    // With no blur the shadow is a hard-edged copy of the text, shifted by the offset.
    shadow->setBlurRadius(0);
    label->setGraphicsEffect(shadow);
    return label;
}

}  // namespace

QBLayerPropertiesCellView::QBLayerPropertiesCellView(QWidget* parent) : QBCellView(parent) {
    resize(kCellWidth, kCellHeight);
    blendModeLabel_ = makePropertiesLabel(QStringLiteral("Blend Mode"), this);
    useOriginalSourceLabel_ = makePropertiesLabel(QStringLiteral("Source"), this);
    blendModeButton_ = new QBPopUpButton(this);
    useOriginalSourceButton_ = new QBPopUpButton(this);
    for (int row = 0; row < 2; ++row) {
        // The tops come to 6 and 36, so the second row ends at 36 + 22 = 58, inside the cell's
        // height of 64.
        const int top = kPropertiesFirstRowTop + row * kPropertiesRowPitch;
        (row == 0 ? blendModeLabel_ : useOriginalSourceLabel_)->setGeometry(kPropertiesLabelX, top, kPropertiesLabelWidth, kPropertiesButtonHeight);
        (row == 0 ? blendModeButton_ : useOriginalSourceButton_)
            ->setGeometry(kPropertiesButtonX, top, kPropertiesButtonWidth, kPropertiesButtonHeight);
    }

    // The items act on the cell directly; the check marks come from the
    // layer each time a menu opens.
    blendMenu_ = new QBMenu(QString(), this);
    for (std::int32_t mode : Umbrix_Blend_Modes) {
        auto* item = new QBMenuItem(QBBlendModeMenu::title(mode), [this](QBMenuItem* i) { selectBlendMode(i); },
                                    QKeySequence(), blendMenu_);
        item->setTag(int(mode));
        blendMenu_->addAction(item);
    }
    sourceMenu_ = new QBMenu(QString(), this);
    // The tags run opposite to the flag: 0 stands for useOriginalSource true and 1 for false.
    // setUseOriginalSource, validateUI and validateMenuItems rely on this same mapping.
    for (const auto& [title, tag] : {std::pair{QStringLiteral("Original Image"), 0},
                                     std::pair{QStringLiteral("Previous Layer"), 1}}) {
        auto* item = new QBMenuItem(title, [this](QBMenuItem* i) { setUseOriginalSource(i); }, QKeySequence(),
                                    sourceMenu_);
        item->setTag(tag);
        sourceMenu_->addAction(item);
    }
    blendModeButton_->setPopUpMenu(blendMenu_);
    useOriginalSourceButton_->setPopUpMenu(sourceMenu_);
    connect(blendMenu_, &QMenu::aboutToShow, this, &QBLayerPropertiesCellView::validateMenuItems);
    connect(sourceMenu_, &QMenu::aboutToShow, this, &QBLayerPropertiesCellView::validateMenuItems);
    // Both the label alpha and the buttons depend on enabled(), so a change of the cell's state
    // needs a full refresh.
    connect(this, &QBCellView::enabledChanged, this, &QBLayerPropertiesCellView::validateUI);
    validateUI();
}

QBLayerPropertiesCellView::~QBLayerPropertiesCellView() { layerObservations_.clear(); }

void QBLayerPropertiesCellView::setCurrentLayer(const std::shared_ptr<QBLayer>& layer) {
    // There is no shortcut for an unchanged layer: passing it again renews the subscriptions and
    // refreshes the row.
    layerObservations_.clear();
    // Makes updates queued for the previous layer drop out at the generation test below.
    ++layerGeneration_;
    currentLayer_ = layer;
    if (layer) {
        QPointer<QBLayerPropertiesCellView> self(this);
        const std::uint64_t generation = layerGeneration_;
        for (const char* key : {"useOriginalSource", "blendMode"})
            layerObservations_.push_back(
                layer->observe(key, [self, generation](std::string_view, umbrix::PropertyNotifier::Phase phase) {
                    if (phase != umbrix::PropertyNotifier::Phase::Did) return;
                    deliverOnMainThread([self, generation] {
                        if (self && self->layerGeneration_ == generation) self->validateUI();
                    });
                }));
    }
    // Runs for a null layer too, which gives mode 0 and the title "Previous Layer".
    validateUI();
}

bool QBLayerPropertiesCellView::enabled() const {
    // Worked out on every call, so the widgets take on a new result only when validateUI runs.
    return QBCellView::enabled() && !QBAppContext::isBottomLayer(currentLayer_);
}

void QBLayerPropertiesCellView::selectBlendMode(QBMenuItem* item) {
    if (!item || !currentLayer_) return;
    currentLayer_->setBlendMode(item->tag(), true);
    // Called directly, so the title is already right on return and does not wait for the
    // observer's delivery.
    validateUI();
}

void QBLayerPropertiesCellView::setUseOriginalSource(QBMenuItem* item) {
    if (!item || !currentLayer_) return;
    // Tag 0 gives true and tag 1 gives false.
    currentLayer_->setUseOriginalSource(item->tag() == 0, true);
    validateUI();
}

void QBLayerPropertiesCellView::validateUI() {
    const std::int32_t mode = currentLayer_ ? currentLayer_->blendMode() : 0;
    const bool original = currentLayer_ && currentLayer_->useOriginalSource();
    // The selected item only places the menu over the button; the title is
    // the layer's mode, offered or not.
    blendModeButton_->selectItemWithTag(int(mode));
    // Set after the selection, so this title stands whatever the selection showed.
    blendModeButton_->setTitle(QBBlendModeMenu::title(mode));
    useOriginalSourceButton_->selectItemWithTag(original ? 0 : 1);
    useOriginalSourceButton_->setTitle(
        QBText::localized(original ? QStringLiteral("Original Image") : QStringLiteral("Previous Layer")));
    const bool on = enabled();
    setLabelAlpha(blendModeLabel_, on ? 1.0 : kDisabledLabelAlpha);
    setLabelAlpha(useOriginalSourceLabel_, on ? 1.0 : kDisabledLabelAlpha);
    blendModeButton_->setButtonEnabled(on);
    useOriginalSourceButton_->setButtonEnabled(on);
}

void QBLayerPropertiesCellView::validateMenuItems() {
    // The fallback differs from the 0 in validateUI: without a layer no item may look chosen,
    // which the currentLayer_ tests below also ensure.
    const std::int32_t mode = currentLayer_ ? currentLayer_->blendMode() : -1;
    const bool original = currentLayer_ && currentLayer_->useOriginalSource();
    for (QAction* a : blendMenu_->actions()) {
        // An action shows a check mark only while it is checkable. Clicking such an action also
        // flips its mark, which is why the marks are written again at every opening.
        a->setCheckable(true);
        a->setChecked(currentLayer_ && QBPopUpButton::tagOfItem(a) == mode);
    }
    for (QAction* a : sourceMenu_->actions()) {
        const int tag = QBPopUpButton::tagOfItem(a);
        a->setCheckable(true);
        // Exactly one item is checked when there is a layer: with useOriginalSource false, tag 0
        // fails and tag 1 passes. Without a layer neither is.
        a->setChecked(currentLayer_ && ((tag == 0 && original) || (tag == 1 && !original)));
    }
}

void QBLayerPropertiesCellView::setLabelAlpha(QLabel* label, double alpha) {
    // Changes a copy of the palette and puts it back, so the other roles keep their colours.
    // labelAlpha reads the same role, so the two must change together.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QBColors::white(194, alpha));
    label->setPalette(palette);
}

double QBLayerPropertiesCellView::labelAlpha(const QLabel* label) {
    return label ? label->palette().color(QPalette::WindowText).alphaF() : 0.0;
}
