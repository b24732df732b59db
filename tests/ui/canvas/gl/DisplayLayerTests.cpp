// The display layer drawn by OpenGL (Mesa under Xvfb) and read back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QTemporaryDir>
#include <QtGui/qguiapplication_platform.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include <xcb/xcb.h>

#include "imaging/QBImage.h"
#include "ui/canvas/DisplayLut.h"
#include "ui/canvas/PreviewBytes.h"
#include "ui/canvas/QBDisplayProfile.h"
#include "ui/canvas/QBDisplayView.h"
#include "ui/support/UiTestSupport.h"

using umbrix::DisplayLut;

namespace {

// Puts small pictures in a view, reads the framebuffer back and compares it with the layer's own
// bytes, a lookup computed on the processor, or plain byte values. Each case first sets or clears
// the profile variable through ScopedEnv, then builds a view, so the variable is in place for the
// view's whole life. Grabbing a frame makes the view paint, and the layer's counters then tell how
// much converting, uploading and lookup building that took. The environment, the replaced shader
// and the root window property outlive a view, so the tests that change them also undo them.
constexpr int kW = 256, kH = 16;

// Rows 0-3 a grey ramp, 4-7 red, 8-11 green, 12-15 blue; the top-left pixel
// pure red, to catch a swapped lane order or an upside-down quad.
std::shared_ptr<QBImage> chart() {
    // Column x holds x / 255, so it should come out as byte x: column 200 of the ramp reads 200.
    // Later tests rely on this for their expected values.
    auto image = QBImage::createWithSize(kW, kH);
    float* p = image->data();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x, p += 4) {
            const float v = x / 255.0f;
            p[0] = 1.0f;
            p[1] = (y < 4 || y / 4 == 1) ? v : 0.0f;
            p[2] = (y < 4 || y / 4 == 2) ? v : 0.0f;
            p[3] = (y < 4 || y / 4 == 3) ? v : 0.0f;
        }
    // The loop has moved p past the last pixel, so it goes back to the start. Pixel (0, 0) would
    // otherwise be black, as v is 0 in column 0.
    p = image->data();
    p[1] = 1.0f, p[2] = 0.0f, p[3] = 0.0f;
    return image;
}

// Bytes of pixel (x, y) of the chart as the layer holds them: R, G, B.
std::array<int, 3> chartBytes(const umbrix::PreviewBytes& bytes, int x, int y) {
    // Rows are packed without padding, kW * 4 bytes each. Lane 0 is skipped because the colour
    // starts at lane 1, as in the float picture.
    const std::uint8_t* px = bytes.data() + (static_cast<std::size_t>(y) * kW + x) * 4;
    return {px[1], px[2], px[3]};
}

// Sets an environment variable for one scope. The destructor unsets it and does not bring back an
// earlier value. Only the name's pointer is kept, so the name must outlive the object; the tests
// pass literals.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
        // A null array means "unset", while QByteArray("") is not null and would set the variable
        // to an empty value.
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~ScopedEnv() { qunsetenv(name_); }

private:
    const char* name_;
};

// A visible view of fixed size whose OpenGL context has had time to become valid, which reading
// the framebuffer depends on. The contents scale is pinned to 1 so that expected pixel counts
// start from one device pixel per picture pixel.
struct ShownView {
    std::unique_ptr<QBDisplayView> view;
    explicit ShownView(QSize size) : view(std::make_unique<QBDisplayView>()) {
        view->setFixedSize(size);
        view->setContentsScale(1.0);
        view->show();
        uitest::waitUntil([&] { return view->isVisible() && view->context() && view->context()->isValid(); });
    }
};

// A white picture of w x h.
std::shared_ptr<QBImage> white(int w, int h) {
    auto image = QBImage::createWithSize(w, h);
    std::fill(image->data(), image->data() + static_cast<std::size_t>(w) * h * 4, 1.0f);
    return image;
}

// Where the framebuffer is not the clear colour: the drawn area.
QRect drawnArea(const QImage& frame) {
    // Starts as a null rectangle, which leaves the other operand unchanged when united, so a
    // wholly black frame gives QRect(). qGray rounds down, so a very dark colour such as (2, 0, 0)
    // counts as not drawn; use this with bright pictures.
    QRect area;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) > 0) area |= QRect(x, y, 1, 1);
    return area;
}

// Null when the application does not run on X11. The connection belongs to Qt and must not be
// closed here.
xcb_connection_t* x11() {
    auto* app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return app ? app->connection() : nullptr;
}

