// The compact slider control: value text, layout, the popup's placement and
// its event filter, and a drag on its slider changing a real layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <cmath>
#include <limits>

#include "CellActionRecorder.h"
#include "document/QBLayer.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "effects/model/QBParameter.h"
#include "effects/tone/QBExposureEffect.h"
#include "imaging/QBImage.h"
#include "imaging/QBTestChart.h"
#include "platform/foundation/UndoContext.h"
#include "platform/foundation/UndoManager.h"
#include "ui/common/QBBackgroundView.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"
#include "ui/panels/controls/QBSliderControlView.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace sctest {

// Delivers the event synchronously, so filters and handlers have run when it returns. The global
// position is derived from the local one, so code working in another widget's coordinates sees the
// same point.
void mouseAt(QWidget* w, QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// The pressed button is also in the set of held buttons, as Qt reports it for a press.
void pressAt(QWidget* w, const QPointF& p, Qt::MouseButton b = Qt::LeftButton) {
    mouseAt(w, QEvent::MouseButtonPress, p, b, b);
}
// A move names no button of its own but carries the left one as held. Without that it would be a
// hover and not a drag.
void moveTo(QWidget* w, const QPointF& p) { mouseAt(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
// After a release the set of held buttons is empty, and only the event's own button tells which
// one went up.
void releaseAt(QWidget* w, const QPointF& p) {
    mouseAt(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// A window that records the keys and presses that reach it.
struct RecordingWindow : QWidget {
    // In order of arrival. A key swallowed on the way leaves no entry, which is how the tests tell
    // a consumed key from one passed on.
    std::vector<int> keys;
    int presses = 0;
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// A shown 400 x 300 window with a control at (100, 60), range 0..100.
struct ControlFixture : ::testing::Test {
    RecordingWindow window;
    // Belongs to the window once setParent has run, so the fixture never deletes it.
    QBSliderControlView* control = nullptr;
    CellActionRecorder recorder;

    void SetUp() override {
        window.resize(400, 300);
        control = QBSliderControlView::cell();
        ASSERT_TRUE(control);
        control->setParent(&window);
        control->move(100, 60);
        control->setTitle(QStringLiteral("Opacity"));
        control->sizeToFit();
        control->setSpecialSymbol(QStringLiteral("%"));
        // Minimum, maximum, default. The default of 100 differs from the value of 40, so the two
        // cannot be confused in the popup's slider.
        control->setMinValue(0, 100, 100);
        control->setValue(40);
        control->setTarget(&recorder);
        control->setLeftItemAction("left");
        window.show();
        // The popup and the mouse events need a window that is really on screen, so setup ends
        // only when it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Runs while window and control still exist. The flag counts as 0 or 1, so the static count
    // must be exactly this control's own filter or none. A filter left behind by any test shows up
    // here.
    void TearDown() override { EXPECT_EQ(QBSliderControlView::installedMonitorCount(), control->monitorInstalled()); }

    void open() { QTest::mouseClick(control->dropdownButton(), Qt::LeftButton); }
    // A pointer to the popup is not enough: after an outside press or Escape the control still
    // holds the removed popup, which then has no parent.
    bool isOpen() const { return control->backgroundView() && control->backgroundView()->parentWidget(); }
    // Needs a popup to exist. The rectangle is in the coordinates of the popup's parent, here the
    // window.
    QRect popup() const { return control->backgroundView()->geometry(); }
    // Valid only after a first opening, since the control has no slider before that.
    QBSliderView* sliderView() const { return control->slider()->sliderView(); }
    // In the slider view's own coordinates, as the mouse helpers above expect when they are given
    // that view.
    QPointF thumb() const { return sliderView()->thumbFrame().center(); }
    // Counts direct children only, so a popup the control still points to but has taken out of the
    // window is not included.
    int popupsInWindow() const {
        return int(window.findChildren<QBBackgroundView*>(Qt::FindDirectChildrenOnly).size());
    }
};

}  // namespace sctest

using sctest::ControlFixture;

TEST(QBSliderControlView, ValueTextAndValueReadBack) {
    const double inf = std::numeric_limits<double>::infinity();
    // The value reads back from the label's text, so what the text drops is lost. Fractions are
    // cut towards zero: −12.7 becomes −12, and −0.9 becomes 0 without a minus sign. Not-a-number
    // gives 0, and numbers too large for an int stop at its limits.
    const struct {
        double value;
        const char* symbol;
        const char* text;
        double readBack;
    } cases[] = {
        {57.9, "%", "57%", 57},
        {-12.7, "°", "-12°", -12},
        {-0.9, "%", "0%", 0},
        {42, "px", "42", 42},  // two characters: not shown
        {42, "", "42", 42},
        {std::nan(""), "%", "0%", 0},
        {inf, "%", "2147483647%", 2147483647.0},
        {-inf, "°", "-2147483648°", -2147483648.0},
        {1e12, "", "2147483647", 2147483647.0},
        {-1e12, "", "-2147483648", -2147483648.0},
    };
    QBSliderControlView control;
    for (const auto& c : cases) {
        control.setSpecialSymbol(QString::fromUtf8(c.symbol));
        control.setValue(c.value);
        EXPECT_EQ(control.valueLabel()->text(), QString::fromUtf8(c.text)) << c.value << c.symbol;
        EXPECT_EQ(control.value(), c.readBack) << c.value << c.symbol;
        // Never before an opening is there a slider to move.
        EXPECT_EQ(control.slider(), nullptr);
    }
    // The symbol shows from the next value on.
    control.setSpecialSymbol(QString());
    control.setValue(5);
    control.setSpecialSymbol(QStringLiteral("%"));
    EXPECT_EQ(control.valueLabel()->text(), QStringLiteral("5"));
    // Reading back takes the leading whole number only.
    for (const auto& [text, v] : std::vector<std::pair<const char*, double>>{
             {"+7%", 7}, {"  -3x", -3}, {"%5", 0}, {"", 0}, {"12.9", 12}})
        EXPECT_EQ(QBSliderControlView::valueOfText(QString::fromLatin1(text)), v) << text;
}

TEST(QBSliderControlView, LayoutWidensTheValueButtonAndFollowsTheTitle) {
    QBSliderControlView control;
    QWidget* button = control.backgroundButton();
    // The symbol gap: every run of adjustSize widens the button to the left
    // again, for any non-empty symbol, shown or not.
    for (const char* symbol : {"%", "px"}) {
        control.setSpecialSymbol(QString::fromLatin1(symbol));
        for (int run = 0; run < 3; ++run) {
            // Taken anew in each run because the widening adds up: three runs for each of two
            // symbols make the button 24 points wider in the end.
            const QRect before = button->geometry();
            // QRect::right() is left + width − 1, so this is one more than the true gap. The check
            // below uses the same expression, and the extra point cancels out.
            const int rightGap = control.width() - before.right();
            control.adjustSize();
            EXPECT_EQ(button->width(), before.width() + 4) << symbol;
            // The title gives the 4 points back, so the control grows by them
            // and the right-hand parts keep their distance from its edge.
            EXPECT_EQ(control.width() - button->geometry().right(), rightGap) << symbol;
            // The value label lies over the button, 2 points in.
            EXPECT_EQ(control.valueLabel()->x(), button->x() + 2);
            EXPECT_EQ(control.valueLabel()->width(), button->width());
        }
    }
    control.setSpecialSymbol(QString());
    // With an empty symbol there is nothing to make room for, so another layout run must leave the
    // width alone.
    const int width = control.width();
    control.adjustSize();
    EXPECT_EQ(control.width(), width);

    // sizeToFit: the control's width changes by the title's.
    const int titleBefore = control.titleLabel()->width();
    // Measured from the right edge, because the button is to travel with that edge when a longer
    // title pushes it outwards.
    const int dropdownGap = control.width() - control.dropdownButton()->x();
    const int x = control.x();
    control.setTitle(QStringLiteral("A much longer title"));
    EXPECT_EQ(control.width(), width);  // setTitle alone lays nothing out
    control.sizeToFit();
    const int grown = control.titleLabel()->width() - titleBefore;
    // Makes sure the title really grew. With no growth the width check below would pass without
    // proving anything.
    EXPECT_GT(grown, 40);
    EXPECT_EQ(control.width(), width + grown);
    EXPECT_EQ(control.x(), x);
    EXPECT_EQ(control.width() - control.dropdownButton()->x(), dropdownGap);
    EXPECT_EQ(control.titleLabel()->x(), 0);
}

TEST_F(ControlFixture, ThePopupHangsBelowTheControlWithABareSlider) {
    EXPECT_EQ(control->slider(), nullptr);
    open();
    ASSERT_TRUE(isOpen());
    // A child of the window and not of the control, because Qt clips children to their parent and
    // the popup reaches beyond the control.
    EXPECT_EQ(control->backgroundView()->parentWidget(), &window);
    EXPECT_TRUE(control->monitorInstalled());
    EXPECT_EQ(QBSliderControlView::installedMonitorCount(), 1);
    // The image's size; centred on the control; its top 10 points above the
    // control's bottom edge.
    const QSizeF image = QBImageStore::sizeOfImageNamed(QString::fromLatin1(QBSliderControlView::kPopupImageName));
    EXPECT_EQ(QSizeF(popup().size()), image);
    // QRect::bottom() is the last row inside the rectangle, and adding 1 gives the true lower
    // edge. The popup overlaps the control by 10 points from there.
    EXPECT_EQ(popup().top(), control->geometry().bottom() + 1 - 10);
    // Half the difference in width, rounded down. An image of 120 over a control of 85 gives 17.5
    // and so 17, and the popup would start 17 points left of the control.
    const int halfDifference = int(std::floor((image.width() - control->width()) / 2));
    EXPECT_EQ(popup().left(), control->x() - halfDifference);
    // On top of everything in the window.
    EXPECT_EQ(window.children().last(), control->backgroundView());
    // The slider: the control's range, default and value; body only; 14 points
    // narrower than the popup, from x 4.
    QBSlider* slider = control->slider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->parentWidget(), control->backgroundView());
    EXPECT_EQ(slider->minValue(), 0);
    EXPECT_EQ(slider->maxValue(), 100);
    EXPECT_EQ(slider->defaultValue(), 100);
    EXPECT_EQ(slider->value(), 40);
    EXPECT_TRUE(sliderView()->showOnlyBody());
    // This frame is measured from the lower left, while widget geometry counts from the top. That
    // is why the expected y is the image's height minus the frame's upper edge.
    const umbrix::Rect frame = QBSliderControlView::sliderFrame({image.width(), image.height()},
                                                                {image.width(), double(QBSliderView::kHeight)});
    EXPECT_EQ(slider->geometry(), QRect(4, int(image.height() - frame.maxY()), int(image.width()) - 14,
                                        QBSliderView::kHeight));
}

TEST_F(ControlFixture, DraggingThePopupSliderRewritesTheTextAndSendsTheAction) {
    open();
    ASSERT_TRUE(isOpen());
    // Taken once before the press, because the thumb moves with the drag and later points are
    // offsets from where it began.
    const QPointF start = thumb();
    sctest::pressAt(sliderView(), start);
    sctest::moveTo(sliderView(), start + QPointF(15, 0));
    // A state other than 0 means a gesture is running. The checks that follow depend on it, as
    // setValue leaves the slider alone only during one.
    ASSERT_NE(control->slider()->state(), 0);
    const double dragged = control->slider()->value();
    EXPECT_GT(dragged, 40);
    // The slider keeps the fraction and the control reads its own text back: a slider at 47.6
    // gives a control value of 47.
    EXPECT_EQ(control->value(), std::trunc(dragged));
    EXPECT_EQ(control->valueLabel()->text(), QString::number(int(dragged)) + QLatin1Char('%'));
    // A lower bound, as the exact number of actions for one press and one move is not fixed here.
    EXPECT_GE(recorder.count(QStringLiteral("left")), 2);
    // The action comes from the control and not from the slider inside the popup, so an owner
    // reaches the slider through its sender.
    EXPECT_EQ(recorder.calls.back().sender, control);
    // setValue mid-drag changes the text only.
    control->setValue(10);
    EXPECT_EQ(control->valueLabel()->text(), QStringLiteral("10%"));
    EXPECT_EQ(control->slider()->value(), dragged);
    sctest::releaseAt(sliderView(), start + QPointF(15, 0));
    EXPECT_TRUE(isOpen());  // presses inside the popup keep it
    // Idle again: setValue moves the slider too.
    if (control->slider()->state() == 0) {
        control->setValue(20);
        EXPECT_EQ(control->slider()->value(), 20);
    }
}

TEST_F(ControlFixture, PressesCloseThePopupOutsideItsFrameMovedDown) {
    struct Case {
        const char* what;
        QPoint at;  // in the window, from the popup's frame
        Qt::MouseButton button;
        bool staysOpen, reachesWindow;
    };
    open();
    // Read once for all cases. The control does not move, so every reopened popup lands in the
    // same place.
    const QRect p = popup();
    // Presses keep the popup open within its frame moved down by 6 points. If it covered rows 100
    // to 149, the kept rows would be 106 to 155: a press at 103 closes although it is on the
    // popup, 155 keeps it, and 156 closes.
    const Case cases[] = {
        {"6-point band below", QPoint(p.center().x(), p.bottom() + 4), Qt::LeftButton, true, true},
        {"last row of the band", QPoint(p.center().x(), p.bottom() + 6), Qt::LeftButton, true, true},
        {"just below the band", QPoint(p.center().x(), p.bottom() + 7), Qt::LeftButton, false, true},
        {"top 6 points", QPoint(p.center().x(), p.top() + 3), Qt::LeftButton, false, true},
        {"far away", QPoint(10, 280), Qt::LeftButton, false, true},
        {"right click far away", QPoint(10, 280), Qt::RightButton, false, true},
        {"right click in the band", QPoint(p.left() + 2, p.bottom() + 2), Qt::RightButton, true, true},
    };
    for (const Case& c : cases) {
        // A case that closed the popup leaves the next one to open it again, so the cases do not
        // depend on their order.
        if (!isOpen()) open();
        ASSERT_TRUE(isOpen()) << c.what;
        const int presses = window.presses;
        // Sent straight to the window, even for points the popup covers, so the window's counter
        // tells whether the control's filter let the press through.
        sctest::pressAt(&window, c.at, c.button);
        EXPECT_EQ(isOpen(), c.staysOpen) << c.what;
        EXPECT_EQ(control->monitorInstalled(), c.staysOpen) << c.what;
        // Closing does not use up the press: every case expects it to arrive, whether the popup
        // stays or goes.
        EXPECT_EQ(window.presses - presses, c.reachesWindow ? 1 : 0) << c.what;
        sctest::mouseAt(&window, QEvent::MouseButtonRelease, c.at, c.button, Qt::NoButton);
    }
    // Closed by the filter: the control still points at the removed popup,
    // and hideSlider does nothing.
    sctest::pressAt(&window, QPoint(10, 280));
    // The last case leaves the popup open, so it is the press just above that closes it through
    // the filter.
    ASSERT_FALSE(isOpen());
    QBBackgroundView* removed = control->backgroundView();
    QBSlider* slider = control->slider();
    ASSERT_TRUE(removed);
    control->hideSlider();
    EXPECT_EQ(control->backgroundView(), removed);
    EXPECT_EQ(control->slider(), slider);
    EXPECT_EQ(popupsInWindow(), 0);
}

TEST_F(ControlFixture, APressOnTheDropDownButtonClosesWithoutReopening) {
    open();
    ASSERT_TRUE(isOpen());
    // The guarded pointer turns null if the slider is destroyed. A popup replaced by a new one can
    // thus be told from one that was only removed.
    const QPointer<QBSlider> first = control->slider();
    // This one click lies outside the popup's kept area and also hits the button that opens it.
    // Closing has to win, or the popup would be back at once.
    QTest::mouseClick(control->dropdownButton(), Qt::LeftButton);
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(first.isNull());  // no new popup was made
    EXPECT_EQ(control->slider(), first.data());
    EXPECT_EQ(QBSliderControlView::installedMonitorCount(), 0);
    // The next click opens it again.
    open();
    EXPECT_TRUE(isOpen());
    EXPECT_NE(control->slider(), nullptr);
}

TEST_F(ControlFixture, EscapeClosesAndStopsThereOtherKeysPass) {
    open();
    // The key goes to the control, not to the window. With nobody accepting it, Qt hands it on to
    // the parent, where it is recorded.
    QTest::keyClick(control, Qt::Key_A);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A}));
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(control->monitorInstalled());
    // Still the single entry from before, so the Escape that closed the popup was swallowed and
    // never reached the window.
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A}));
    // Closed: Escape is the window's again.
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape}));
    control->hideSlider();
    EXPECT_TRUE(control->backgroundView());  // still the removed popup
}

