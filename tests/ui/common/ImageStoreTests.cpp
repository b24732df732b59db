// The named-image store: painters, generated files, caching, unknown names and
// three-part drawing.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>

#include "ui/common/QBImageStore.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Stops at the first pixel that is not fully transparent. It catches a painter that is registered
// with a valid size but draws nothing.
bool hasVisiblePixels(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() > 0) return true;
    return false;
}

}  // namespace

TEST(QBImageStore, EveryImagePaintsAtItsSizeAndTwiceThePixelsAtRatioTwo) {
    const QStringList names = QBImageStore::painterNames();
    // The images the panels name are all there.
    for (const char* name :
         {"slider_left", "slider_center", "slider_right", "slider_notch", "slider_thumb", "amount_slider_left",
          "amount_slider_center", "amount_slider_right", "arrow_group", "arrow_group_over", "header", "layers_icon",
          "splittone_prev", "luminance_tab", "luminance_tab_on", "saturation_tab", "saturation_tab_on",
          "exposure_icon", "contrast_icon", "clarity_icon", "structure_icon", "microstructure_icon",
          "highlights_icon", "shadows_icon", "Paging", "Paging_Active", "scroller_back", "scroller_top",
          "scroller_center", "scroller_bottom", "cell_glow_shadow", "button_left", "button_center", "button_right",
          "button_default_left", "button_default_right_on", "dropdown_arrow", "histogram_back", "histogram_dot",
          "histogram_slider_thumb_black", "histogram_slider_thumb_grey", "histogram_slider_thumb_white",
          "drop_1_back_top_left", "drop_1_back_top", "drop_1_back_tongue_top", "drop_1_back_top_right",
          "drop_1_back_left", "drop_1_back_center", "drop_1_back_right", "drop_1_back_bottom_left",
          "drop_1_back_bottom", "drop_1_back_tongue_bottom", "drop_1_back_bottom_right", "param_drop_down_back.png",
          "back_dark_grey", "back_grey", "back_medium_grey", "back_light_grey", "top_bar_bottom"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;

    for (const QString& name : names) {
        const QSizeF size = QBImageStore::sizeOfImageNamed(name);
        ASSERT_TRUE(size.isValid() && !size.isEmpty()) << name.toStdString();
        // Sizes may be fractional and are rounded up to whole pixels. Ratio 2 doubles the rounded
        // size: a width of 10.4 would give 11 and then 22, not the 21 that rounding 20.8 gives.
        const QSize one(int(std::ceil(size.width())), int(std::ceil(size.height())));
        const QPixmap at1 = QBImageStore::named(name, 1.0);
        const QPixmap at2 = QBImageStore::named(name, 2.0);
        EXPECT_EQ(at1.size(), one) << name.toStdString();
        EXPECT_EQ(at2.size(), one * 2) << name.toStdString();
        EXPECT_EQ(at2.devicePixelRatio(), 2.0) << name.toStdString();
        EXPECT_TRUE(hasVisiblePixels(QBImageStore::render(name, 1.0))) << name.toStdString();
        EXPECT_TRUE(hasVisiblePixels(QBImageStore::render(name, 2.0))) << name.toStdString();
    }
}

TEST(QBImageStore, CachesAndWarnsOnceForAnUnknownName) {
    // Equal cache keys from two calls show that the second one got the stored pixmap and did not
    // paint a new one.
    EXPECT_EQ(QBImageStore::named(QStringLiteral("slider_thumb"), 2).cacheKey(),
              QBImageStore::named(QStringLiteral("slider_thumb"), 2).cacheKey());
    uitest::WarningCatcher warnings;
    EXPECT_TRUE(QBImageStore::named(QStringLiteral("no_such_image"), 1).isNull());
    EXPECT_TRUE(QBImageStore::named(QStringLiteral("no_such_image"), 2).isNull());
    EXPECT_TRUE(QBImageStore::named(QString(), 1).isNull());
    EXPECT_FALSE(QBImageStore::sizeOfImageNamed(QStringLiteral("no_such_image")).isValid());
    // The name was asked for at two ratios and once for its size. One warning for all three means
    // that it is remembered by name, not by name and ratio.
    EXPECT_EQ(warnings.count(QStringLiteral("no_such_image")), 1);
    // Drawing nothing is harmless.
    QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
    // The image starts out fully transparent, so anything drawn by mistake would be visible.
    target.fill(Qt::transparent);
    QPainter p(&target);
    QBImageStore::drawThreePartImageNamed(p, QRectF(0, 0, 10, 10), QStringLiteral("no_such_three"), 1);
    p.end();
    EXPECT_FALSE(hasVisiblePixels(target));
}

TEST(QBImageStore, AGeneratedFileWinsOverThePainter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("images")));
    // The two files differ in size and colour, so each result shows which file it came from.
    QImage red(4, 3, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(8, 6, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("images/slider_notch.png"))));
    ASSERT_TRUE(blue.save(dir.filePath(QStringLiteral("images/slider_notch@2x.png"))));
    const QByteArray previous = qgetenv("UMBRIX_RESOURCES_DIR");
    qputenv("UMBRIX_RESOURCES_DIR", dir.path().toLocal8Bit());
    // Images cached before the directory changed would hide the new files, so the cache is emptied
    // after the variable is set.
    QBImageStore::clearCache();
    const QPixmap one = QBImageStore::named(QStringLiteral("slider_notch"), 1);
    const QPixmap two = QBImageStore::named(QStringLiteral("slider_notch"), 2);
    const QPixmap three = QBImageStore::named(QStringLiteral("slider_notch"), 3);
    // The variable is restored before the results are checked, so it is back in place whatever the
    // checks find. An empty value is treated as unset.
    if (previous.isEmpty()) qunsetenv("UMBRIX_RESOURCES_DIR");
    else qputenv("UMBRIX_RESOURCES_DIR", previous);
    // Empties the cache once more. Otherwise the pixmaps from the temporary directory would stay
    // in the store, and the last check would not reach the painter.
    QBImageStore::clearCache();
    EXPECT_EQ(one.size(), QSize(4, 3));
    EXPECT_EQ(one.toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(two.size(), QSize(8, 6));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    EXPECT_EQ(two.toImage().pixelColor(0, 0), QColor(Qt::blue));
    // There is no file for ratio 3, so the @2x one is used and keeps its own ratio of 2.
    EXPECT_EQ(three.devicePixelRatio(), 2.0);  // the best file there is
    // Back to the painter.
    EXPECT_EQ(QBImageStore::named(QStringLiteral("slider_notch"), 1).size(), QSize(1, 4));
}

