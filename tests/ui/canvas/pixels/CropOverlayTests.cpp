/*
 * Paints the crop overlay onto a plain picture and compares single pixels with the colours
 * expected there. drawn() makes the image, at() reads it in y-up points, and over() works out what
 * a translucent colour gives on the picture. The tests cover handles, frame lines and dimming at
 * two pixel ratios, then the guides with their shades. Sample points lie at half points, so they
 * fall inside a pixel and not on its border.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "ui/canvas/QBCropOverlay.h"

using umbrix::Rect;

namespace {

const QColor kPicture(40, 90, 160);

// The overlay over a plain picture of w x h points at `ratio` device pixels a point.
QImage drawn(int w, int h, double ratio, const Rect& crop, int activeSide, int guidesType) {
    // The image is made in device pixels, then given its ratio, so the painter goes on working in
    // points.
    QImage image(int(w * ratio), int(h * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(kPicture);
    QPainter p(&image);
    QBCropOverlay::drawGrid(p, h, Rect(0, 0, w, h), crop, activeSide, guidesType);
    p.end();
    return image;
}

// The colour at a y-up point (x, y) of a canvas `h` points high.
QColor at(const QImage& image, double h, double x, double y) {
    // Turns the y-up point into an image row counted from the top. With h 400, y 320.5 is 79.5
    // points down: row 79 at ratio 1, row 159 at ratio 2.
    const double r = image.devicePixelRatio();
    return image.pixelColor(int(std::floor(x * r)), int(std::floor((h - y) * r)));
}

// c over the picture with alpha a.
QColor over(const QColor& c, double a) {
    // Plain source-over blending. Black at 0.75 over the picture's green of 90 leaves 90 * 0.25 =
    // 22.5, rounded to 23.
    auto mix = [a](int top, int below) { return int(std::lround(top * a + below * (1 - a))); };
    return QColor(mix(c.red(), kPicture.red()), mix(c.green(), kPicture.green()), mix(c.blue(), kPicture.blue()));
}

// Compares channel by channel; the default tolerance of 2 absorbs rounding in the blending.
// Callers pass 0 where the picture must be untouched.
void expectColour(const QColor& got, const QColor& want, const char* what, int tolerance = 2) {
    EXPECT_NEAR(got.red(), want.red(), tolerance) << what;
    EXPECT_NEAR(got.green(), want.green(), tolerance) << what;
    EXPECT_NEAR(got.blue(), want.blue(), tolerance) << what;
}

}  // namespace

// Frame (100, 80)-(500, 320) on a 600 x 400 canvas: handles grown to
// L 99, D 79, R 502, U 322; the middles are (300, 200).
TEST(CropOverlay, HandlesFrameAndDimming) {
    const double H = 400;
    const Rect crop(100, 80, 400, 240);
    struct Handle {
        int flags;
        double x, y;  // a point inside the handle
    };
    // The flags add up from the sides: 2 top, 4 right, 8 bottom, 16 left. A corner is the sum of
    // its two, so 24 is bottom left and 6 is top right.
    const Handle handles[] = {
        {24, 97.5, 83.5},  {18, 97.5, 318.5},  {12, 503.5, 83.5}, {6, 503.5, 318.5},
        {16, 97.5, 200.5}, {4, 503.5, 200.5}, {8, 300.5, 77.5},  {2, 300.5, 323.5},
    };
    const QColor idleFrame = QBCropOverlay::kIdleFrame;
    for (double ratio : {1.0, 2.0}) {
        // 32 matches none of the handles, so they all stay idle, yet being non-zero it still turns
        // the frame white.
        for (int active : {0, 6, 16, 32}) {
            SCOPED_TRACE(::testing::Message() << "ratio " << ratio << ", active side " << active);
            const QImage image = drawn(600, 400, ratio, crop, active, 0);
            for (const Handle& h : handles)
                expectColour(at(image, H, h.x, h.y),
                             h.flags == active ? QBCropOverlay::kActiveHandle : QBCropOverlay::kIdleHandle, "handle");
            const QColor frame = active ? QColor(Qt::white) : idleFrame;
            // The frame line takes the point that starts at the crop's coordinate: 320 to 321 at
            // the top, just outside the crop, but 80 to 81 at the bottom, just inside. The black
            // line lies next to it on the inner side.
            expectColour(at(image, H, 150.5, 320.5), frame, "top edge");
            expectColour(at(image, H, 150.5, 319.5), Qt::black, "inner top line");
            expectColour(at(image, H, 150.5, 80.5), frame, "bottom edge");
            expectColour(at(image, H, 150.5, 81.5), Qt::black, "inner bottom line");
            expectColour(at(image, H, 100.5, 150.5), frame, "left edge");
            expectColour(at(image, H, 101.5, 150.5), Qt::black, "inner left line");
            expectColour(at(image, H, 500.5, 150.5), frame, "right edge");
            expectColour(at(image, H, 499.5, 150.5), Qt::black, "inner right line");
            // Outside: the picture at a quarter; inside: untouched.
            expectColour(at(image, H, 50.5, 50.5), over(Qt::black, 0.75), "outside");
            expectColour(at(image, H, 550.5, 380.5), over(Qt::black, 0.75), "outside, top right");
            expectColour(at(image, H, 150.5, 150.5), kPicture, "inside", 0);
            expectColour(at(image, H, 480.5, 300.5), kPicture, "inside, top right", 0);
        }
    }
}

TEST(CropOverlay, GuidesAndTheirShades) {
    const double H = 400;
    const Rect crop(100, 80, 400, 240);
    const QColor guide = over(Qt::white, 0.75), shade = over(Qt::black, 0.55);
    struct Case {
        int type;
        double first, second;  // the vertical guides' x
    };
    // Type 1: 100 + 0.375 * 400 = 250 and 350; thirds: 233.33 and 366.67.
    const Case cases[] = {{1, 250, 350}, {0, 100 + 400.0 / 3, 100 + 800.0 / 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QImage image = drawn(600, 400, 1.0, crop, 6, c.type);
        // Guides land on whole pixels. For 233.33 the samples hit 233 for the guide, 232 and 234
        // for the shades, and 235 for the bare picture; for 366.67 the guide is at 367.
        for (double g : {c.first, c.second}) {
            const double y = 200.5;  // clear of the horizontal guides
            expectColour(at(image, H, g + 0.5, y), guide, "guide");
            expectColour(at(image, H, g - 0.5, y), shade, "shade left");
            expectColour(at(image, H, g + 1.5, y), shade, "shade right");
            expectColour(at(image, H, g + 2.5, y), kPicture, "beyond the shade", 0);
        }
        // The lower horizontal guide: 80 + 0.375 * 240 = 170 for type 1, and 80 + 80 = 160 for
        // thirds.
        const double gy = 80 + (c.type == 1 ? 0.375 : 1.0 / 3.0) * 240;
        expectColour(at(image, H, 150.5, gy + 0.5), guide, "horizontal guide");
        expectColour(at(image, H, 150.5, gy + 1.5), shade, "its shade");
    }
}