TEST_F(ControlFixture, ASecondOpeningLeavesOnePopupAndOneFilter) {
    open();
    const QPointer<QBSlider> first = control->slider();
    // Called directly, because a mouse click on the button would close the open popup first. This
    // is how a second opening meets a popup that is still there.
    control->buttonPressed();
    EXPECT_EQ(popupsInWindow(), 1);
    EXPECT_EQ(QBSliderControlView::installedMonitorCount(), 1);
    // The slider is a child of its popup, so it is destroyed together with it.
    EXPECT_TRUE(first.isNull());  // went with the first popup
    EXPECT_TRUE(isOpen());
    // hideSlider closes it: no popup, no filter, the last slider kept.
    QBSlider* last = control->slider();
    // Closing an open popup this way clears the control's pointer to it, unlike closing by a press
    // or Escape, which leaves the pointer on the removed popup. The slider stays usable in both.
    control->hideSlider();
    EXPECT_EQ(control->backgroundView(), nullptr);
    EXPECT_EQ(control->slider(), last);
    EXPECT_EQ(popupsInWindow(), 0);
    EXPECT_EQ(QBSliderControlView::installedMonitorCount(), 0);
    control->setValue(33);  // the kept slider is idle, so it follows
    EXPECT_EQ(last->value(), 33);
}

