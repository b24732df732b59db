/*
 * Checks the photo frame effect and the renderer that builds a frame from eight piece images, four
 * corners and four side strips. Pieces come from a cache that the tests fill or from PNG files in
 * a directory. The renderer sizes them from the original picture, lays the corners over the
 * strips, and composites whatever falls inside the crop onto a float picture. Tests that draw with
 * made-up pieces install them before the first call, so an expected colour can be traced to one
 * piece. The effect adds the width slider and the choice of frame, and copies the picture while
 * the frame is empty.
 */
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <tuple>
#include <unistd.h>

#include "effects/frames/QBPhotoFrame.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/frames/QBPhotoFramesGroup.h"
#include "imaging/QBImage.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"

using umbrix::Bitmap8;

namespace {

using PixelFn = std::function<void(std::size_t x, std::size_t y, uint8_t* argb)>;

// The callback gets a pointer to the four bytes of one pixel in the order alpha, red, green, blue,
// and is expected to set all four.
QBPhotoFrame::Piece makePiece(std::size_t w, std::size_t h, const PixelFn& fn) {
    auto p = CreateARGBBitmapContextAlphaSkip(w, h, false);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) fn(x, y, p->pixel(x, y));
    return p;
}

QBPhotoFrame::Piece solid(std::size_t w, std::size_t h, uint8_t r, uint8_t g, uint8_t b) {
    return makePiece(w, h, [=](std::size_t, std::size_t, uint8_t* p) { p[0] = 255, p[1] = r, p[2] = g, p[3] = b; });
}

std::shared_ptr<QBImage> gradient(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            p[0] = 1.0f;
            // Red varies with both column and row, so a picture shifted or drawn from the wrong
            // row no longer matches. The row step of 1.0e-4 is finer than one 8-bit level, which
            // also exposes a detour through bytes.
            p[1] = float(x) / float(w) * 0.37f + float(y) * 1.0e-4f;
            p[2] = 0.5f;
            // A path that clamps or quantises the picture would lose this value, so finding it
            // intact in the output shows that the pixel was passed through as a float.
            p[3] = 1.7f;  // above 1 on purpose
        }
    return img;
}

// The row step comes from bytesPerRow, converted from bytes to floats, so the lookup does not
// depend on rows being packed.
const float* px(const QBImage& img, std::size_t x, std::size_t y) {
    return img.data() + y * (img.bytesPerRow() / sizeof(float)) + 4 * x;
}

// The sizes are compared first, so the byte comparison runs only on pictures of equal shape. It is
// exact, with no tolerance for rounding.
bool samePixels(const QBImage& a, const QBImage& b) {
    return a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           std::memcmp(a.data(), b.data(), a.imageHeight() * a.bytesPerRow()) == 0;
}

// Frame 1, gallery 4 of a renderer fed from the cache: corners 100 px wide
// (thickness 3 at f = 1 on a 200 x 100 original, 12 at f = 4), a top strip
// 30 x 12 whose column c has red 8c, other sides solid.
void installPieces(QBPhotoFrame& frame, bool withUL = true) {
    // Leaving out this one piece lets a test see how the renderer reacts to its absence while the
    // other seven are present.
    if (withUL) frame.setCachedImage("f1_g4_ul", solid(100, 100, 255, 255, 255));
    for (const char* c : {"ur", "dl", "dr"}) frame.setCachedImage(std::string("f1_g4_") + c, solid(100, 100, 255, 255, 255));
    // Each column has its own red value, from 0 to 232 in steps of 8, so one pixel of the drawn
    // strip tells which tile column landed there.
    frame.setCachedImage("f1_g4_u", makePiece(30, 12, [](std::size_t x, std::size_t, uint8_t* p) {
                             p[0] = 255, p[1] = uint8_t(8 * x), p[2] = 0, p[3] = 0;
                         }));
    frame.setCachedImage("f1_g4_d", solid(30, 12, 0, 200, 0));
    frame.setCachedImage("f1_g4_l", solid(12, 30, 0, 0, 200));
    frame.setCachedImage("f1_g4_r", solid(12, 30, 200, 200, 0));
}

// With a directory that does not exist, a piece can come only from the cache, and one that was not
// installed stays missing.
const std::filesystem::path kNowhere = "/nonexistent-frame-pieces";

}  // namespace

