// Gallery target "display": the photo through the colour-managed display
// layer, as the canvas shows it, with the monitor profile in use named below.
// `--display-profile FILE|wide` picks the monitor profile.
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "../GalleryCaption.h"
#include "imaging/QBImage.h"
#include "ui/canvas/QBDisplayProfile.h"
#include "ui/canvas/QBDisplayView.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

QWidget* makeDisplay(const QBGalleryContext& context) {
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("display"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);

    const auto photo = context.photo();
    const double w = photo ? static_cast<double>(photo->imageWidth()) : 960;
    const double h = photo ? static_cast<double>(photo->imageHeight()) : 640;
    const double fit = std::min({1.0, 1000.0 / w, 700.0 / h});
    const QSize points(std::max(1, static_cast<int>(std::lround(w * fit))),
                       std::max(1, static_cast<int>(std::lround(h * fit))));
    auto* view = new QBDisplayView;
    view->setFixedSize(points);
    // The preview is made at the view's size; a picture smaller than the
    // view's device pixels is stretched over it.
    view->layer().setScaleToFill(true);
    layout->addWidget(view);
    auto* caption = galleryCaption(QString());
    layout->addWidget(caption);

    // The preview is made for the view's device pixels once it is on screen.
    QTimer::singleShot(0, view, [view, caption, photo, points] {
        const qreal dpr = view->devicePixelRatioF();
        if (photo) {
            const umbrix::Size size(std::round(points.width() * dpr), std::round(points.height() * dpr));
            view->setImage(photo->QBImageConstrainedToSize(size));
        }
        const auto bytes = view->displayProfile().bytes();
        caption->setText(QStringLiteral("monitor profile: %1 (%2 bytes), ratio %3")
                             .arg(view->displayProfile().source())
                             .arg(bytes.size())
                             .arg(dpr));
    });
    return root;
}

QBGalleryRegistrar registrar({QStringLiteral("display"),
                              QStringLiteral("the photo through the colour-managed display layer"), makeDisplay, {}});

}  // namespace