// The root window of the connection's first screen, hence the check for screen index 0 in the test
// that uses it.
xcb_window_t root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The 0 asks the server to create the atom if it does not exist yet. The reply is allocated by xcb
// and freed here; a failed request gives no reply and yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

}  // namespace

TEST(DisplayLayer, WithoutAMonitorProfileThePictureIsExact) {
    ScopedEnv env("UMBRIX_DISPLAY_PROFILE", QByteArray());
    ShownView shown(QSize(kW, kH));
    shown.view->setImage(chart());
    const QImage frame = shown.view->grabFramebuffer();
    ASSERT_EQ(frame.size(), QSize(kW, kH));
    EXPECT_FALSE(shown.view->layer().drewThroughLookup());
    // The expected values are the bytes the layer holds, so the loop tests drawing alone. The
    // marker check at the end compares with a fixed colour and so covers the conversion too.
    const auto& bytes = shown.view->layer().textureBuffer();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QRgb px = frame.pixel(x, y);
            const auto want = chartBytes(bytes, x, y);
            ASSERT_EQ(qRed(px), want[0]) << x << "," << y;
            ASSERT_EQ(qGreen(px), want[1]) << x << "," << y;
            ASSERT_EQ(qBlue(px), want[2]) << x << "," << y;
            ASSERT_EQ(qAlpha(px), 255);
        }
    EXPECT_EQ(frame.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(DisplayLayer, WideGamutMonitorMatchesTheProcessorReference) {
    ScopedEnv env("UMBRIX_DISPLAY_PROFILE", "wide");
    ShownView shown(QSize(kW, kH));
    shown.view->setImage(chart());
    const QImage frame = shown.view->grabFramebuffer();
    EXPECT_TRUE(shown.view->layer().drewThroughLookup());
    EXPECT_EQ(shown.view->layer().lookupBuilds(), 1);

    const DisplayLut lut = DisplayLut::build(DisplayLut::wideGamutProfile());
    const auto& bytes = shown.view->layer().textureBuffer();
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto in = chartBytes(bytes, x, y);
            // The lookup takes inputs from 0 to 1 and gives results on the byte scale, which are
            // rounded before the comparison. The largest error over all pixels and channels is
            // kept, and one level is allowed for the graphics side's own rounding.
            const auto want = lut.sample(in[0] / 255.f, in[1] / 255.f, in[2] / 255.f);
            const QRgb px = frame.pixel(x, y);
            const int got[3] = {qRed(px), qGreen(px), qBlue(px)};
            for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(got[ch] - int(std::lround(want[ch]))));
        }
    EXPECT_LE(worst, 1);
    // The red marker stays red and stays at the top left.
    const QRgb marker = frame.pixel(0, 0);
    // The profile changes the marker's exact value, so only its redness is tested: bright, and
    // well ahead of green and blue.
    EXPECT_GT(qRed(marker), 150);
    EXPECT_GT(qRed(marker) - qGreen(marker), 80);
    EXPECT_GT(qRed(marker) - qBlue(marker), 80);
    // The pixel under the marker is column 0 of the grey ramp and so black; red here would mean
    // the marker was smeared or misplaced.
    const QRgb below = frame.pixel(0, 1);
    EXPECT_LT(qRed(below), 5);

    // The lookup pass runs once per picture: later frames copy its result.
    EXPECT_EQ(shown.view->grabFramebuffer(), frame);
    EXPECT_EQ(shown.view->layer().lookupPasses(), 1);
    // A new picture with equal pixels needs another pass but not another lookup, since the profile
    // is unchanged.
    shown.view->setImage(chart());
    EXPECT_EQ(shown.view->grabFramebuffer(), frame);
    EXPECT_EQ(shown.view->layer().lookupPasses(), 2);
    EXPECT_EQ(shown.view->layer().lookupBuilds(), 1);
}

TEST(DisplayLayer, DoubledContentsScaleDrawsTwiceThePixels) {
    ScopedEnv env("UMBRIX_DISPLAY_PROFILE", QByteArray());
    ShownView shown(QSize(600, 100));
    shown.view->setImage(white(kW, kH));
    // The picture sits at the bottom left while image rows count from the top, so its first row is
    // 100 - 16 = 84.
    EXPECT_EQ(drawnArea(shown.view->grabFramebuffer()), QRect(0, 100 - kH, kW, kH));

    // The contents scale doubles after the picture was set: pixel for pixel
    // from the bottom left, twice as many device pixels.
    shown.view->setContentsScale(2.0);
    // The scale recorded for the picture stays at 1, which is why the doubled view scale enlarges
    // it: 512 x 32 pixels, starting at row 100 - 32 = 68.
    EXPECT_DOUBLE_EQ(shown.view->layer().imageContentScale(), 1.0);
    EXPECT_EQ(drawnArea(shown.view->grabFramebuffer()), QRect(0, 100 - 2 * kH, 2 * kW, 2 * kH));

    // Filling ignores the picture's proportions: 256 x 16 is stretched over the full 600 x 100.
    shown.view->layer().setScaleToFill(true);
    EXPECT_EQ(drawnArea(shown.view->grabFramebuffer()), QRect(0, 0, 600, 100));
}