TEST(QBPhotoFramesEffect, ParametersAndSize) {
    QBPhotoFramesEffect e;
    const auto& ps = e.parameters();
    ASSERT_EQ(ps.size(), 2u);
    auto cell = e.frameParameter();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->cellClass().value_or(""), "QBFramesCellView");
    EXPECT_TRUE(e.frame()->isEmpty());
    EXPECT_EQ(ps[1]->identifier().value_or(""), "QBPhotoFramesEffect_FrameSize");
    EXPECT_EQ(ps[1]->maxValue(), 100.0f);
    EXPECT_FALSE(e.hasChangedValues());

    // The slider sets a factor that multiplies the frame's own scale: 0.55 at position 0 and 1.2
    // at position 100. A scale of 0 therefore gives 0 at any position, as the last of these checks
    // shows.
    EXPECT_EQ(QBPhotoFramesEffect::frameSize(0, 0.6f), 0.55f * 0.6f);
    EXPECT_EQ(QBPhotoFramesEffect::frameSize(0, 1.0f), 0.55f);
    EXPECT_NEAR(QBPhotoFramesEffect::frameSize(100, 1.0f), 1.2f, 1e-6f);
    EXPECT_EQ(QBPhotoFramesEffect::frameSize(50, 0.0f), 0.0f);
    EXPECT_EQ(QBPhotoFramesGroup().name(), "Photo Frames");
}

TEST(QBPhotoFramesEffect, EmptyFrameCopiesAndWidthCountsOnlyWithAFrame) {
    // Declared before the effect, so the undo manager and its context are destroyed after it.
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext ctx(&undo);
    QBPhotoFramesEffect e;
    auto in = gradient(40, 30);
    auto out = QBImage::createWithSize(40, 30);
    e.processImage(in, out, nullptr, nullptr);
    EXPECT_TRUE(samePixels(*in, *out));

    // Starting from true proves that the call writes false. The next call then has to turn it back
    // to true, so neither result can be a leftover.
    bool notify = true;
    e.parameterChanged(*e.widthParameter(), &notify);
    EXPECT_FALSE(notify);
    e.parameterChanged(*e.frameParameter(), &notify);
    EXPECT_TRUE(notify);
    // Moving the width counts as a changed value even with no frame chosen; only the notification
    // depends on the frame.
    e.widthParameter()->setValue(10);
    EXPECT_TRUE(e.hasChangedValues());

    e.setFrame(*QBPhotoFramesEffect::builtInFrame(1), false);
    EXPECT_FALSE(e.frame()->isEmpty());
    e.parameterChanged(*e.widthParameter(), &notify);
    EXPECT_TRUE(notify);
    EXPECT_TRUE(e.hasChangedValues());
}

TEST(QBPhotoFramesEffect, BundledFrameDrawsAtTheEdgesOnly) {
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext ctx(&undo);
    for (int number : {1, 6}) {
        QBPhotoFramesEffect e;
        e.setFrame(*QBPhotoFramesEffect::builtInFrame(number), false);
        e.widthParameter()->setValue(60);
        auto in = gradient(300, 200);
        auto out = QBImage::createWithSize(300, 200);
        e.processImage(in, out, nullptr, nullptr);
        // The outermost pixels carry the frame, the middle is the picture itself.
        int changed = 0;
        // Counts the columns of the top row whose red changed. The bar of 200 out of 300 leaves
        // room for frame pixels that are transparent or happen to match the picture.
        for (std::size_t x = 0; x < 300; ++x) changed += px(*out, x, 0)[1] != px(*in, x, 0)[1];
        EXPECT_GT(changed, 200) << "frame " << number << " (pieces in the build's resources?)";
        // 16 bytes are the four floats of one pixel, so the centre must match bit for bit, alpha
        // included.
        EXPECT_EQ(std::memcmp(px(*out, 150, 100), px(*in, 150, 100), 16), 0) << number;
        EXPECT_EQ(px(*out, 150, 100)[3], 1.7f);
    }
}