TEST_F(ControlFixture, ASlidingCursorReachesOnlyTheCurrentSlider) {
    control->setSlidingCursor(QCursor(Qt::SizeHorCursor));
    open();
    // The cursor set before the opening is remembered by the control but not handed to the new
    // slider, which starts with the arrow.
    EXPECT_EQ(control->slider()->slidingCursor().shape(), Qt::ArrowCursor);
    control->setSlidingCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(control->slider()->slidingCursor().shape(), Qt::CrossCursor);
    // A later popup's slider does not get it either.
    control->buttonPressed();
    EXPECT_EQ(control->slider()->slidingCursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(control->slidingCursor().shape(), Qt::CrossCursor);
}

TEST(QBSliderControlView, ThePopupGoesIntoTheCentralWidget) {
    QMainWindow main;
    auto* central = new QWidget;
    main.setCentralWidget(central);
    main.resize(400, 300);
    // Parented to the central widget, which the main window owns, so no delete is needed and the
    // position is in the central widget's coordinates.
    auto* control = new QBSliderControlView(central);
    control->move(50, 20);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // In a plain window the popup goes into the window itself. In a main window the host is the
    // central widget.
    EXPECT_EQ(control->popupHost(), central);
    QTest::mouseClick(control->dropdownButton(), Qt::LeftButton);
    ASSERT_TRUE(control->backgroundView());
    EXPECT_EQ(control->backgroundView()->parentWidget(), central);
    // Takes the filter out again. The count of installed filters is shared by all controls, and
    // the fixture's tests expect it to start at zero.
    control->hideSlider();
}

// ---- On a real layer ----

TEST(QBSliderControlViewOnALayer, ADragFadesTheLayerRerendersAndUndoesInOneStep) {
    using Image = std::shared_ptr<QBImage>;
    // Must outlive the scoped context, which is why it is declared first.
    umbrix::UndoManager undo;
    umbrix::ScopedUndoContext scoped(&undo);
    // The coordinator is shared by the whole process. It is reset here and once more at the end,
    // so no active layer passes from one test to another.
    QBLayerCoordinator::resetSharedCoordinator();
    auto controller = QBLayerController::create();
    controller->setImage(QBTestChart::make());
    const QBLayerRef layer = controller->layers().front();
    // A brighter layer, so that its opacity shows.
    QBParameterRef exposure = layer->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    ASSERT_TRUE(exposure);
    exposure->setValue(exposure->maxValue());
    QBLayerCoordinator::activateLayer(layer);
    const Image source = controller->sourceImage();
    const double w = double(source->imageWidth()), h = double(source->imageHeight());
    // The whole image is processed at a quarter of its size, rounded to whole pixels. That is
    // enough for an average and quicker to render.
    controller->setProcessRect({0, 0, w, h}, {std::round(w / 4), std::round(h / 4)});
    // The result arrives through a callback, so this waits up to a minute for it. The image stays
    // null if none was delivered, and the callers therefore assert it before use.
    const auto preview = [&] {
        Image out;
        bool answered = false;
        controller->getOutputImages([&](Image image, Image) {
            out = image;
            answered = true;
        });
        EXPECT_TRUE(uitest::waitUntil([&] { return answered; }, 60000));
        return out;
    };
    const Image before = preview();
    ASSERT_TRUE(before);
    // Drops whatever the preparation recorded, so the count at the end is made up of the drag
    // alone.
    undo.removeAllActions();

    // The owner: one undo group per gesture of the popup's slider.
    QWidget window;
    window.resize(400, 200);
    auto* control = QBSliderControlView::cell();
    control->setParent(&window);
    control->move(120, 20);
    control->setTitle(QStringLiteral("Opacity"));
    control->sizeToFit();
    control->setSpecialSymbol(QStringLiteral("%"));
    control->setMinValue(0, 100, 100);
    control->setValue(layer->opacity());
    CellActionRecorder owner;
    bool grouping = false;
    owner.onLeft = [&](QBCellView* cell) {
        auto* c = static_cast<QBSliderControlView*>(cell);
        const char state = c->slider()->state();
        // The first action of a gesture opens the group, and this must happen before the opacity
        // is set, or the first change would fall outside it. The flag keeps later steps from
        // opening more groups.
        if (!grouping && state != 0 && state != 4) undo.beginGrouping(), grouping = true;
        layer->setOpacity(float(c->value()));
        // State 4 marks the end of the gesture. The group closes only after the last opacity has
        // been written, so that change still belongs to it.
        if (grouping && state == 4) undo.endGrouping(), grouping = false;
    };
    control->setTarget(&owner);
    control->setLeftItemAction("left");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(control->dropdownButton(), Qt::LeftButton);
    QBSliderView* view = control->slider()->sliderView();
    const QPointF start = view->thumbFrame().center();
    // 30 percent along the track, level with the thumb. The value should come out near 30, and the
    // wide bounds of 10 and 60 below leave room for how the thumb is mapped.
    const QPointF end = QPointF(view->workFrame().left() + view->workFrame().width() * 0.3, start.y());
    sctest::pressAt(view, start);
    // Four moves, each a quarter of the way, so that there are several changes for the undo group
    // to gather.
    for (int i = 1; i <= 4; ++i) {
        sctest::moveTo(view, start + (end - start) * (i / 4.0));
        uitest::settle();  // every step is its own turn
    }
    sctest::releaseAt(view, end);
    uitest::settle();
    // Closing the popup also removes the control's event filter before the test goes on.
    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_FALSE(control->backgroundView()->parentWidget());

    // Still readable with the popup gone, because the value comes from the control's text and not
    // from the slider.
    const double faded = control->value();
    EXPECT_LT(faded, 60);
    EXPECT_GT(faded, 10);
    EXPECT_EQ(layer->opacity(), float(faded));
    const Image after = preview();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->imageWidth(), before->imageWidth());
    // The faded layer shows less of its brightening.
    const auto mean = [](const Image& image) {
        // Averages three of the four components of each pixel and leaves out the one at index 0.
        // Pixel 2, for example, adds the elements 9, 10 and 11, hence the division by 3n.
        double sum = 0;
        const std::size_t n = image->imageWidth() * image->imageHeight();
        for (std::size_t i = 0; i < n; ++i)
            for (int k = 1; k < 4; ++k) sum += image->data()[4 * i + k];
        return sum / double(3 * n);
    };
    // The margin asks for a clear darkening, so that tiny differences between two renders cannot
    // pass for one.
    EXPECT_LT(mean(after), mean(before) - 0.02);

    // A press, four moves and a release have changed the opacity several times, yet the group
    // leaves one entry, and a single undo goes back to 100.
    EXPECT_EQ(undo.undoCount(), 1u);
    undo.undo();
    EXPECT_EQ(layer->opacity(), 100.0f);
    EXPECT_FALSE(undo.canUndo());
    QBLayerCoordinator::resetSharedCoordinator();
}
