// Gallery target "small-views": slider tracks and tick scale on their own,
// a plain slider in the slider skin, page dots, scroll bars in the scroller
// skin, a drag view and a trash view.
#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QWidget>

#include "../GalleryCaption.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/slider/QBSliderBodyView.h"
#include "ui/panels/slider/QBSliderCell.h"
#include "ui/panels/slider/QBSliderGradeView.h"
#include "ui/panels/views/QBDragView.h"
#include "ui/panels/views/QBPageControl.h"
#include "ui/panels/views/QBScroller.h"
#include "ui/panels/views/QBTrashView.h"

namespace {

// Shows small panel parts in a two-column grid, each wrapped by captioned in a box that has the
// caption on top, the part at a fixed size below it and a stretch at the end. makeSmallViews fills
// the left column with tracks, the tick scale and skinned sliders, and the right one with dots,
// scroll bars, a drag view and a trash view, counting the rows of each column separately. Layouts
// and parents tie every part to the root, so deleting the root frees them. The skins are shared
// style objects, which setStyle does not take over.
QWidget* captioned(QWidget* view, const QString& caption, QSize size) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(galleryCaption(caption));
    view->setFixedSize(size);
    layout->addWidget(view);
    layout->addStretch(1);
    return box;
}

QWidget* makeSmallViews(const QBGalleryContext&) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(52));
    root->setWindowTitle(QStringLiteral("small-views"));
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    int row = 0;
    // Builds one track and moves on to the next left-hand row. Both v and d are fractions of the
    // track's length, from 0 to 1. An empty colour list skips setColors, so the body keeps its own
    // colours.
    auto track = [&](const QString& caption, double v, double d, const QString& label, QList<QColor> colors) {
        auto* body = new QBSliderBodyView;
        body->setShowsValueWithColor(true);
        body->setShowsNotch(true);
        body->setSliderDefaultValueNormalized(d);
        body->setSliderValue(v);
        body->setLabel(label);
        if (!colors.isEmpty()) body->setColors(colors);
        grid->addWidget(captioned(body, caption, QSize(200, 8)), row++, 0);
    };
    // This track and the next lie 0.25 to either side of the default of 0.5, so the pair shows a
    // value above and one below it.
    track(QStringLiteral("track, d 0.5, v 0.75"), 0.75, 0.5, QStringLiteral("Exposure"), {});
    track(QStringLiteral("track, d 0.5, v 0.25"), 0.25, 0.5, QStringLiteral("Exposure"), {});
    track(QStringLiteral("track, d 0 (rounded fill), v 0.6"), 0.6, 0.0, QStringLiteral("Size"), {});
    track(QStringLiteral("\"Temperature\" band"), 0.6, 0.5, QStringLiteral("Temperature"),
          {QColor(0, 0, 255), QColor(255, 128, 0)});
    // Has the value and default of the Temperature track; only the label differs and no colours
    // are given, so the body decides how the band looks.
    track(QStringLiteral("\"Saturation\" band, default colours"), 0.6, 0.5, QStringLiteral("Saturation"), {});
    {
        auto* grade = new QBSliderGradeView;
        grid->addWidget(captioned(grade, QStringLiteral("tick scale, width 161"), QSize(161, 6)), row++, 0);
    }
    {
        auto* slider = new QSlider(Qt::Horizontal);
        // A style set on a widget is not owned by it, so one shared instance can serve this slider
        // and the next.
        slider->setStyle(QBSliderCell::shared());
        slider->setRange(0, 100);
        slider->setValue(30);
        grid->addWidget(captioned(slider, QStringLiteral("QSlider in the slider skin"), QSize(200, 20)), row++, 0);
    }
    {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setStyle(QBSliderCell::shared());
        slider->setRange(0, 100);
        // The end of the range, to show the knob and the fill with no track left beyond them.
        slider->setValue(100);
        grid->addWidget(captioned(slider, QStringLiteral("... at its maximum"), QSize(200, 20)), row++, 0);
    }
    // Starts again at 0, so the right column begins beside the first track. Both columns end in
    // row 7: eight single rows on the left, and 1 + 1 + 3 + 2 + 1 on the right.
    int row2 = 0;
    {
        auto* dots = new QBPageControl;
        dots->setNumberOfItems(5);
        // Indexes count from 0, so 1 is the second of five dots, and 2 below is the last of three.
        dots->setSelectedIndex(1);
        grid->addWidget(captioned(dots, QStringLiteral("page dots, 5, second selected"), QSize(100, 10)), row2++, 1);
        auto* tall = new QBPageControl;
        tall->setNumberOfItems(3);
        tall->setSelectedIndex(2);
        grid->addWidget(captioned(tall, QStringLiteral("page dots, height 11"), QSize(100, 11)), row2++, 1);
    }
    {
        // Has no layout, so the bars keep the geometry given here. The horizontal one runs from x
        // = 30 to 200, the full width of the box.
        auto* bars = new QWidget;
        auto* v = new QScrollBar(Qt::Vertical, bars);
        v->setStyle(QBScroller::shared());
        v->setRange(0, 100);
        // Qt takes the whole length as range plus page step, here 140, so one page is 40 of 140,
        // about 29 percent.
        v->setPageStep(40);
        v->setValue(30);
        v->setGeometry(0, 0, 15, 120);
        auto* h = new QScrollBar(Qt::Horizontal, bars);
        h->setStyle(QBScroller::shared());
        h->setRange(0, 100);
        h->setPageStep(40);
        h->setValue(60);
        h->setGeometry(30, 50, 170, 15);
        grid->addWidget(captioned(bars, QStringLiteral("scrollers, vertical and horizontal"), QSize(200, 120)), row2++, 1, 3, 1);
        // The scrollers span three rows, of which the post-increment counted one; starting from
        // row 2, the next free row is 5.
        row2 += 2;
    }
    {
        auto* area = new QBBackgroundView;
        area->setBackgroundColor(QBColors::white(40));
        // Placed by hand, since a layout would control its position. It leaves 20 free at the
        // left, right and bottom of the area, and 10 at the top.
        auto* drag = new QBDragView(area);
        drag->setGeometry(20, 10, 160, 90);
        auto* body = new QBBackgroundView(drag);
        body->setBackgroundColor(QBColors::white(75));
        body->setGeometry(0, 0, 160, 90);
        // Created after the body, so it is stacked above it and covers its top 31 points.
        auto* strip = new QBBackgroundView(drag);
        strip->setBackgroundColor(QBColors::white(100));
        strip->setGeometry(0, 0, 160, 31);
        auto* hint = new QLabel(QStringLiteral("drag strip"), drag);
        hint->setFont(QBFonts::roboto(10));
        hint->setGeometry(6, 6, 140, 18);
        // Mouse events on the text go to the view beneath it, so the label does not block the
        // strip.
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        grid->addWidget(captioned(area, QStringLiteral("drag view in its parent"), QSize(200, 120)), row2++, 1, 2, 1);
        // The drag view spans two rows, 5 and 6, so one more step brings the trash view to row 7.
        row2 += 1;
    }
    {
        auto* trash = new QBTrashView;
        auto* holder = new QBBackgroundView;
        holder->setBackgroundColor(QBColors::white(30));
        trash->setParent(holder);
        // Leaves a border of 8 on each side: 8 + 184 + 8 is the holder's width of 200, and 8 + 30
        // + 8 its height of 46.
        trash->setGeometry(8, 8, 184, 30);
        grid->addWidget(captioned(holder, QStringLiteral("trash view (refuses every drop)"), QSize(200, 46)), row2++, 1);
    }
    return root;
}

const QBGalleryRegistrar registrar({QStringLiteral("small-views"),
                                    QStringLiteral("tracks, tick scale, slider skin, page dots, scrollers, drag, trash"),
                                    makeSmallViews, {}});

}  // namespace