TEST(QBPhotoFrame, SimpleFrameDrawsTilesAndCornersOnly) {
    // The start of the tiling differs. A simple frame tiles the strip from the picture's edge, so
    // x = 15 shows tile column 15 and red 120. Otherwise tiling starts after the 12 px corner, so
    // x = 15 shows column 3 and red 24.
    struct Case {
        bool simple;
        int redAt15;  // top strip, 3 px past the 12 px corner
    } cases[] = {{true, 8 * 15}, {false, 8 * 3}};
    for (const Case& c : cases) {
        QBPhotoFrame frame(kNowhere);
        installPieces(frame);
        // The two integers are the gallery and then the frame number, the reverse of imageName,
        // which takes the frame first. Factor 4 gives the thickness of 12 that the coordinates
        // below rely on.
        auto overlay = frame.frameOverlay(200, 100, umbrix::Rect(0, 0, 200, 100), umbrix::Size{200, 100}, 4.0f, 4, 1,
                                          c.simple);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->pixel(15, 0)[1], c.redAt15) << c.simple;
        EXPECT_EQ(overlay->pixel(15, 0)[0], 255);
        // Corners 12 x 12 on top of the strips, middle untouched.
        for (auto [x, y] : {std::pair{5, 5}, {194, 5}, {5, 94}, {194, 94}})
            EXPECT_EQ(overlay->pixel(std::size_t(x), std::size_t(y))[1], 255) << x << "," << y;
        // The first pixel diagonally past the 12 px corner, and so past both strips as well; alpha
        // 0 means nothing was drawn there.
        EXPECT_EQ(overlay->pixel(12, 12)[0], 0);
        EXPECT_EQ(overlay->pixel(100, 50)[0], 0);
        // Bottom strip green, left blue, right yellow.
        EXPECT_EQ(overlay->pixel(100, 95)[2], 200);
        EXPECT_EQ(overlay->pixel(3, 50)[3], 200);
        EXPECT_EQ(overlay->pixel(196, 50)[1], 200);
    }
}

// The effect draws the frame a band of rows at a time straight into the
// picture; the result is the whole overlay composited, bit for bit: sizes
// the bands do not divide, frames with faded end pieces over the tiles, a crop.
TEST(QBPhotoFrame, BandsEqualTheWholeOverlay) {
    // The third crop covers x 20 to 117 of 140 and y 0 to 150 of 170, so of the original's four
    // outer edges only the top one lies on its border. The last case pairs a tiny picture with a
    // large factor.
    struct Case {
        std::size_t w, h;
        umbrix::Rect crop;
        umbrix::Size original;
        float f;
        bool simple;
    } cases[] = {{301, 207, umbrix::Rect(0, 0, 301, 207), umbrix::Size{301, 207}, 4.0f, false},
                 {301, 207, umbrix::Rect(0, 0, 301, 207), umbrix::Size{301, 207}, 2.5f, true},
                 {97, 150, umbrix::Rect(20, 0, 97, 150), umbrix::Size{140, 170}, 3.0f, false},
                 {17, 15, umbrix::Rect(0, 0, 17, 15), umbrix::Size{17, 15}, 9.0f, false}};
    for (const Case& c : cases) {
        QBPhotoFrame frame(kNowhere);
        installPieces(frame);
        auto in = gradient(c.w, c.h);
        auto banded = QBImage::createWithSize(c.w, c.h);
        ASSERT_TRUE(frame.processImage(*in, *banded, c.crop, c.original, c.f, 4, 1, c.simple));
        // The same arguments and the same cached pieces go to both paths, so a difference can come
        // only from drawing in bands.
        auto overlay = frame.frameOverlay(c.w, c.h, c.crop, c.original, c.f, 4, 1, c.simple);
        ASSERT_TRUE(overlay);
        auto whole = QBImage::createWithSize(c.w, c.h);
        QBPhotoFrame::compositeOverlay(*overlay, *in, *whole);
        EXPECT_TRUE(samePixels(*banded, *whole)) << c.w << "x" << c.h << " f " << c.f;
        // Guards the comparison above, which would also hold if both paths drew nothing at all.
        EXPECT_FALSE(samePixels(*banded, *in)) << c.w << "x" << c.h;
    }
}

TEST(QBPhotoFrame, MissingUpperLeftCornerMeansNoFrame) {
    QBPhotoFrame frame(kNowhere);
    installPieces(frame, /*withUL=*/false);
    auto in = gradient(200, 100);
    auto out = QBImage::createWithSize(200, 100);
    // A missing corner is not an error: the call still succeeds and must fill the output with the
    // plain picture.
    ASSERT_TRUE(frame.processImage(*in, *out, umbrix::Rect(0, 0, 200, 100), umbrix::Size{200, 100}, 4.0f, 4, 1, false));
    EXPECT_TRUE(samePixels(*in, *out));
}