TEST(QBImageStore, ThreePartDrawingKeepsTheCapsAndStretchesTheMiddle) {
    auto paint = [](QColor c) {
        // The colour is captured by value, because the painter stays in the store after this call
        // has returned.
        return [c](QPainter& p, const QSizeF& s) { p.fillRect(QRectF(QPointF(0, 0), s), c); };
    };
    // The parts are found by the base name test3 with _left, _center and _right added. Caps of
    // different widths, 5 and 7, would reveal swapped ends.
    QBImageStore::registerPainter(QStringLiteral("test3_left"), QSizeF(5, 10), paint(Qt::red));
    QBImageStore::registerPainter(QStringLiteral("test3_center"), QSizeF(1, 10), paint(Qt::green));
    QBImageStore::registerPainter(QStringLiteral("test3_right"), QSizeF(7, 10), paint(Qt::blue));
    for (qreal ratio : {1.0, 2.0}) {
        QImage img(QSize(100, 20) * ratio, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::transparent);
        QPainter p(&img);
        // The rect spans x 10 to 70. The left cap takes 10 to 14 and the right cap 63 to 69, which
        // leaves 15 to 62 for the centre, so its one point is stretched to 48.
        QBImageStore::drawThreePartImageNamed(p, QRectF(10, 2, 60, 16), QStringLiteral("test3"), ratio);
        p.end();
        EXPECT_EQ(uitest::probe(img, 9, 10).alpha(), 0) << ratio;
        EXPECT_EQ(uitest::probe(img, 10, 10), QColor(Qt::red)) << ratio;
        // The parts are 10 points high but the rect is 16, from y = 2 to 18. Red at row 17 shows
        // that the caps keep their width only and fill the full height.
        EXPECT_EQ(uitest::probe(img, 14, 17), QColor(Qt::red)) << ratio;
        EXPECT_EQ(uitest::probe(img, 15, 10), QColor(Qt::green)) << ratio;
        EXPECT_EQ(uitest::probe(img, 62, 10), QColor(Qt::green)) << ratio;
        EXPECT_EQ(uitest::probe(img, 63, 10), QColor(Qt::blue)) << ratio;
        EXPECT_EQ(uitest::probe(img, 69, 10), QColor(Qt::blue)) << ratio;
        EXPECT_EQ(uitest::probe(img, 70, 10).alpha(), 0) << ratio;
    }
}
