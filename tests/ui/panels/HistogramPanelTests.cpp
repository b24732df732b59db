// The histogram panel: the view's buffers and clicks, the panel's
// notifications, switches and enabling, and a real render whose histogram
// moves as the exposure rises.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "LayerOnChart.h"
#include "document/QBNotificationNames.h"
#include "effects/tone/QBExposureEffect.h"
#include "imaging/QBImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/common/QBButton.h"
#include "ui/panels/app/QBAppContext.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/panels/histogram/QBHistogramView.h"
#include "ui/panels/histogram/QBHistogramViewController.h"
#include "ui/panels/histogram/QBNumbersBarCell.h"
#include "ui/panels/histogram/QBNumbersBarView.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Every pixel takes four floats: the first is held at 1 and the other three share v. All of them
// fall on one brightness, so the histogram is a single spike whose column can be worked out from
// v.
std::shared_ptr<QBImage> flatImage(int w, int h, float v) {
    auto image = QBImage::createWithSize(w, h);
    float* d = image->data();
    for (int i = 0; i < w * h; ++i) {
        d[4 * i] = 1;
        d[4 * i + 1] = d[4 * i + 2] = d[4 * i + 3] = v;
    }
    return image;
}

// The columns of a bitmap with any drawn pixel.
std::vector<int> litColumns(const QImage& image) {
    // Leaving a column at its first drawn pixel lists it once, and the outer loop runs left to
    // right. The result is sorted and free of repeats, so tests can compare it with a literal
    // list.
    std::vector<int> cols;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y).alpha()) {
                cols.push_back(x);
                break;
            }
    return cols;
}

// The mean column of the drawn pixels, as a fraction of the width.
double massCentre(const QImage& image) {
    // Each drawn pixel counts once whatever its colour, so a tall column weighs more than a short
    // one. A lone column 128 in a bitmap 256 wide gives 0.5. With nothing drawn the answer is -1,
    // below every real result.
    double sum = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha()) {
                sum += x;
                n += 1;
            }
    return n ? sum / n / image.width() : -1;
}

// The panel shown in a window, acting on a layer stack of the chart.
struct Panel {
    // Members are destroyed in reverse order: the view controller first, then the window that
    // holds its view, and the layer stack last.
    LayerOnChart stack;
    QWidget window;
    QBHistogramViewController controller;

    Panel() {
        // The members exist before this body runs, so the view controller is built first and the
        // current layer controller is set afterwards.
        QBAppContext::setCurrentLayerController(stack.controller);
        window.resize(QBHistogramViewController::kWidth, QBHistogramViewController::kHeight);
        window.move(40, 40);
        // The view joins the window before the window is shown, so that it becomes visible
        // together with it.
        controller.view()->setParent(&window);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Runs before the members are destroyed, so the app context lets go of the layer controller
    // while the stack still exists.
    ~Panel() { QBAppContext::setCurrentLayerController(nullptr); }
    QBHistogramView* view() { return controller.histogramView(); }
    // Imitates the report of a finished render, with the stack's controller as sender. A null
    // argument leaves its key out altogether, which lets a test send an incomplete report.
    void postImages(std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> thumbnail) {
        umbrix::UserInfo info;
        if (image) info.setObject(QBLayerControllerImageKey, image);
        if (thumbnail) info.setObject(QBLayerControllerThumbnailKey, thumbnail);
        umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerDidGenerateImagesNotification,
                                                         stack.controller.get(), info);
    }
};

}  // namespace