TEST(DisplayLayer, SameImageAgainConvertsNothing) {
    ScopedEnv env("UMBRIX_DISPLAY_PROFILE", QByteArray());
    ShownView shown(QSize(kW, kH));
    auto image = chart();
    shown.view->setImage(image);
    shown.view->setImage(image);
    EXPECT_EQ(shown.view->layer().conversions(), 1);
    // A different object with the same pixels is converted again, but the size is unchanged, so
    // the byte buffer is reused and its allocation count stays at 1.
    shown.view->setImage(chart());
    EXPECT_EQ(shown.view->layer().conversions(), 2);
    EXPECT_EQ(shown.view->layer().textureBuffer().allocations(), 1);
    shown.view->setImage(white(kW, kH));
    EXPECT_EQ(drawnArea(shown.view->grabFramebuffer()), QRect(0, 0, kW, kH));
    // A null picture leaves nothing drawn, not the previous picture.
    shown.view->setImage(nullptr);
    EXPECT_EQ(drawnArea(shown.view->grabFramebuffer()), QRect());
}

TEST(DisplayLayer, APictureChangedInPartShowsWhatTheWholeUploadShows) {
    // Plain and through the lookup; a first change, then a second before the
    // frame (both parts go up together).
    for (const char* profile : {"", "wide"}) {
        SCOPED_TRACE(profile[0] ? profile : "plain");
        ScopedEnv env("UMBRIX_DISPLAY_PROFILE", profile[0] ? QByteArray(profile) : QByteArray());
        constexpr int w = 300, h = 40;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-0.05f, 1.05f);
        // Returns a copy of the picture with random colours inside r, leaving the source and lane
        // 0 as they were. The values run slightly past 0 and 1 to exercise out-of-range input. An
        // empty QRect() has bottom -1, so the loops do not run and the result is a plain copy.
        // Pixels are addressed with row width w, so a non-empty r needs a picture of that width.
        const auto noise = [&](const QBImage& from, const QRect& r) {
            auto image = from.copy();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    for (int k = 1; k < 4; ++k) image->data()[(std::size_t(y) * w + x) * 4 + k] = d(rng);
            return image;
        };
        const auto first = noise(*white(w, h), QRect(0, 0, w, h));
        // Two areas that do not touch; b reaches the last row, 30 + 10 - 1 = 39.
        const QRect a(210, 5, 37, 21), b(3, 30, 12, 10);
        const auto second = noise(*first, a);
        const auto third = noise(*second, b);

        ShownView part(QSize(w, h)), whole(QSize(w, h));
        part.view->setImage(first);
        // The first picture must be drawn before the partial changes, so that there is a complete
        // texture for them to update.
        part.view->grabFramebuffer();
        // Each rectangle must cover every pixel that differs from the picture set just before:
        // second differs from first only in a, third from second only in b.
        part.view->layer().setImage(second, a);
        part.view->layer().setImage(third, b);
        const QImage shownInPart = part.view->grabFramebuffer();
        EXPECT_EQ(part.view->layer().partialConversions(), 2);
        EXPECT_EQ(part.view->layer().conversions(), 1);
        // One upload covers both parts: columns 3 to 246 and rows 5 to 39, a rectangle of 244 x 35
        // at (3, 5).
        EXPECT_EQ(part.view->layer().lastUploadRect(), a.united(b));
        whole.view->setImage(third);
        const QImage shownWhole = whole.view->grabFramebuffer();
        EXPECT_EQ(whole.view->layer().lastUploadRect(), QRect(0, 0, w, h));
        EXPECT_EQ(part.view->layer().drewThroughLookup(), profile[0] != 0);
        const auto& pb = part.view->layer().textureBuffer();
        const auto& wb = whole.view->layer().textureBuffer();
        ASSERT_EQ(pb.width(), wb.width());
        EXPECT_EQ(std::memcmp(pb.data(), wb.data(), std::size_t(w) * h * 4), 0);
        ASSERT_EQ(shownInPart.size(), shownWhole.size());
        EXPECT_EQ(shownInPart, shownWhole);

        // Another size, or no picture before: the whole picture again.
        part.view->layer().setImage(noise(*white(w - 1, h), QRect()), QRect(0, 0, 4, 4));
        // The small rectangle passed along is ignored because the width changed, so the
        // whole-picture count rises from 1 to 2.
        EXPECT_EQ(part.view->layer().conversions(), 2);
    }
}

