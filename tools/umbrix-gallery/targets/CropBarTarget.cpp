// Gallery target "crop-bar": the crop tool's bar on a crop of the photo (turned
// by 5 degrees, 3 : 2 locked, golden guides), with one of its pickers open.
//   --popover ratio|guides (the picker to open; none by default)
#include <QVBoxLayout>
#include <algorithm>
#include <numbers>

#include "../GalleryCaption.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "ui/canvas/crop/QBCropBarController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Shows the crop bar controller's view on a dark plate, filled from a fixed crop description, and
// can open one of its pickers. makeCropBar sets up the description, hands it to the bar and logs
// the bar's state from its callback. afterShowCropBar opens the picker later. The two functions
// share nothing but the root widget: the bar is found again by its object name, and the chosen
// picker travels as a property of the root.
QWidget* makeCropBar(const QBGalleryContext& context) {
    const auto photo = context.photo();
    // Without a photo the bar still gets a plausible picture size to work on.
    const umbrix::Size size = photo ? umbrix::Size{double(photo->imageWidth()), double(photo->imageHeight())}
                                    : umbrix::Size{1800, 1200};
    auto description = QBCropDescription::descriptionForImageSize(size);
    // Sides of 0.6 and 0.4 of the width are 3 : 2; 1800 x 1200 gives a crop of 1080 x 720 at 180,
    // 120. The cap of 0.8 of the height acts on pictures over twice as wide as tall, where the 0.1
    // offset plus 0.8 still ends inside the picture.
    description->setCropRect(umbrix::Rect(size.width * 0.1, size.height * 0.1, size.width * 0.6,
                                                std::min(size.width * 0.4, size.height * 0.8)));
    // The angle is passed in radians; 5 degrees is about 0.0873.
    description->setRotation(5.0 * std::numbers::pi / 180.0);
    description->setAspectRatio({3, 2});
    description->setGuidesType(1);

    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("crop-bar"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    // Room above the bar, where its pickers open.
    layout->addSpacing(190);

    auto* bar = new QBCropBarController(false, root);
    // afterShowCropBar looks the controller up by this name, so the two strings must match.
    bar->setObjectName(QStringLiteral("cropBar"));
    auto* plate = new QBBackgroundView;
    plate->setBackgroundColor(QBColors::darkGray());
    plate->setFixedSize(QBCropBarController::kWidth, QBCropBarController::kHeight);
    // Only the view moves to the plate. The controller remains a child of the root, where
    // findChild can reach it.
    bar->view()->setParent(plate);
    bar->view()->move(0, 0);
    layout->addWidget(plate);
    bar->setMinimumCropSizeCallback([] { return umbrix::Size{90, 90}; });
    bar->setCropDescription(description);
    bar->setCallback([](int code, QBCropBarController* b) {
        const auto d = b->cropDescription();
        qInfo("crop-bar: code %d, crop %.0f,%.0f %.0fx%.0f, rotation %.4f, ratio %g:%g, guides %d", code,
              d->cropRect().minX(), d->cropRect().minY(), d->cropRect().width(), d->cropRect().height(),
              d->rotation(), d->aspectRatio().width, d->aspectRatio().height, int(d->guidesType()));
    });

    // The text is made once, so it keeps describing the starting crop when the bar is used
    // afterwards.
    auto* label = galleryCaption(
        QStringLiteral("%1 x %2 picture; crop %3 x %4 turned 5 degrees, 3 : 2, golden guides; minimum 90 x 90")
            .arg(size.width)
            .arg(size.height)
            .arg(description->cropRect().width())
            .arg(description->cropRect().height()));
    label->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(label);
    root->setProperty("popover", context.option(QStringLiteral("popover")));
    return root;
}

void afterShowCropBar(QWidget* root) {
    auto* bar = root->findChild<QBCropBarController*>(QStringLiteral("cropBar"));
    if (!bar) return;
    const QString which = root->property("popover").toString();
    // An empty value opens nothing and stays silent; an unknown one only warns.
    if (which == QLatin1String("ratio")) bar->toggleRatioPopover(bar->ratioButton());
    else if (which == QLatin1String("guides")) bar->toggleGuidesPopover(bar->guidesButton());
    else if (!which.isEmpty()) qWarning("crop-bar: --popover wants ratio or guides");
}

QBGalleryRegistrar registrar({QStringLiteral("crop-bar"),
                              QStringLiteral("the crop bar: angle, size fields, guides and ratio pickers, Apply/Cancel"),
                              makeCropBar, afterShowCropBar, {QStringLiteral("popover")}});

}  // namespace
