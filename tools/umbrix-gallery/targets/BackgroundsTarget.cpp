// Gallery target "backgrounds": the background views with colours, tiles,
// content modes (on the photo), the selection frame, the edge gradient and
// the rounded rectangle.
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include "ui/common/QBBackgroundGradientView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBImageConversion.h"
#include "ui/common/QBRoundRectView.h"

namespace {

// Builds a sheet of labelled samples, four to a row, showing how the background view draws
// patterns, flat colours, a frame and a photo. makeBackgrounds configures a view, wraps it with
// captioned and hands the box to place, which takes the next grid cell, so the order of the blocks
// is the order on the sheet. Adding a widget to an installed layout reparents it in Qt, so the
// samples end up owned by the root.
QWidget* captioned(QWidget* view, const QString& caption, QSize size) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* label = new QLabel(caption);
    label->setFont(QBFonts::roboto(11));
    layout->addWidget(label);
    view->setFixedSize(size);
    layout->addWidget(view);
    return box;
}

QWidget* makeBackgrounds(const QBGalleryContext& context) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("backgrounds"));
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setSpacing(14);
    const QSize tile(200, 130);
    int i = 0;
    // Captures i by reference so that successive calls move on: the first four fill row 0, and the
    // tenth, with i at 9, goes to row 2, column 1.
    auto place = [&](QWidget* w) {
        grid->addWidget(w, i / 4, i % 4);
        ++i;
    };
    for (const char* name : {"back_dark_grey", "back_grey", "back_medium_grey", "back_light_grey"}) {
        auto* v = new QBBackgroundView;
        v->setPatternImageName(QString::fromLatin1(name));
        place(captioned(v, QString::fromLatin1(name), tile));
    }
    {
        auto* v = new QBBackgroundView;
        v->setPatternImageName(QStringLiteral("back_light_grey"));
        v->setBackgroundColor(QBColors::darkGray());
        place(captioned(v, QStringLiteral("colour over a pattern"), tile));
    }
    {
        auto* v = new QBBackgroundView;
        v->setBackgroundColor(QBColors::darkGray());
        v->setDrawsSelectionFrame(true);
        place(captioned(v, QStringLiteral("selection frame"), tile));
    }
    {
        auto* v = new QBBackgroundView;
        v->setPatternImageName(QStringLiteral("top_bar_bottom"));
        place(captioned(v, QStringLiteral("top_bar_bottom tiled"), QSize(200, 44)));
    }
    {
        auto* v = new QBBackgroundView;
        v->setBackgroundColor(QBColors::orange());
        place(captioned(v, QStringLiteral("orange"), tile));
    }
    // Converted once and shared by the four photo tiles below.
    const QPixmap photo = QPixmap::fromImage(QBImageConversion::toQImage(*context.photo(), QSize(600, 600)));
    // The position in this array is the number passed to setContentMode, so captions and modes
    // must stay in step with the loop limit of 3.
    const char* modes[] = {"content mode 0 (stretch)", "content mode 1 (fit)", "content mode 2 (fill)"};
    for (int mode = 0; mode < 3; ++mode) {
        auto* v = new QBBackgroundView;
        v->setBackgroundColor(Qt::black);
        v->setBackgroundImage(photo);
        v->setContentMode(mode);
        place(captioned(v, QString::fromLatin1(modes[mode]), QSize(200, 200)));
    }
    {
        auto* under = new QBBackgroundView;
        under->setBackgroundImage(photo);
        under->setContentMode(2);
        auto* layout = new QVBoxLayout(under);
        // With zero margins the gradient view gets the full area of its parent, and Qt paints a
        // child over its parent, so the gradient lies on top of the photo.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QBBackgroundGradientView);
        place(captioned(under, QStringLiteral("edge gradient over the photo"), QSize(200, 200)));
    }
    {
        auto* v = new QBBackgroundView;
        v->setBackgroundColor(QBColors::white(90));
        auto* layout = new QVBoxLayout(v);
        // Margins of 30 leave 140 by 70 of the 200 by 130 tile for the rounded rectangle.
        layout->setContentsMargins(30, 30, 30, 30);
        layout->addWidget(new QBRoundRectView);
        place(captioned(v, QStringLiteral("round rect view"), tile));
    }
    return root;
}

const QBGalleryRegistrar registrar({QStringLiteral("backgrounds"),
                                    QStringLiteral("background views: tiles, colours, content modes, gradients"),
                                    makeBackgrounds, {}});

}  // namespace