TEST(QBHistogramView, BuffersFollowRatioSizeAndImage) {
    QBHistogramView view;
    view.resize(256, 100);
    EXPECT_TRUE(view.histogramImage(1).isNull()) << "no image, nothing drawn";
    view.setImage(flatImage(40, 40, 0.5f));

    const QImage one = view.histogramImage(1);
    EXPECT_EQ(view.binCount(), 256);
    EXPECT_EQ(one.size(), QSize(256, 100));
    // The value 0.5 across 256 bins falls in column 128.
    EXPECT_EQ(litColumns(one), std::vector<int>{128});
    EXPECT_EQ(view.bufferBuilds(), 1);
    view.histogramImage(1);
    EXPECT_EQ(view.bufferBuilds(), 1) << "kept between renders";

    // Painted into an image of ratio 2: 512 bins, twice the pixels.
    const QImage painted = uitest::renderWidget(view, 2);
    EXPECT_EQ(view.binCount(), 512);
    EXPECT_EQ(view.bitmapSize(), QSize(512, 200));
    EXPECT_EQ(view.bufferBuilds(), 2);
    // At 512 bins the value 0.5 falls in bin 256. That is still x 128 in the view's own units,
    // since two bins share each unit.
    EXPECT_EQ(uitest::probe(painted, 128, 50).alpha(), 255) << "the spike, drawn over the view";
    EXPECT_EQ(uitest::probe(painted, 100, 50).alpha(), 0);
    // Back at 1.
    EXPECT_EQ(view.histogramImage(1).size(), QSize(256, 100));
    EXPECT_EQ(view.binCount(), 256);
    // Returning to the first ratio costs another build: buffers are not kept for each ratio seen
    // earlier.
    EXPECT_EQ(view.bufferBuilds(), 3);

    view.resize(200, 100);
    EXPECT_EQ(view.histogramImage(1).size(), QSize(200, 100));
    EXPECT_EQ(view.bufferBuilds(), 4);
    view.setImage(flatImage(40, 40, 0.25f));
    // The value 0.25 across 200 columns is column 50. The build count goes up although the size is
    // unchanged, so a new image alone is enough to cause a build.
    EXPECT_EQ(litColumns(view.histogramImage(1)), std::vector<int>{50});
    EXPECT_EQ(view.bufferBuilds(), 5);

    view.resize(0, 100);
    EXPECT_TRUE(view.histogramImage(1).isNull()) << "a zero-size view draws nothing";
    view.resize(256, 100);
    // Bad pixels: NaN skipped, infinities clamped into the end bins.
    auto odd = flatImage(8, 8, 0.5f);
    // With four floats to a pixel, indices 1, 5 and 9 are the second float of the first three
    // pixels. Everything else stays at 0.5, which keeps column 128 lit; the infinities add columns
    // 0 and 255, and NaN adds none.
    odd->data()[1] = std::numeric_limits<float>::quiet_NaN();
    odd->data()[5] = std::numeric_limits<float>::infinity();
    odd->data()[9] = -std::numeric_limits<float>::infinity();
    view.setImage(odd);
    EXPECT_EQ(litColumns(view.histogramImage(1)), (std::vector<int>{0, 128, 255}));
    view.setImage(QBImage::create());
    EXPECT_TRUE(view.histogramImage(1).isNull()) << "an image without pixels";
}

TEST(QBHistogramViewController, ClicksCycleTheTypeOnlyWhileEnabled) {
    Panel panel;
    EXPECT_EQ(panel.controller.requiredHeight(), double(QBHistogramViewController::kHeight));
    QBHistogramView* view = panel.view();
    std::vector<int> types;
    // Five clicks go once round the cycle, so the wrap from 4 back to 0 is covered too.
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
        types.push_back(view->type());
    }
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4, 0}));

    panel.controller.setHistogramEnabled(false);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    EXPECT_EQ(view->type(), 0);
    EXPECT_FALSE(panel.controller.numbersBarView()->isVisible());
    EXPECT_FALSE(panel.controller.shadowsClipButton()->buttonEnabled());
    EXPECT_FALSE(panel.controller.highlightsClipButton()->buttonEnabled());
    // The flag is checked on the layer controller as well, because a button that only looks
    // disabled could still pass the click on.
    QTest::mouseClick(panel.controller.shadowsClipButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.stack.controller->showShadowsClipping()) << "a disabled switch does nothing";

    panel.controller.setHistogramEnabled(true);
    EXPECT_TRUE(panel.controller.numbersBarView()->isVisible());
    EXPECT_TRUE(panel.controller.shadowsClipButton()->buttonEnabled());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    // The cycle goes on from type 0, so neither the ignored click nor the switching off and on has
    // moved it.
    EXPECT_EQ(view->type(), 1);
    // A click on the zone picker is not a click on the histogram.
    QTest::mouseClick(panel.controller.numbersBarView(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 10));
    // Had the bar passed the press on to the histogram, the type would now be 2.
    EXPECT_EQ(view->type(), 1);
}