TEST(DisplayLayer, RootWindowProfileRebuildsTheLookupOnce) {
    ScopedEnv env("UMBRIX_DISPLAY_PROFILE", QByteArray());
    xcb_connection_t* c = x11();
    if (!c) GTEST_SKIP() << "not on X11";
    ShownView shown(QSize(kW, kH));
    ASSERT_EQ(shown.view->displayProfile().screenIndex(), 0);
    shown.view->setImage(chart());
    const QImage before = shown.view->grabFramebuffer();
    // Settling on "no profile" already counts as one build, although the frame does not go through
    // the lookup.
    ASSERT_EQ(shown.view->layer().lookupBuilds(), 1);
    EXPECT_FALSE(shown.view->layer().drewThroughLookup());

    int changes = 0;
    QObject::connect(&shown.view->displayProfile(), &QBDisplayProfile::screenProfileChanged, [&] { ++changes; });
    const xcb_atom_t icc = atom(c, "_ICC_PROFILE");
    const std::vector<std::uint8_t> wide = DisplayLut::wideGamutProfile();
    // Format 8 makes the length a count of bytes. The property lives on the X server, so it stays
    // until deleted.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root(c), icc, XCB_ATOM_CARDINAL, 8,
                        static_cast<std::uint32_t>(wide.size()), wide.data());
    // xcb buffers requests; without the flush the server might not see the change while the test
    // waits for it.
    xcb_flush(c);
    EXPECT_TRUE(uitest::waitUntil([&] { return changes > 0; }));
    // Gives a second, unwanted notification time to arrive before the count is compared with 1.
    uitest::settle();
    const QImage after = shown.view->grabFramebuffer();
    // Another frame with the same profile, so that the build count of 2 also shows that drawing
    // does not rebuild the lookup.
    shown.view->grabFramebuffer();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shown.view->layer().lookupBuilds(), 2);
    EXPECT_TRUE(shown.view->layer().drewThroughLookup());
    EXPECT_EQ(shown.view->displayProfile().source(), QStringLiteral("_ICC_PROFILE"));
    EXPECT_NE(before.pixel(0, 0), after.pixel(0, 0));

    // Taking the profile away goes back to the exact picture.
    xcb_delete_property(c, root(c), icc);
    xcb_flush(c);
    EXPECT_TRUE(uitest::waitUntil([&] { return changes > 1; }));
    EXPECT_EQ(shown.view->grabFramebuffer().pixel(0, 0), before.pixel(0, 0));
    EXPECT_EQ(shown.view->layer().lookupBuilds(), 3);
}

TEST(DisplayLayer, ABrokenShaderIsLoggedAndThePictureDrawnUnmanaged) {
    ScopedEnv env("UMBRIX_DISPLAY_PROFILE", "wide");
    // The replacement is static and reaches views made afterwards. The undeclared name nope makes
    // compiling fail.
    QBImageDisplayLayer::setLookupFragmentShaderForTesting("#version 120\nvoid main() { gl_FragColor = nope; }\n");
    uitest::WarningCatcher warnings;
    {
        ShownView shown(QSize(kW, kH));
        shown.view->setImage(chart());
        const QImage frame = shown.view->grabFramebuffer();
        // A second frame must not log the failure again; the message counts below depend on it.
        shown.view->grabFramebuffer();
        EXPECT_FALSE(shown.view->layer().drewThroughLookup());
        EXPECT_EQ(frame.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(frame.pixel(200, 2), qRgb(200, 200, 200));
    }
    QBImageDisplayLayer::setLookupFragmentShaderForTesting(nullptr);
    EXPECT_EQ(warnings.count(QStringLiteral("Shader compile log: \n")), 1);
    EXPECT_EQ(warnings.messages().filter(QStringLiteral("Shader")).size(), 1);
}

// Monitor profile files that cannot be used: the picture is drawn as it is,
// with exactly one warning.
TEST(DisplayLayer, UnusableProfileFilesGiveOneWarningAndTheExactPicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::uint8_t> wide = DisplayLut::wideGamutProfile();
    // A fixed seed gives the same random bytes on every run.
    std::vector<std::uint8_t> random(3000);
    std::mt19937 rng(5);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray("")},
        {"truncated", QByteArray(reinterpret_cast<const char*>(wide.data()), 300)},
        {"random", QByteArray(reinterpret_cast<const char*>(random.data()), int(random.size()))},
        {"20 MiB", QByteArray(20 << 20, '\x01')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".icc"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closing writes out the buffered bytes before the view is made and the file is read.
        f.close();
        ScopedEnv env("UMBRIX_DISPLAY_PROFILE", QFile::encodeName(path));
        uitest::WarningCatcher warnings;
        ShownView shown(QSize(kW, kH));
        shown.view->setImage(chart());
        const QImage frame = shown.view->grabFramebuffer();
        shown.view->grabFramebuffer();
        EXPECT_FALSE(shown.view->layer().drewThroughLookup());
        EXPECT_EQ(frame.pixel(100, 0), qRgb(100, 100, 100));
        // Counts every caught message, whatever its text, over two frames, so a warning repeated
        // per frame fails too.
        EXPECT_EQ(warnings.messages().size(), 1) << warnings.messages().join(QStringLiteral(" | ")).toStdString();
    }
}

