// The EXIF bar: texts and dividers from pictures written with their shooting
// data, untrusted values, and its Zoom control.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/QBImage.h"
#include "ui/canvas/infobar/QBExifInfoBarController.h"
#include "ui/canvas/infobar/QBInfoBarZoomControlView.h"
#include "ui/support/UiTestSupport.h"

namespace exiftest {

// A field left at 0 means its tag is not written at all, so a picture with an explicit zero value
// cannot be made from this. The order here, ISO, focal length, f-number, exposure, is not the
// order of ExifData used further down.
struct Shot {
    float iso = 0, focal = 0, fnumber = 0, exposure = 0;
};

// A small picture with the given shooting data (only non-zero entries).
std::shared_ptr<QBImage> writePicture(const QString& path, const Shot& shot, bool sixteenBit, int w = 60,
                                      int h = 40) {
    // Only the file's depth depends on the flag. The pixel buffer below is 16-bit in both cases,
    // and write_image converts it when the file is 8-bit.
    const OIIO::TypeDesc type = sixteenBit ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8;
    OIIO::ImageSpec spec(w, h, 3, type);
    if (shot.iso) spec.attribute("Exif:ISOSpeedRatings", int(shot.iso));
    if (shot.focal) spec.attribute("Exif:FocalLength", shot.focal);
    if (shot.fnumber) spec.attribute("FNumber", shot.fnumber);
    if (shot.exposure) spec.attribute("ExposureTime", shot.exposure);
    // The cast comes first so that the whole product is computed in size_t and not in int.
    std::vector<std::uint16_t> px(std::size_t(w) * h * 3, 20000);
    const std::string file = path.toStdString();
    auto out = OIIO::ImageOutput::create(file);
    // The steps run left to right and stop at the first failure, which callers see as a null
    // picture. close() is part of the chain because the file must be finished before it is read
    // again below.
    if (!out || !out->open(file, spec) || !out->write_image(OIIO::TypeDesc::UINT16, px.data()) || !out->close())
        return nullptr;
    return QBImage::imageWithPath(file);
}

// Same order as the labels stand on the bar from left to right; the expected lists in the tests
// rely on it.
QStringList leftTexts(const QBExifInfoBarController& bar) {
    return {bar.isoLabel()->text(), bar.FLLabel()->text(), bar.AVLabel()->text(), bar.TVLabel()->text()};
}

// One past the last pixel, unlike QRect::right(), so a label that touches this one has exactly
// this x.
int rightEdge(const QLabel* l) { return l->x() + l->width(); }

TEST(ExifInfoBar, FullExampleFromAFileWithDividersOnTheLabelEdges) {
    // The shooting data is read back from a JPEG (the TIFF writer keeps no
    // ISO); the bar is then given the working picture of a 16-bit source
    // cropped to 4000 x 3000.
    QTemporaryDir dir;
    // The file itself is 8-bit; the depth and size the bar shows come from the setters that
    // follow, not from the file.
    auto image = writePicture(dir.filePath("shot.jpg"), {100, 50, 2.8f, 1.0f / 250}, false);
    ASSERT_TRUE(image);
    image->setOriginalBitsPerComponent(16);
    image->setImageWidth(4000);
    image->setImageHeight(3000);

    QBExifInfoBarController bar;
    QWidget* view = bar.view();
    EXPECT_EQ(view->size(), QSize(1202, 36));
    bar.presentImageData(image.get());
    // The spaces are part of the texts and give the labels their padding, since the labels touch.
    // A text changed by one space also moves the labels and dividers after it.
    EXPECT_EQ(leftTexts(bar), QStringList({"  ISO 100  ", "  50mm  ", "  f/2.8  ", "  1/250 sec  "}));
    EXPECT_EQ(bar.resolutionLabel()->text(), QStringLiteral("4000 x 3000  "));
    EXPECT_EQ(bar.bitLabel()->text(), QStringLiteral("  16-bit "));

    // Labels touch; dividers stand on the right edges of ISO, focal length
    // and aperture, and between size and bit depth.
    EXPECT_EQ(bar.isoLabel()->x(), 0);
    EXPECT_EQ(bar.FLLabel()->x(), rightEdge(bar.isoLabel()));
    EXPECT_EQ(bar.AVLabel()->x(), rightEdge(bar.FLLabel()));
    EXPECT_EQ(bar.TVLabel()->x(), rightEdge(bar.AVLabel()));
    // The right-hand group hangs from the right edge: bit depth ends at 1202 - 5 = 1197, and the
    // size label ends where bit depth begins.
    EXPECT_EQ(rightEdge(bar.bitLabel()), 1202 - 5);
    EXPECT_EQ(rightEdge(bar.resolutionLabel()), bar.bitLabel()->x());
    ASSERT_EQ(bar.separators().size(), 4);
    // Must list the edges in the order of separators(), as the loop compares them index by index.
    // The size check above ends the test before a shorter list could be indexed.
    const std::vector<int> xs = {rightEdge(bar.isoLabel()), rightEdge(bar.FLLabel()), rightEdge(bar.AVLabel()),
                                 rightEdge(bar.resolutionLabel())};
    for (int i = 0; i < 4; ++i) {
        // One pixel wide and 22 high from y = 7, which leaves 7 above and 7 below in the 36 high
        // bar.
        EXPECT_EQ(bar.separators()[i]->geometry(), QRect(xs[i], 7, 1, 22)) << i;
    }

    // Probed: a divider pixel is in its grey, the pixel beside it is not.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Drawn at factor 1.0, so the label coordinates in xs serve directly as pixel coordinates.
    const QImage shot = uitest::renderWidget(*view, 1.0);
    for (int x : xs) {
        EXPECT_EQ(uitest::probe(shot, x, 3).red() == 27, false) << x;  // above the divider
        EXPECT_EQ(uitest::probe(shot, x, 18), QColor(27, 27, 27)) << x;
    }

    // Nothing: every label empty and no divider at all.
    bar.presentImageData(nullptr);
    EXPECT_EQ(leftTexts(bar), QStringList({"", "", "", ""}));
    EXPECT_TRUE(bar.resolutionLabel()->text().isEmpty());
    EXPECT_TRUE(bar.bitLabel()->text().isEmpty());
    EXPECT_TRUE(bar.separators().isEmpty());
}

TEST(ExifInfoBar, PicturesWithoutShootingDataShowOnlySizeAndDepth) {
    QTemporaryDir dir;
    auto jpeg = writePicture(dir.filePath("plain.jpg"), {}, false, 48, 32);
    ASSERT_TRUE(jpeg);
    QBExifInfoBarController bar;
    // view() is not called first here, so presenting has to work on a bar whose view nobody has
    // asked for yet.
    bar.presentImageData(jpeg.get());
    EXPECT_EQ(leftTexts(bar), QStringList({"", "", "", ""}));
    EXPECT_EQ(bar.resolutionLabel()->text(), QStringLiteral("48 x 32  "));
    EXPECT_EQ(bar.bitLabel()->text(), QStringLiteral("  8-bit "));
    auto tiff = writePicture(dir.filePath("plain.tif"), {}, true, 50, 30);
    ASSERT_TRUE(tiff);
    bar.presentImageData(tiff.get());
    EXPECT_EQ(leftTexts(bar), QStringList({"", "", "", ""}));
    EXPECT_EQ(bar.resolutionLabel()->text(), QStringLiteral("50 x 30  "));
    EXPECT_EQ(bar.bitLabel()->text(), QStringLiteral("  16-bit "));
    // The list holds only the dividers in use: the one between size and depth was at index 3 with
    // full shooting data and is at index 0 now.
    ASSERT_EQ(bar.separators().size(), 1);
    EXPECT_EQ(bar.separators()[0]->x(), rightEdge(bar.resolutionLabel()));
}

TEST(ExifInfoBar, ShootingValuesAreCutClampedAndCheckedBeforeShowing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // (iso, focal, f-number, exposure) -> left texts.
    const struct {
        // Filled in ExifData's own order, so the second number is the shutter time and the fourth
        // the focal length: {0, 2, 0, 0} is an exposure of 2 seconds. Fractions of the ISO are cut
        // (99.9 gives 99), huge values stop at the int maximum 2147483647, and NaN, infinite or
        // negative values leave the text empty.
        ExifData exif;
        QStringList texts;
    } cases[] = {
        {{0, 0, 8, 0}, {"", "", "  f/8  ", ""}},
        {{0, 0, 0.95f, 0}, {"", "", "", ""}},
        {{0, 2, 0, 0}, {"", "", "", "  2  sec "}},
        {{0, 2.5f, 0, 0}, {"", "", "", "  2.5  sec "}},
        {{0, 0.3f, 0, 0}, {"", "", "", "  1/3 sec  "}},
        {{99.9f, 0, 0, 0}, {"  ISO 99  ", "", "", ""}},
        {{nan, nan, nan, nan}, {"", "", "", ""}},
        {{-5, -5, -5, -5}, {"", "", "", ""}},
        {{inf, inf, inf, inf}, {"", "", "", ""}},
        {{1e30f, 0, 1e30f, 1e30f}, {"  ISO 2147483647  ", "  2147483647mm  ", "  f/2147483647  ", ""}},
        {{0, 1e30f, 0, 0}, {"", "", "", "  2147483647  sec "}},
        {{0, 1e-7f, 0, 0}, {"", "", "", ""}},       // 1/10 000 000 s is no exposure
        {{0, 1e-6f, 0, 0}, {"", "", "", "  1/1000000 sec  "}},
    };
    for (const auto& k : cases) {
        // ExifData is (iso, shutter, f-number, focal length).
        const auto t = QBExifInfoBarController::textsFor(&k.exif, 8, 10, 10, true);
        EXPECT_EQ(QStringList({t.iso, t.focalLength, t.aperture, t.exposure}), k.texts)
            << k.exif.iso_speed << " " << k.exif.shutter << " " << k.exif.FNumber << " " << k.exif.focal_len;
    }
    // Without shooting data and with false as the last argument, even the given depth of 16 and
    // size of 10 x 10 produce no text.
    const auto none = QBExifInfoBarController::textsFor(nullptr, 16, 10, 10, false);
    EXPECT_TRUE(none.bitDepth.isEmpty() && none.size.isEmpty() && none.iso.isEmpty());
}

TEST(ExifInfoBar, ZoomShownWithoutCallbackAndPickedFromTheMenuWithIt) {
    QBExifInfoBarController bar;
    std::vector<int> calls;
    bar.zoomSwitchCallback = [&](int percent) { calls.push_back(percent); };
    bar.view();
    QBInfoBarZoomControlView* zoom = bar.zoomView();
    // The bar is never shown in this test, so isVisible() would be false throughout; isVisibleTo()
    // tells whether the control would appear together with the bar.
    EXPECT_FALSE(zoom->isVisibleTo(bar.view()));
    EXPECT_EQ(zoom->minValue(), 25);
    EXPECT_EQ(zoom->maxValue(), 300);
    EXPECT_EQ(zoom->value(), 100);
    bar.setShowZoom(true);
    EXPECT_TRUE(zoom->isVisibleTo(bar.view()));
    // Centred, one point below the middle (bottom-up y - 1).
    EXPECT_EQ(zoom->x(), (1202 - zoom->width()) / 2);

    // Rounded to the nearest percent, 66.6 to 67. Setting the zoom from code stays silent, so a
    // zoom reported to the bar does not come back as a new request.
    bar.setZoom(66.6);
    EXPECT_EQ(zoom->value(), 67);
    EXPECT_TRUE(calls.empty());
    // Entry 3 is the 150 % level. trigger() runs the handler before it returns, so the result can
    // be checked without waiting.
    zoom->zoomMenu()->actions()[3]->trigger();
    EXPECT_EQ(calls, std::vector<int>({150}));
}

TEST(ExifInfoBar, ExtensionBuildShowsNoImageData) {
    QTemporaryDir dir;
    auto image = writePicture(dir.filePath("shot.tif"), {100, 50, 2.8f, 1.0f / 250}, true);
    ASSERT_TRUE(image);
    // The flag selects the extension build, in which the zoom control is placed on the bar and the
    // picture's labels are not.
    QBExifInfoBarController bar(true);
    bar.presentImageData(image.get());
    // The label object still exists, but without a parent it is no part of the bar.
    EXPECT_EQ(bar.isoLabel()->parentWidget(), nullptr);
    EXPECT_TRUE(bar.isoLabel()->text().isEmpty());
    EXPECT_TRUE(bar.separators().isEmpty());
    EXPECT_EQ(bar.zoomView()->parentWidget(), bar.view());
}

}  // namespace exiftest

namespace exiftest {

TEST(ExifInfoBar, BarDestroyedWithItsParentIsForgotten) {
    auto* bar = new QBExifInfoBarController(true);
    {
        QWidget holder;
        // From here the holder owns the view and deletes it at the end of the block, while the
        // controller lives on.
        bar->view()->setParent(&holder);
    }
    // Both accessors must give null and not a dangling pointer. The ISO label has no parent in
    // this build, so deleting the view does not by itself account for it.
    EXPECT_EQ(bar->zoomView(), nullptr);
    EXPECT_EQ(bar->isoLabel(), nullptr);
    delete bar;  // nothing left to delete twice
}

}  // namespace exiftest