TEST(QBHistogramViewController, SwitchesSetTheLayerControllerAndFollowItsFlags) {
    Panel panel;
    auto& lc = *panel.stack.controller;
    int changes = 0;
    // Only reports sent by this layer controller are counted. The token keeps the observer
    // registered; it is declared after the counter it writes to and so is destroyed before it.
    auto token = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBLayerControllerClippingModeChangedNotification, &lc, [&](const umbrix::Notification&) { ++changes; });

    QTest::mouseClick(panel.controller.shadowsClipButton(), Qt::LeftButton);
    EXPECT_TRUE(lc.showShadowsClipping());
    EXPECT_FALSE(lc.showHighlightsClipping());
    QTest::mouseClick(panel.controller.highlightsClipButton(), Qt::LeftButton);
    EXPECT_TRUE(lc.showHighlightsClipping());
    QTest::mouseClick(panel.controller.shadowsClipButton(), Qt::LeftButton);
    EXPECT_FALSE(lc.showShadowsClipping());
    EXPECT_EQ(changes, 3);

    // Set elsewhere (the menu): the button follows without acting again.
    changes = 0;
    // The clicks left highlights on and shadows off, so both calls are real changes and two
    // reports are due. A button that acted while following would push the count higher.
    lc.setShowHighlightsClipping(false);
    lc.setShowShadowsClipping(true);
    EXPECT_FALSE(panel.controller.highlightsClipButton()->isPushed());
    EXPECT_TRUE(panel.controller.shadowsClipButton()->isPushed());
    EXPECT_EQ(changes, 2) << "only the two changes made, no echo from the buttons";
}

TEST(QBHistogramViewController, ShowsTheThumbnailOfAFinishedRenderAndBlanksOnANewImage) {
    Panel panel;
    auto preview = flatImage(20, 20, 0.9f), thumbnail = flatImage(10, 10, 0.5f);
    panel.postImages(preview, thumbnail);
    // Compares the pointers, not the pixels: the view must hold the very image that was posted.
    EXPECT_EQ(panel.view()->image(), thumbnail) << "the thumbnail, never the preview";

    auto other = flatImage(10, 10, 0.2f);
    // One report lacks the preview and the next lacks the thumbnail. Both carry a different image,
    // so accepting either would show up in the check below.
    panel.postImages(nullptr, other);
    panel.postImages(other, nullptr);
    EXPECT_EQ(panel.view()->image(), thumbnail) << "a report with one key changes nothing";

    umbrix::NotificationCenter::defaultCenter().post(QBLayerControllerNewImageIsSetNotification,
                                                     panel.stack.controller.get());
    EXPECT_EQ(panel.view()->image(), nullptr);
    EXPECT_TRUE(panel.view()->histogramImage(1).isNull());
}

