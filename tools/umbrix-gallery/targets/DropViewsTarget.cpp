// Gallery target "drop-views": drop-down panels with their tongues in every
// place (none, top centre, top and bottom centre, the four corners, the right
// edge, exchanged sides drawn scaled, a view narrower than its pieces), one
// holding a slider as a tool popover does, and stretch views with and
// without cap insets. The window is translucent: the panels replace what lies
// under them, so their open corners show the screenshot's backdrop.
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "../GalleryCaption.h"
#include "ui/common/QBGalleryRegistry.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/views/QBDropView.h"
#include "ui/panels/views/QBStretchImageView.h"

namespace {

QWidget* dropCaptioned(QWidget* view, const QString& caption, QSize size) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(galleryCaption(caption));
    view->setFixedSize(size);
    layout->addWidget(view, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return box;
}

QBDropView* dropWithFlag(std::uint64_t flag) {
    auto* v = new QBDropView;
    v->setTonguePositionFlag(flag);
    return v;
}

// A 20 x 20 tile with a 4-point frame, to show what cap insets keep.
QPixmap framedTile(qreal ratio) {
    QImage tile(QSize(20, 20) * ratio, QImage::Format_ARGB32_Premultiplied);
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8a, 0x8a, 0x8a));
    p.drawRoundedRect(QRectF(0, 0, 20, 20), 4, 4);
    p.setBrush(QColor(0x3a, 0x3a, 0x3a));
    p.drawRoundedRect(QRectF(2, 2, 16, 16), 2, 2);
    p.end();
    return QPixmap::fromImage(tile);
}

QWidget* makeDropViews(const QBGalleryContext& context) {
    auto* root = new QWidget;
    root->setAttribute(Qt::WA_TranslucentBackground);
    root->setWindowTitle(QStringLiteral("drop-views"));
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(14, 14, 14, 14);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(14);
    int i = 0;
    auto place = [&](QWidget* w) {
        grid->addWidget(w, i / 4, i % 4);
        ++i;
    };
    const QSize panel(200, 110);
    place(dropCaptioned(dropWithFlag(0), QStringLiteral("flag 0: no tongue"), panel));
    place(dropCaptioned(dropWithFlag(1), QStringLiteral("flag 1: top centre"), panel));
    place(dropCaptioned(dropWithFlag(3), QStringLiteral("flag 3: top and bottom centre"), panel));
    place(dropCaptioned(dropWithFlag(4 | 8 | 16 | 32), QStringLiteral("flag 60: the four corner slots"), panel));
    place(dropCaptioned(dropWithFlag(64), QStringLiteral("flag 64: right edge, turned"), panel));
    place(dropCaptioned(dropWithFlag(36), QStringLiteral("flag 36: exchanged sides, scaled"), panel));
    place(dropCaptioned(dropWithFlag(1), QStringLiteral("flag 1, 30 wide (narrower than its pieces)"),
                        QSize(30, 110)));
    {
        // A tool popover: a slider on a panel whose tongue points up at its button.
        auto* v = dropWithFlag(1);
        auto* slider = new QBSlider(QRect(14, 40, 172, 22), v);
        slider->setLabel(QStringLiteral("Size"));
        slider->setMinValue(1);
        slider->setMaxValue(250);
        slider->setDefaultValue(50);
        slider->setShowsPlusSign(false);
        slider->maximizeSliderRange();
        slider->setValue(80);
        place(dropCaptioned(v, QStringLiteral("flag 1 holding a slider"), panel));
    }
    const qreal ratio = context.scale;
    {
        auto* v = new QBStretchImageView(framedTile(ratio));
        v->setCapInsets(4, 4, 4, 4);
        place(dropCaptioned(v, QStringLiteral("stretch, insets 4"), QSize(200, 40)));
    }
    {
        auto* v = new QBStretchImageView(framedTile(ratio));
        place(dropCaptioned(v, QStringLiteral("stretch, no insets"), QSize(200, 40)));
    }
    {
        auto* v = new QBStretchImageView;
        v->setImageName(QStringLiteral("header"));
        v->setCapInsets(0, 0, 1, 1);
        place(dropCaptioned(v, QStringLiteral("\"header\", insets 0 0 1 1"), QSize(200, 40)));
    }
    return root;
}

const QBGalleryRegistrar dropViewsRegistrar({QStringLiteral("drop-views"),
                                             QStringLiteral("drop-down panels with tongues; stretch views"),
                                             makeDropViews, {}});

}  // namespace
