// Gallery target "buttons": the skinned button in every look, the image
// buttons, the segmented control, the mouse-over button and the blend-mode
// pop-up of a real layer with its menu open.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "../GalleryCaption.h"
#include "document/QBLayerController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBMouseOverButton.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/common/QBSButton.h"
#include "ui/common/QBSegmentedControl.h"
#include "ui/panels/Umbrix_Blend_Modes.h"

namespace {

// A skinned button described up front (as data would describe it) and
// initialized at once.
QBSButton* sbutton(const QString& title, const std::function<void(QBSButton&)>& configure = {}) {
    auto* b = new QBSButton(nullptr, false);
    b->setFixedSize(120, 24);
    b->setTitle(title);
    // An empty std::function tests false, so a button without a configure step goes straight to
    // initialization.
    if (configure) configure(*b);
    b->awakeFromNib();
    return b;
}

// Carries the pop-up from makeButtons to openBlendMenu, since the after-show hook is handed just
// the root widget.
QBPopUpButton* gBlendPopUp = nullptr;

// The layer stack the pop-up works on (kept for the gallery run).
std::shared_ptr<QBLayerController>& galleryStack() {
    // Created on the first call and held until program exit, so the stack outlives makeButtons
    // while the pop-up is in use. A further build replaces the stack it holds.
    static std::shared_ptr<QBLayerController> stack;
    return stack;
}

QWidget* makeButtons(const QBGalleryContext& ctx) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(48));
    root->setWindowTitle(QStringLiteral("buttons"));
    auto* grid = new QGridLayout(root);
    // The deep bottom margin leaves free space under the last row, which holds the pop-up whose
    // menu is opened.
    grid->setContentsMargins(16, 16, 16, 200);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Puts a caption in column 0 and the widgets side by side in column 1, then moves to the next
    // row. The trailing stretch takes up the spare width, so the widgets stay together at the
    // left.
    auto add = [&](const QString& what, std::initializer_list<QWidget*> widgets) {
        grid->addWidget(galleryCaption(what), row, 0);
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        for (QWidget* w : widgets) l->addWidget(w);
        l->addStretch(1);
        grid->addWidget(line, row, 1);
        ++row;
    };

    auto* pushed = sbutton(QStringLiteral("Pushed"), [](QBSButton& b) {
        b.setThreePartImageName(QStringLiteral("button"));
        b.setSelectedButtonFontColor(QBColors::white(30));
        b.setShadowOffset(QPointF(0, 0));
        // The state is set in the configure step, so it is already in place when sbutton calls
        // awakeFromNib.
        b.setState(QBSButton::On);
    });
    auto* highlighted = sbutton(QStringLiteral("Highlighted"), [](QBSButton& b) {
        b.setHighlightedImageName(QStringLiteral("sbutton_highlighted"));
    });
    // Unlike the pushed state, the highlight is switched on after sbutton has initialized the
    // button.
    highlighted->highlightOnMouse(true);
    add(QStringLiteral("QBSButton: normal, on, highlighted"), {sbutton(QStringLiteral("Normal")), pushed, highlighted});

    auto* disabledImage = sbutton(QStringLiteral("Disabled"), [](QBSButton& b) {
        b.setDisabledImageName(QStringLiteral("sbutton_disabled"));
        b.setIconImageName(QStringLiteral("layers_icon"));
    });
    // Both samples are disabled after initialization; they differ in that this one has a disabled
    // image and an icon, the other neither.
    disabledImage->setEnabled(false);
    auto* disabledPlain = sbutton(QStringLiteral("Disabled"));
    disabledPlain->setEnabled(false);
    add(QStringLiteral("disabled: with image, without"), {disabledImage, disabledPlain});

    add(QStringLiteral("drop-down, icon + centred title"),
        {sbutton(QStringLiteral("Soft Light"), [](QBSButton& b) { b.setDropDown(true); }),
         sbutton(QStringLiteral("Layers"), [](QBSButton& b) { b.setIconImageName(QStringLiteral("layers_icon")); })});

    auto* alternate = sbutton(QStringLiteral("Show"), [](QBSButton& b) {
        b.setThreePartImageName(QStringLiteral("pill"));
        b.setAlternateTitle(QStringLiteral("Hide"));
        b.setSelectedButtonFontColor(QColor(40, 30, 10));
        b.setShadowOffset(QPointF(0, 0));
        // This sample and the next share skin, titles and colours. Here the button toggles and is
        // left in its initial state, while the next is put in the On state, so the pair compares
        // the two looks.
        b.setToggles(true);
    });
    auto* alternateOn = sbutton(QStringLiteral("Show"), [](QBSButton& b) {
        b.setThreePartImageName(QStringLiteral("pill"));
        b.setAlternateTitle(QStringLiteral("Hide"));
        b.setSelectedButtonFontColor(QColor(40, 30, 10));
        b.setShadowOffset(QPointF(0, 0));
        b.setState(QBSButton::On);
    });
    auto* underlined = sbutton(QStringLiteral("Underlined"), [](QBSButton& b) {
        b.setUnderlineText(true);
        b.setButtonFontColor(QBColors::orange());
    });
    add(QStringLiteral("custom skin off / on (alternate title), underline"), {alternate, alternateOn, underlined});

    auto* check = new QBButton;
    check->setNormalStateImage(QBImageStore::named(QStringLiteral("checkbox"), 2.0));
    check->setPushedStateImage(QBImageStore::named(QStringLiteral("checkbox_on"), 2.0));
    check->setFixedSize(18, 18);
    auto* checkOn = new QBButton;
    checkOn->setNormalStateImage(QBImageStore::named(QStringLiteral("checkbox"), 2.0));
    checkOn->setPushedStateImage(QBImageStore::named(QStringLiteral("checkbox_on"), 2.0));
    checkOn->setFixedSize(18, 18);
    // Has the same two images and size as the button before it, so the pushed state is the one
    // difference on show.
    checkOn->setPushed(true);
    auto* titled = new QBButton;
    titled->setNormalStateThreeImageName(QStringLiteral("button"));
    titled->setTitle(QStringLiteral("QBButton"));
    titled->setFixedSize(100, 22);
    auto* over = new QBMouseOverButton;
    over->setNormalImage(QBImageStore::named(QStringLiteral("eye"), 2.0));
    over->setMouseOverImage(QBImageStore::named(QStringLiteral("eye_over"), 2.0));
    over->setFixedSize(22, 22);
    add(QStringLiteral("QBButton off / on, titled; mouse-over"), {check, checkOn, titled, over});

    // The image names are positional, a plain and an "_on" name for first, last and then middle.
    // That is not the left-to-right order of the segments, so take care when replacing them.
    auto* segments = new QBSegmentedControl(
        {QStringLiteral("segment_first"), QStringLiteral("segment_first_on"), QStringLiteral("segment_last"),
         QStringLiteral("segment_last_on"), QStringLiteral("segment_middle"), QStringLiteral("segment_middle_on")},
        {QStringLiteral("Paper"), QStringLiteral("Metal"), QStringLiteral("Film")});
    segments->adjustSegments();
    // The index counts from zero, so 1 selects "Metal".
    segments->setSelectedSegmentIndex(1);
    add(QStringLiteral("QBSegmentedControl"), {segments});

    // The blend mode of the bottom layer of the picture's stack.
    auto& stack = galleryStack();
    stack = QBLayerController::create();
    // The image must be set before the layer is fetched: front() is valid only on a list that is
    // not empty.
    stack->setImage(ctx.photo());
    const QBLayerRef layer = stack->layers().front();
    gBlendPopUp = new QBPopUpButton;
    // The menu is filled first because selecting by tag needs the items to exist.
    QBBlendModeMenu::fill(*gBlendPopUp);
    gBlendPopUp->selectItemWithTag(layer->blendMode());
    gBlendPopUp->setFixedSize(130, 22);
    // The layer reference is captured by value, so the action does not depend on the local
    // variable after makeButtons returns. The cast holds because the action is installed on the
    // pop-up itself.
    gBlendPopUp->setAction([layer](QBAbstractButton* b) {
        layer->setBlendMode(static_cast<QBPopUpButton*>(b)->selectedTag(), true);
    });
    // Replaces the selection taken from the layer, so the menu opens on the item with tag 3
    // whatever mode the layer began with.
    gBlendPopUp->selectItemWithTag(3);
    // Room above the pop-up: its menu opens with the selected item over it.
    grid->setRowMinimumHeight(row++, 40);
    // Lands in row 7: the six earlier calls filled rows 0 to 5 and the spacer took row 6.
    add(QStringLiteral("blend-mode pop-up (menu open)"), {gBlendPopUp});

    root->resize(660, 560);
    return root;
}

// Runs as the after-show hook, when the pop-up is on screen and its menu can be placed against it.
// The null check covers a call before makeButtons has set the pointer.
void openBlendMenu(QWidget*) {
    if (gBlendPopUp) gBlendPopUp->popUp();
}

const QBGalleryRegistrar registrar({QStringLiteral("buttons"),
                                    QStringLiteral("skinned buttons, image buttons, segments and the blend pop-up"),
                                    makeButtons, openBlendMenu});

}  // namespace