TEST(QBHistogramViewController, ZonesShowOverTheHistogramAndGoToTheLayerController) {
    Panel panel;
    QBNumbersBarView* bar = panel.controller.numbersBarView();
    EXPECT_EQ(QBNumbersBarView::opacityOf(bar->cells().at(3)), 0.0) << "hidden after loading";

    // The event is delivered straight to the view, so the test depends neither on the real pointer
    // nor on waiting for the window system.
    QEnterEvent enter(QPointF(50, 20), QPointF(50, 20), QPointF(50, 20));
    QCoreApplication::sendEvent(panel.view(), &enter);
    EXPECT_EQ(QBNumbersBarView::opacityOf(bar->cells().at(3)), 1.0);
    EXPECT_EQ(QBNumbersBarView::opacityOf(bar->backgroundView()), 1.0);

    QEnterEvent onCell(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(bar->cells().at(3), &onCell);
    EXPECT_EQ(panel.stack.controller->visibleIntensityZones(), std::vector<int>{3});
    const auto colors = panel.stack.controller->intensityZoneColors();
    // Guards the index on the next line, which would otherwise read past the end of a shorter
    // list.
    ASSERT_EQ(colors.size(), 11u);
    EXPECT_FLOAT_EQ(colors[1].red, 176.0f / 255.0f);
    // The click picks the zone that so far was only hovered. That is what keeps it visible through
    // the two leave events that follow.
    QTest::mouseClick(bar->cells().at(3), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QEvent leave(QEvent::Leave);
    // Sending delivers the event at once and leaves ownership here, so one event on the stack can
    // serve both widgets. Posting it would hand it over to the queue.
    QCoreApplication::sendEvent(bar->cells().at(3), &leave);
    QCoreApplication::sendEvent(panel.view(), &leave);
    EXPECT_EQ(QBNumbersBarView::opacityOf(bar->cells().at(3)), 1.0) << "a picked zone stays";
    EXPECT_EQ(QBNumbersBarView::opacityOf(bar->cells().at(4)), 0.0);
    EXPECT_EQ(panel.stack.controller->visibleIntensityZones(), std::vector<int>{3});

    panel.controller.resetHistogram();
    EXPECT_TRUE(bar->selectedCells().isEmpty());
    EXPECT_EQ(QBNumbersBarView::opacityOf(bar->cells().at(3)), 0.0);
    // The bar has dropped its selection, yet the layer controller keeps zone 3 from before. Code
    // that resets the panel cannot count on the zones being cleared there too.
    EXPECT_EQ(panel.stack.controller->visibleIntensityZones(), std::vector<int>{3})
        << "a reset tells the layer controller nothing";

    // No current document: nothing to act on, no crash.
    QBAppContext::setCurrentLayerController(nullptr);
    // The panel is still on screen with its buttons alive, so both a click and a direct validation
    // must cope with a missing layer controller.
    QTest::mouseClick(panel.controller.shadowsClipButton(), Qt::LeftButton);
    panel.controller.validateClipping();
}

TEST(QBHistogramOnALayer, RaisingTheExposureMovesTheMassRight) {
    Panel panel;
    panel.stack.showWhole(240);
    panel.stack.settleAndForget();
    // Waits for a whole render. The thumbnail reaches the panel through the render's own
    // notification, not through this return value.
    ASSERT_TRUE(panel.stack.preview());
    ASSERT_TRUE(panel.view()->image()) << "the render's thumbnail reached the panel";
    const QImage before = panel.view()->histogramImage(1);
    // An empty histogram has a mass centre of -1, and against that any later one would count as
    // moved to the right.
    ASSERT_FALSE(litColumns(before).empty());

    const QBParameterRef exposure = panel.stack.layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    ASSERT_TRUE(exposure);
    exposure->setValue(60);
    // Setting the value does not produce the new histogram by itself; this second render has to
    // finish before the view is read again.
    ASSERT_TRUE(panel.stack.preview());
    const QImage after = panel.view()->histogramImage(1);
    // The margin is a share of the bitmap's width, about 8 columns out of 256, so a shift of a
    // column or two does not pass.
    EXPECT_GT(massCentre(after), massCentre(before) + 0.03);

    // The panel as painted: the bars stand in the histogram's frame.
    const QImage shown = uitest::renderWidget(*panel.controller.view(), 1);
    EXPECT_FALSE(shown.isNull());
}

TEST(QBHistogramViewController, ThePickerStaysWhileThePointerMovesFromTheHistogramOntoAZone) {
    Panel panel;
    QBHistogramView* view = panel.view();
    QBNumbersBarView* bar = panel.controller.numbersBarView();
    // Parks the pointer away from the histogram first, so that the next move really enters the
    // view.
    QTest::mouseMove(&panel.window, QPoint(300, 130));
    uitest::settle();
    QTest::mouseMove(view, QPoint(60, 20));
    // Real pointer moves arrive through the event loop, so the opacity is polled for up to two
    // seconds instead of being read straight away.
    ASSERT_TRUE(uitest::waitUntil([&] { return QBNumbersBarView::opacityOf(bar->cells().at(4)) == 1.0; }, 2000))
        << "the pointer over the histogram shows the picker";
    QBNumbersBarCell* cell = bar->cells().at(4);
    QTest::mouseMove(cell, QPoint(9, 7));
    ASSERT_TRUE(uitest::waitUntil([&] { return cell->mouseOver(); }, 2000));
    // The pointer is on zone 4 but zone 7 is checked: the whole picker has to stay, not just the
    // hovered cell.
    EXPECT_EQ(QBNumbersBarView::opacityOf(bar->cells().at(7)), 1.0) << "a zone is part of the histogram";
    EXPECT_EQ(panel.stack.controller->visibleIntensityZones(), std::vector<int>{4});
    QTest::mouseMove(&panel.window, QPoint(150, 130));
    ASSERT_TRUE(uitest::waitUntil([&] { return QBNumbersBarView::opacityOf(bar->cells().at(4)) == 0.0; }, 2000));
    // The zone was hovered and never clicked, so leaving clears it from the layer controller as
    // well.
    EXPECT_TRUE(panel.stack.controller->visibleIntensityZones().empty());
}