namespace {

// Draws one grey tile over the whole view instead of a picture.
class GreyTileView : public QBDisplayView {
public:
    // Fill these in before the view is shown: the tile is made from them at the first paint, and
    // later changes have no effect while that tile exists.
    std::vector<std::uint8_t> bytes;
    int width = 0, height = 0;

protected:
    void paintGL() override {
        // Made here rather than in a constructor because a texture needs a current OpenGL context,
        // which paintGL has.
        if (!tile) tile = QBImageDisplayLayer::makeGreyTileTexture(bytes.data(), width, height);
        // The public fields width and height hide the QWidget methods of the same name, hence the
        // qualified calls.
        layer().drawGreyTile(*tile, QRect(0, 0, this->QWidget::width(), this->QWidget::height()), false);
    }
    void hideEvent(QHideEvent* e) override {
        // The texture must be released with its context current, so this happens on hiding, while
        // the context still exists.
        makeCurrent();
        tile.reset();
        doneCurrent();
        QBDisplayView::hideEvent(e);
    }

private:
    std::unique_ptr<QOpenGLTexture> tile;
};

}  // namespace

// A one-byte tile shows each level through the lookup's grey axis: exact
// without a monitor profile, the ramp of the wide-gamut lookup with one.
TEST(DisplayLayer, GreyTilesGoThroughTheGreyAxis) {
    for (const char* profile : {"", "wide"}) {
        SCOPED_TRACE(profile);
        ScopedEnv env("UMBRIX_DISPLAY_PROFILE", *profile ? QByteArray(profile) : QByteArray());
        // The ramp has four entries per level, with red, green and blue first, so level x starts
        // at x * 4. An empty profile gives the ramp for the unmanaged case.
        const auto ramp = DisplayLut::build(*profile ? DisplayLut::wideGamutProfile() : std::vector<std::uint8_t>{})
                              .greyRamp();
        GreyTileView view;
        view.width = 256;
        view.height = 2;
        for (int x = 0; x < 256; ++x) view.bytes.push_back(std::uint8_t(x));
        // The second row runs backwards, so level x sits at column x above and 255 - x below:
        // level 10 is at (10, 0) and (245, 1). Swapped or repeated rows would show up.
        for (int x = 0; x < 256; ++x) view.bytes.push_back(std::uint8_t(255 - x));
        view.setFixedSize(256, 2);
        view.show();
        ASSERT_TRUE(uitest::waitUntil([&] { return view.context() && view.context()->isValid(); }));
        const QImage frame = view.grabFramebuffer();
        int worst = 0;
        for (int x = 0; x < 256; ++x) {
            const QRgb top = frame.pixel(x, 0), bottom = frame.pixel(255 - x, 1);
            for (QRgb px : {top, bottom}) {
                worst = std::max({worst, std::abs(qRed(px) - ramp[x * 4]), std::abs(qGreen(px) - ramp[x * 4 + 1]),
                                  std::abs(qBlue(px) - ramp[x * 4 + 2])});
            }
        }
        EXPECT_LE(worst, *profile ? 1 : 0);
        // Hiding explicitly runs the override that frees the tile; by the time the base class
        // destructor runs, that override is no longer reached.
        view.hide();
    }
}
