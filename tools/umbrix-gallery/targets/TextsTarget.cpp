// Gallery target "texts": the localized and decorated text fields, the
// vertically centred cell, the framed size field, the abstract buttons in
// their states and pictogram positions, and an open popover.
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "../GalleryCaption.h"
#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBAttributedTextField.h"
#include "ui/common/QBAutoAppNameFixTextField.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/QBSizeTextLabel.h"
#include "ui/common/QBTextField.h"
#include "ui/common/QBVertCenteredTextFieldCell.h"

namespace {

// A 40-point-high field drawing its text with the vertically centred cell.
class CenteredField : public QWidget {
public:
    // The fixed size keeps the grid from stretching the field and leaves spare height around one
    // line of text, so the centring can be seen.
    explicit CenteredField(const QString& text) : text_(text), cell_(QBFonts::roboto(13)) { setFixedSize(180, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QBColors::white(30));
        p.setPen(QBColors::white(80));
        // A one-wide outline reaches one pixel past the rectangle's width and height; shrinking
        // 180 by 40 to 179 by 39 keeps the right and bottom edges inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        // Padding is taken from the sides only, leaving 168 for the text, while the cell gets the
        // full height to centre in.
        cell_.draw(p, QRectF(rect()).adjusted(6, 0, -6, 0), text_, QBColors::white(230));
    }

private:
    QString text_;
    QBVertCenteredTextFieldCell cell_;
};

// Returns a button without a parent, which the caller must put into a layout. A negative position
// means no pictogram; 0 is a real position, so the test below has to be >= 0.
QBAbstractButton* button(const QString& title, const QString& skin, int pictogramPos = -1) {
    auto* b = new QBAbstractButton;
    b->setTitle(title);
    b->setNormalStateThreeImageName(skin);
    b->setSelectedFontColor(QBColors::white(30));
    b->setFixedSize(120, 22);
    if (pictogramPos >= 0) {
        b->setPictogram(QBImageStore::named(QStringLiteral("layers_icon"), 2.0));
        b->setPictogramPosition(pictogramPos);
    }
    return b;
}

// Links the two callbacks: makeTexts sets it and openPopover reads it, so makeTexts must run
// first. The window owns the button, so the pointer holds only while the window built last exists.
QBAbstractButton* gPopoverAnchor = nullptr;

// Puts one caption and one sample in each grid row, with the popover's anchor in the last row. The
// grid and the inner layouts make every sample a child of root, which frees them all.
QWidget* makeTexts(const QBGalleryContext&) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(48));
    root->setWindowTitle(QStringLiteral("texts"));
    auto* grid = new QGridLayout(root);
    // The large bottom margin leaves free space under the last row, where the popover opens; its
    // content is 90 high.
    grid->setContentsMargins(16, 16, 16, 190);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    int row = 0;
    auto add = [&](const QString& what, QWidget* w) {
        grid->addWidget(galleryCaption(what), row, 0);
        // Left alignment keeps a sample at its own width instead of stretching it across the
        // column.
        grid->addWidget(w, row, 1, Qt::AlignLeft);
        ++row;
    };
    auto* field = new QBTextField(QStringLiteral("Opacity"));
    field->setFont(QBFonts::roboto(12));
    add(QStringLiteral("QBTextField"), field);

    auto* shadowed = new QBAttributedTextField(QStringLiteral("Shadowed title"));
    shadowed->setAttributedStringValue({QStringLiteral("Shadowed title"), QBFonts::roboto(14), QBColors::white(235), {}, {}});
    // Called by hand because this field is created in code and not loaded from an interface file;
    // it follows the attributed value, which is then already in place.
    shadowed->awakeFromNib();
    shadowed->setFixedSize(200, 22);
    add(QStringLiteral("QBAttributedTextField (shadow)"), shadowed);

    auto* underlined = new QBAttributedTextField;
    // Carries the font and colour with an empty text; the text arrives later through
    // setStringValue, after underlining is switched on.
    underlined->setAttributedStringValue({QString(), QBFonts::roboto(14), QBColors::orange(), {}, {}});
    underlined->setUnderlineText(true);
    underlined->setStringValue(QStringLiteral("Underlined link"));
    underlined->setFixedSize(200, 22);
    add(QStringLiteral("QBAttributedTextField (underline)"), underlined);

    auto* appName = new QBAutoAppNameFixTextField;
    appName->setFont(QBFonts::roboto(12));
    // The application's name appears twice, in different letter case and once with a doubled
    // space, so the row shows how the field treats such spellings.
    appName->setStringValue(QStringLiteral("Welcome to UMBRIX rw, from umbrix  Rw"));
    add(QStringLiteral("QBAutoAppNameFixTextField"), appName);

    add(QStringLiteral("QBVertCenteredTextFieldCell (40 pt)"), new CenteredField(QStringLiteral("Centred line")));

    auto* size = new QBSizeTextLabel;
    size->setText(QStringLiteral("1920"));
    size->setFixedSize(70, 20);
    add(QStringLiteral("QBSizeTextLabel"), size);

    // The grid takes one widget per sample, so the three states share a plain container with its
    // own row layout.
    auto* buttons = new QWidget;
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(8);
    bl->addWidget(button(QStringLiteral("Normal"), QStringLiteral("button")));
    auto* pushed = button(QStringLiteral("Pushed"), QStringLiteral("button"));
    // Sets the state directly, so the button looks pressed without a mouse event.
    pushed->setPushed(true);
    bl->addWidget(pushed);
    auto* disabled = button(QStringLiteral("Disabled"), QStringLiteral("button"));
    disabled->setButtonEnabled(false);
    bl->addWidget(disabled);
    add(QStringLiteral("QBAbstractButton states"), buttons);

    auto* pictos = new QWidget;
    auto* pl = new QHBoxLayout(pictos);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(8);
    pl->addWidget(button(QStringLiteral("Left"), QStringLiteral("button"), QBAbstractButton::PictogramLeft));
    pl->addWidget(button(QStringLiteral("Right"), QStringLiteral("button"), QBAbstractButton::PictogramRight));
    // The title is empty, so the centred pictogram does not share its place with text.
    pl->addWidget(button(QString(), QStringLiteral("button"), QBAbstractButton::PictogramCentered));
    add(QStringLiteral("pictogram positions 0, 2, 4"), pictos);

    // Added last, so that nothing but the bottom margin lies under the anchor.
    gPopoverAnchor = button(QStringLiteral("Popover"), QStringLiteral("button"));
    add(QStringLiteral("QBPopoverManager, position 0"), gPopoverAnchor);
    root->resize(640, 520);
    return root;
}

// Ignores the window it is given and reaches the button through gPopoverAnchor. It is registered
// as the callback after makeTexts, so the anchor already has its place in the window.
void openPopover(QWidget*) {
    auto* content = new QBBackgroundView;
    content->setFixedSize(220, 90);
    auto* layout = new QVBoxLayout(content);
    auto* text = new QBTextField(QStringLiteral("A popover below its anchor"));
    text->setFont(QBFonts::roboto(12));
    layout->addWidget(text);
    layout->addWidget(button(QStringLiteral("Inside"), QStringLiteral("button")));
    // The content is created without a parent, and the last argument is what frees it. deleteLater
    // waits for the event loop, so the content is not destroyed while one of its own events may
    // still be running.
    QBPopoverManager::sharedManager().showPopoverView(content, gPopoverAnchor, QBPopoverManager::Below, 4,
                                                      [content] { content->deleteLater(); });
}

const QBGalleryRegistrar registrar({QStringLiteral("texts"),
                                    QStringLiteral("text fields, abstract buttons and a popover"), makeTexts,
                                    openPopover});

}  // namespace