TEST(QBPhotoFrame, CropShowsOnlyTheFramePartsOverIt) {
    QBPhotoFrame frame(kNowhere);
    installPieces(frame);
    // Original 1000 x 1000: thickness ceil(2000 x 50 / 5000) = 20.
    auto in = gradient(100, 100);
    auto out = QBImage::createWithSize(100, 100);
    // The crop starts 400 px inside the original and ends 500 px before its far edges, well clear
    // of the 20 px frame.
    ASSERT_TRUE(frame.processImage(*in, *out, umbrix::Rect(400, 400, 100, 100), umbrix::Size{1000, 1000}, 1.0f, 4,
                                   1, false));
    EXPECT_TRUE(samePixels(*in, *out));

    // A crop along the left edge (half scale): only the left strip shows, 10 px wide.
    auto half = gradient(50, 50);
    auto halfOut = QBImage::createWithSize(50, 50);
    // 100 px of the original map to 50 px of output, so the 20 px strip shrinks to 10. Column 2
    // then shows the opaque blue strip, 200 / 255, and column 11 is already picture.
    ASSERT_TRUE(frame.processImage(*half, *halfOut, umbrix::Rect(0, 400, 100, 100), umbrix::Size{1000, 1000}, 1.0f,
                                   4, 1, false));
    EXPECT_NEAR(px(*halfOut, 2, 25)[3], 200.0f / 255.0f, 1e-6f);
    EXPECT_EQ(std::memcmp(px(*halfOut, 11, 25), px(*half, 11, 25), 16), 0);
    // Row 2 is near the top of the output but at row 404 of the original, so no top strip may
    // appear: edges belong to the original and not to the crop.
    EXPECT_EQ(std::memcmp(px(*halfOut, 40, 2), px(*half, 40, 2), 16), 0);
}

TEST(QBPhotoFrame, SmallPicturesAndHugeFramesStaySound) {
    QBPhotoFrame frame(kNowhere);
    installPieces(frame);
    // Thickness far beyond the picture: end pieces have no room, nothing breaks.
    for (auto [w, h, f] : {std::tuple{6, 4, 40.0f}, {1, 1, 1000.0f}, {30, 20, 1e-6f}}) {
        auto in = gradient(std::size_t(w), std::size_t(h));
        auto out = QBImage::createWithSize(std::size_t(w), std::size_t(h));
        ASSERT_TRUE(frame.processImage(*in, *out, umbrix::Rect(0, 0, w, h), umbrix::Size{double(w), double(h)}, f, 4,
                                       1, false));
        EXPECT_EQ(px(*out, 0, 0)[0], 1.0f);
    }
    // A factor that is not a positive number draws no frame, but the call still reports success
    // and copies the picture.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f}) {
        auto in = gradient(20, 20);
        auto out = QBImage::createWithSize(20, 20);
        ASSERT_TRUE(frame.processImage(*in, *out, umbrix::Rect(0, 0, 20, 20), umbrix::Size{20, 20}, bad, 4, 1, false));
        EXPECT_TRUE(samePixels(*in, *out)) << bad;
    }
}

