// Gallery target "open-window": the start-up window with a few recent
// pictures ("--recent 0" shows it without any).
#include "ui/common/QBGalleryRegistry.h"
#include "ui/common/QBSOpenWindow.h"

namespace {

// Opens the start-up window on a fixed list of sample paths, cut to the number the "recent" option
// asks for. It needs no photo and no step after showing.
QWidget* makeOpenWindow(const QBGalleryContext& context) {
    const int count = context.option(QStringLiteral("recent"), QStringLiteral("4")).toInt();
    const QStringList samples = {QStringLiteral("/home/ann/Pictures/harbour at dawn.jpg"),
                                 QStringLiteral("/home/ann/Pictures/IMG_2041.CR2"),
                                 QStringLiteral("/home/ann/Pictures/Zürich, Bahnhofstraße.tif"),
                                 QStringLiteral("/home/ann/Pictures/portrait-03.png"),
                                 QStringLiteral("/home/ann/Pictures/fog.dng")};
    // The count is clamped to the list: 9 gives all five samples, -3 gives none. Text that is no
    // number reads as 0 and so also gives an empty list.
    auto* window = new QBSOpenWindow(samples.mid(0, qBound(0, count, int(samples.size()))));
    window->setWindowTitle(QStringLiteral("open-window"));
    return window;
}

const QBGalleryRegistrar registrar({QStringLiteral("open-window"),
                                    QStringLiteral("The start-up window: recent pictures, Browse\u2026 and Cancel"),
                                    makeOpenWindow,
                                    {},
                                    {QStringLiteral("recent")}});

}  // namespace
