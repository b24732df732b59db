// Gallery target "exif-bar": the bar under the canvas with the picture's
// shooting data, size and bit depth, and its Zoom control shown.
//   --zoom N (the percent the control shows, default 100)
#include <QVBoxLayout>
#include <cmath>

#include "../GalleryCaption.h"
#include "imaging/QBImage.h"
#include "ui/canvas/infobar/QBExifInfoBarController.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBColors.h"
#include "ui/common/QBGalleryRegistry.h"

namespace {

// Shows the EXIF bar's view on a dark plate, fed with the photo and a zoom percentage, above a
// caption that prints the same photo's values for comparison. The controller is a child of the
// root while its view sits in the plate. Without a photo the bar is still shown, and the caption
// says there is no picture.
QWidget* makeExifBar(const QBGalleryContext& context) {
    const auto photo = context.photo();
    auto* root = new QBBackgroundView;
    root->setBackgroundColor(QBColors::white(40));
    root->setWindowTitle(QStringLiteral("exif-bar"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);

    auto* bar = new QBExifInfoBarController(false, root);
    auto* plate = new QBBackgroundView;
    plate->setBackgroundColor(QBColors::darkGray());
    plate->setFixedSize(QBExifInfoBarController::kWidth, QBExifInfoBarController::kHeight);
    bar->view()->setParent(plate);
    bar->view()->move(0, 0);
    layout->addWidget(plate);
    bar->setShowZoom(true);
    bool ok = false;
    const double zoom = context.options.value(QStringLiteral("zoom"), QStringLiteral("100")).toDouble(&ok);
    bar->setZoom(ok && std::isfinite(zoom) ? zoom : 100);
    // The pointer is null when there is no photo.
    bar->presentImageData(photo.get());

    QString caption = QStringLiteral("no picture");
    if (photo) {
        const ExifData e = photo->exifData();
        // A photo without a file path is captioned as the test chart.
        caption = QStringLiteral("%1: ISO %2, %3 mm, f %4, %5 s; %6-bit, %7 x %8")
                      .arg(context.imagePath.isEmpty() ? QStringLiteral("test chart") : context.imagePath)
                      .arg(e.iso_speed)
                      .arg(e.focal_len)
                      .arg(e.FNumber)
                      .arg(e.shutter)
                      .arg(photo->originalBitsPerComponent())
                      .arg(photo->imageWidth())
                      .arg(photo->imageHeight());
    }
    auto* label = galleryCaption(caption);
    label->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(label);
    return root;
}

// No step is needed after the window is shown, as makeExifBar sets everything up front, so that
// place is null.
QBGalleryRegistrar registrar({QStringLiteral("exif-bar"),
                              QStringLiteral("the EXIF info bar: shooting data, size, bit depth and the Zoom control"),
                              makeExifBar, nullptr, {QStringLiteral("zoom")}});

}  // namespace