TEST(QBPhotoFrame, FadeOfEndPiecesUsesIntegerAlpha) {
    // A 4 x 4 piece: alpha 200 - 10 y, colour channels carry the column and row.
    auto piece = makePiece(4, 4, [](std::size_t x, std::size_t y, uint8_t* p) {
        p[0] = uint8_t(200 - 10 * y);
        p[1] = uint8_t(40 + 20 * x);
        p[2] = uint8_t(30 + 25 * y);
        p[3] = 100;
    });
    // Expected value of one faded pixel from the stored (A, c) and a'.
    auto faded = [](const uint8_t* s, unsigned aPrime, uint8_t* d) {
        const unsigned A = s[0];
        d[0] = uint8_t(aPrime * 255 / 256);
        for (int i = 1; i < 4; ++i) d[i] = uint8_t((A ? s[i] * 255u / A : s[i]) * aPrime / 256);
    };
    struct Case {
        // gw is the length of the fade and ss the length of the region cut from the piece, both
        // measured along the strip.
        int side, gw, ss;
    } cases[] = {{QBPhotoFrame::SideL, 2, 4}, {QBPhotoFrame::SideR, 2, 3}, {QBPhotoFrame::SideU, 3, 3},
                 {QBPhotoFrame::SideD, 2, 2}, {QBPhotoFrame::SideL, 3, 3}};
    for (const Case& c : cases) {
        auto r = QBPhotoFrame::makeGradientedImage(*piece, "", c.side, c.gw, c.ss);
        ASSERT_TRUE(r);
        // This relies on SideL and SideR being numbered below SideU and SideD.
        const bool horizontal = c.side <= QBPhotoFrame::SideR;
        ASSERT_EQ(r->width, horizontal ? std::size_t(c.ss) : 4u);
        ASSERT_EQ(r->height, horizontal ? 4u : std::size_t(c.ss));
        for (std::size_t y = 0; y < r->height; ++y)
            for (std::size_t x = 0; x < r->width; ++x) {
                // Piece pixel under this region pixel.
                const std::size_t sx = c.side == QBPhotoFrame::SideR ? x + 4 - std::size_t(c.ss) - 1 : x;
                // D takes the last ss rows, so with ss 2 its row 0 is piece row 2. The R formula
                // above needs ss of at most 3 on this 4 px piece, since 4 would start at column
                // -1.
                const std::size_t sy = c.side == QBPhotoFrame::SideD ? y + 4 - std::size_t(c.ss) : y;
                const uint8_t* s = piece->pixel(sx, sy);
                uint8_t expect[4] = {s[0], s[1], s[2], s[3]};
                // j is the position inside the fade, and pixels outside 0 to gw - 1 keep the
                // piece's bytes. L and U fade out over their last gw pixels; R and D fade in over
                // their first.
                long j = -1;
                bool fadeOut = false;
                const long W = long(r->width), H = long(r->height);
                switch (c.side) {
                    case QBPhotoFrame::SideL: j = long(x) - (W - c.gw), fadeOut = true; break;
                    case QBPhotoFrame::SideR: j = long(x); break;
                    case QBPhotoFrame::SideU: j = long(y) - (H - c.gw), fadeOut = true; break;
                    default: j = long(y); break;
                }
                if (j >= 0 && j < c.gw) {
                    // For U with gw 3, row 1 has j = 1 and g = 256 / 3 = 85. Its alpha 190 becomes
                    // 190 x 171 / 256 = 126, which is stored as 126 x 255 / 256 = 125.
                    const unsigned g = unsigned(256 * j / c.gw);
                    faded(s, fadeOut ? s[0] * (256 - g) / 256 : s[0] * g / 256, expect);
                }
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(r->pixel(x, y)[i], expect[i])
                        << "side " << c.side << " gw " << c.gw << " at " << x << "," << y << " channel " << i;
            }
    }
    // Spot values worked by hand: L, gw 2, column 3 row 0 (A 200, red 100): g = 128,
    // a' = 100, alpha 99, red 100 x 255 / 200 = 127 -> 127 x 100 / 256 = 49.
    auto l = QBPhotoFrame::makeGradientedImage(*piece, "", QBPhotoFrame::SideL, 2, 4);
    EXPECT_EQ(l->pixel(3, 0)[0], 99);
    EXPECT_EQ(l->pixel(3, 0)[1], 49);
    // The first fading column has g = 0 and keeps a' = 200, yet 200 x 255 / 256 stores 199:
    // entering the fade already costs one level.
    EXPECT_EQ(l->pixel(2, 0)[0], 199);
    // R starts one column early and leaves out the last: with ss 3 its columns are 0 ... 2.
    auto rr = QBPhotoFrame::makeGradientedImage(*piece, "", QBPhotoFrame::SideR, 1, 3);
    // Past the single fading column the piece shows unchanged: column 2 has red 40 + 20 x 2 = 80.
    EXPECT_EQ(rr->pixel(2, 0)[1], 80);
    EXPECT_EQ(rr->pixel(0, 0)[0], 0);  // first faded column: g = 0
    // A region of zero length gives no image.
    EXPECT_FALSE(QBPhotoFrame::makeGradientedImage(*piece, "", QBPhotoFrame::SideL, 1, 0));
}

TEST(QBPhotoFrame, PiecesLoadFromPngOnceAndPremultiplied) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("umbrix-frames-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "f2_g4_ul.png";
    {
        // The first pixel is half transparent with unmultiplied red, so premultiplying it shows.
        // The second is opaque, so its colours must come through unchanged.
        uint8_t rgba[2 * 1 * 4] = {255, 0, 0, 128, 10, 20, 30, 255};
        auto out = OIIO::ImageOutput::create(file.string());
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(2, 1, 4, OIIO::TypeDesc::UINT8);
        ASSERT_TRUE(out->open(file.string(), spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, rgba));
        // Closing finishes the file before the frame reads it.
        out->close();
    }
    QBPhotoFrame frame(dir);
    EXPECT_EQ(QBPhotoFrame::imageName(2, 4, "ul"), "f2_g4_ul");
    auto p = frame.loadImage("f2_g4_ul");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 2u);
    EXPECT_EQ(p->pixel(0, 0)[0], 128);
    EXPECT_EQ(p->pixel(0, 0)[1], 128);  // 255 x 128 / 255
    // Blue moves from the last colour byte but one in the file to index 3, since pieces keep alpha
    // first.
    EXPECT_EQ(p->pixel(1, 0)[3], 30);
    // With the file gone, the next load can succeed only from the cache, and it must return the
    // very same object.
    std::filesystem::remove(file);
    EXPECT_EQ(frame.loadImage("f2_g4_ul"), p);  // cached
    EXPECT_FALSE(frame.loadImage("f2_g4_u"));
    std::filesystem::remove_all(dir);
}
