// The slider: defaults, value mapping, labels, and the reports of every
// gesture (actions and notifications), on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <optional>

#include "document/QBNotificationNames.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/model/QBParameter.h"
#include "effects/tone/QBExposureEffect.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace slidertest {

// Delivers the event straight to the widget and returns when it has been handled. Positions may be
// fractional, unlike those of QTest's mouse calls. `buttons` is the state after the event, so a
// release passes none while the button that caused it is still the left one.
void mouse(QWidget* w, QEvent::Type type, const QPointF& p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, const QPointF& p) { mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton); }
void drag(QWidget* w, const QPointF& p) { mouse(w, QEvent::MouseMove, p, Qt::LeftButton); }
void release(QWidget* w, const QPointF& p) { mouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton); }
// Sends a complete second press before the double-click event, so the slider sees two presses and
// two releases around it. The action list expected in DoubleClickResetsToTheDefault depends on
// this sequence.
void doubleClick(QWidget* w, const QPointF& p) {
    press(w, p);
    release(w, p);
    press(w, p);
    mouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    release(w, p);
}
// Everything except "-" goes out with the plus key's code, so "=" arrives as Key_Plus carrying the
// text "=".
void key(QWidget* w, QEvent::Type type, const QString& text, bool repeat = false) {
    QKeyEvent e(type, text == QLatin1String("-") ? Qt::Key_Minus : Qt::Key_Plus, Qt::NoModifier, text, repeat);
    QApplication::sendEvent(w, &e);
}

}  // namespace slidertest

using namespace slidertest;

// A shown window with one slider 232 points wide: its track's work frame is
// then 100 points wide, from x 86.
struct SliderFixture : ::testing::Test {
    // Parent and owner of both the slider and the button, which are therefore never deleted by
    // hand.
    QWidget host;
    QBSlider* slider = nullptr;
    QPushButton* other = nullptr;
    std::vector<int> actions;
    std::vector<double> values;
    std::vector<int> posted;
    // Declared last and so destroyed first, before the vector that its callback writes to.
    umbrix::ObserverToken token;

    void SetUp() override {
        host.resize(400, 80);
        slider = new QBSlider(QRect(10, 10, 232, 22), &host);
        other = new QPushButton(QStringLiteral("other"), &host);
        other->setGeometry(10, 45, 80, 24);
        // Both vectors grow together: entry i of `values` is the slider's value at the moment it
        // reported state `actions[i]`.
        slider->setTarget([this](QBSlider* s) {
            actions.push_back(s->state());
            values.push_back(s->value());
        });
        // Naming the slider as sender keeps out notifications from other sliders, such as those
        // that some tests create in the same window.
        token = umbrix::NotificationCenter::defaultCenter().addObserver(
            QBSliderDidChangeStateNotification, slider, [this](const umbrix::Notification& n) {
                // The state travels as an int8 and has to be asked for as that type. A missing
                // entry is recorded as -1, which matches no expected state.
                posted.push_back(n.userInfo.get<std::int8_t>("value").value_or(-1));
            });
        host.show();
        // A fatal failure in SetUp makes googletest skip the test body, so no gesture runs against
        // a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    QBSliderView* view() const { return slider->sliderView(); }
    // Computed at each call, so it moves with the thumb. Tests that need a fixed origin store it
    // before dragging.
    QPointF thumb() const { return view()->thumbFrame().center(); }
    QPointF field() const { return view()->valueFieldFrame().center(); }
    // Turns a fraction of the track into a point on it: 0.4 gives x = 86 + 0.4 * 100 = 126.
    QPointF track(double fraction) const {
        const QRectF wf = view()->workFrame();
        return QPointF(wf.x() + fraction * wf.width(), wf.center().y());
    }
    // Empties only the records. The slider keeps its value and its state, which the test of a
    // state left at 2 relies on.
    void clear() {
        actions.clear();
        values.clear();
        posted.clear();
    }
};

using Ints = std::vector<int>;

TEST_F(SliderFixture, DefaultsAndTrackGeometry) {
    QBSlider fresh;
    EXPECT_EQ(fresh.minValue(), -100);
    EXPECT_EQ(fresh.maxValue(), 100);
    EXPECT_EQ(fresh.defaultValue(), 0);
    EXPECT_EQ(fresh.value(), 0);
    EXPECT_TRUE(fresh.showsPlusSign());
    EXPECT_TRUE(fresh.showsNotch());
    EXPECT_FALSE(fresh.showGrade());
    EXPECT_TRUE(fresh.isSliderEnabled());
    EXPECT_EQ(fresh.textWidth(), double(std::numeric_limits<float>::max()));
    EXPECT_EQ(fresh.intrinsicContentSize(), fresh.size());
    EXPECT_EQ(fresh.state(), 0);
    // The track fills the room between title and value; the field ends two
    // points before the right edge.
    EXPECT_EQ(view()->workFrame(), QRectF(86, 7, 100, 8));
    EXPECT_EQ(view()->valueFieldFrame().right(), 232 - 2);
    // The middle: half the thumb rounded up to the left of the centre.
    EXPECT_EQ(view()->thumbFrame().x(), 86 + 50 - 6);
    // This fits an 11-point thumb: from x 130 its centre is at 135.5, which is 49.5 points into
    // the 100-point track. Mapped back, 0.495 would mean -1, yet the value above is exactly 0, so
    // the value is not read back from the thumb's position.
    EXPECT_NEAR(view()->sliderValue(), 0.495, 1e-12);
}

// The notch shows when the default lies at the middle of the range, with a small tolerance. Over
// -100 to 100 a default of 0.05 is near enough and 0.2 is not; over 0 to 100 the middle is 50.
TEST(Slider, NotchFollowsTheDefault) {
    struct Case { double min, max, def; bool notch; };
    for (const Case c : {Case{-100, 100, 0.05, true}, Case{-100, 100, 0.2, false}, Case{0, 100, 50, true},
                         Case{0, 100, 0, false}}) {
        QBSlider s;
        // A default of 0 is the middle of the initial range but the end of 0 to 100, so the last
        // case passes only if the notch is judged against the range set here.
        s.setMinValue(c.min);
        s.setMaxValue(c.max);
        s.setDefaultValue(c.def);
        EXPECT_EQ(s.showsNotch(), c.notch) << c.min << ".." << c.max << " default " << c.def;
    }
}

TEST_F(SliderFixture, ClampingAndDeadBand) {
    slider->setValue(150);
    EXPECT_EQ(slider->value(), 100);
    // The position is exactly 1.0 although the thumb stops short of the track's end, so the ends
    // are not measured at the thumb's centre.
    EXPECT_DOUBLE_EQ(view()->sliderValue(), 1.0);
    slider->setValue(-400);
    EXPECT_EQ(slider->value(), -100);
    EXPECT_DOUBLE_EQ(view()->sliderValue(), 0.0);
    // Puts the value at 0 as the base for the dead band. With this range its limit is 200 / 10000
    // = 0.02, so 0.01 is dropped and 0.03 is taken.
    slider->setValue(0);
    slider->setValue(0.01);  // below (max − min) / 10000
    EXPECT_EQ(slider->value(), 0);
    slider->setValue(0.03);
    EXPECT_DOUBLE_EQ(slider->value(), 0.03);
    // Setting the value from code never calls the target. Only the user's gestures do.
    EXPECT_TRUE(actions.empty());
}

TEST(Slider, Labels) {
    struct Case { int format; bool plus; double value; const char* field; const char* label; };
    // Format 0 rounds to whole numbers; format 1 rounds to quarters and shows two decimals, so 0.3
    // becomes 0.25 and -1.1 becomes -1.00. The label sets its sign apart with a space, while the
    // field keeps plain number text. A 0.3 that rounds to 0 still gets its plus, but -0.3 loses
    // its minus.
    for (const Case c : {Case{0, true, 12.3, "12", "+ 12"}, Case{0, true, -7, "-7", "- 7"},
                         Case{1, true, 0.3, "0.25", "+ 0.25"}, Case{0, false, 12, "12", "12"},
                         Case{0, true, 0.3, "0", "+ 0"}, Case{0, true, -0.3, "0", "0"},
                         Case{1, true, -1.1, "-1.00", "- 1.00"}}) {
        QBSlider s;
        s.setValueFormat(c.format);
        s.setShowsPlusSign(c.plus);
        s.setValue(c.value);
        // Both texts are kept up to date whichever of them is in use, so they can be compared
        // without disabling the slider.
        EXPECT_EQ(s.sliderView()->enabledValueLabel()->text(), QString::fromLatin1(c.field)) << c.value;
        EXPECT_EQ(s.sliderView()->disabledValueLabel()->text(), QString::fromLatin1(c.label)) << c.value;
    }
}

TEST_F(SliderFixture, GestureReportsAndNotifications) {
    struct Case {
        const char* name;
        int dragSteps;
        Ints actions, posted;
        int stateAfter;
    };
    // State 1 is the press, 2 the first change, 3 each further change and 4 the release. A plain
    // click on the thumb calls the target but posts nothing. After a single drag step the release
    // reports nothing, and the state stays at 2 instead of returning to 0.
    for (const Case& c : {Case{"press and release", 0, {1, 4}, {}, 0},
                          Case{"three drag steps", 3, {1, 2, 3, 3, 4}, {2, 3, 4}, 0},
                          Case{"one drag step", 1, {1, 2}, {}, 2}}) {
        QBSlider s(QRect(10, 10, 232, 22), &host);
        std::vector<int> seen, notes;
        s.setTarget([&](QBSlider* x) { seen.push_back(x->state()); });
        auto t = umbrix::NotificationCenter::defaultCenter().addObserver(
            QBSliderDidChangeStateNotification, &s,
            [&](const umbrix::Notification& n) { notes.push_back(n.userInfo.get<std::int8_t>("value").value_or(-1)); });
        const QPointF start = s.sliderView()->thumbFrame().center();
        press(s.sliderView(), start);
        // Each step is 10 points further from the start. On a 100-point track spanning 200 units
        // that is 20 units, so every step changes the value.
        for (int i = 1; i <= c.dragSteps; ++i) drag(s.sliderView(), start + QPointF(10 * i, 0));
        release(s.sliderView(), start + QPointF(10 * c.dragSteps, 0));
        EXPECT_EQ(seen, c.actions) << c.name;
        EXPECT_EQ(notes, c.posted) << c.name;
        EXPECT_EQ(s.state(), c.stateAfter) << c.name;
    }
}

TEST_F(SliderFixture, StateLeftAtTwoMakesTheNextKeyReportTwoFirst) {
    press(view(), thumb());
    drag(view(), thumb() + QPointF(10, 0));
    // thumb() is evaluated after the drag, so the release falls on the moved thumb and not on the
    // original point.
    release(view(), thumb());
    EXPECT_EQ(actions, (Ints{1, 2}));
    ASSERT_EQ(slider->state(), 2);
    clear();
    // The state is still 2 from the drag, but the first key must report 2 again and not 3, because
    // it begins a new run. The repeat then gives 3, and the key release gives 4 and returns the
    // state to 0.
    key(view(), QEvent::KeyPress, QStringLiteral("+"));
    key(view(), QEvent::KeyPress, QStringLiteral("+"), true);
    key(view(), QEvent::KeyRelease, QStringLiteral("+"));
    EXPECT_EQ(actions, (Ints{2, 3, 4}));
    EXPECT_EQ(slider->state(), 0);
}

TEST_F(SliderFixture, TrackClickSetsTheValueThereAndPostsNothing) {
    // The value comes straight from the fraction: -100 + 200 * 0.4 = -20. The press already counts
    // as the change and reports 2, so no state 1 is seen, and the release adds 4.
    press(view(), track(0.4));
    EXPECT_DOUBLE_EQ(slider->value(), -20);
    release(view(), track(0.4));
    EXPECT_EQ(actions, (Ints{2, 4}));
    EXPECT_TRUE(posted.empty());
    clear();
    // Near the ends the click snaps to them; where the value is, nothing.
    for (auto [fraction, expected] : {std::pair{0.01, -100.0}, std::pair{0.995, 100.0}}) {
        // Plain mapping would give -98 for 0.01 and 99 for 0.995. The expected -100 and 100 show
        // the snap.
        press(view(), track(fraction));
        release(view(), track(fraction));
        EXPECT_EQ(slider->value(), expected) << fraction;
    }
}

TEST_F(SliderFixture, DragPastTheEndNeedsThePointerBack) {
    const QPointF start = thumb();
    press(view(), start);
    // Far beyond the track, so the thumb is stopped at its last position. For an 11-point thumb h
    // is 5, which puts its left edge at 186 - 6 = 180.
    drag(view(), start + QPointF(500, 0));
    const QRectF wf = view()->workFrame();
    const double h = std::floor(view()->thumbFrame().width() * 0.5);
    EXPECT_EQ(view()->thumbFrame().x(), wf.right() - (h + 1));
    EXPECT_EQ(slider->value(), 100);
    const double endX = view()->thumbFrame().x();
    // Coming back part of the way does not move the thumb...
    drag(view(), start + QPointF(400, 0));
    EXPECT_EQ(view()->thumbFrame().x(), endX);
    // ...until the pointer passes where the thumb stopped.
    const double stopPointer = start.x() + (endX - (start.x() - view()->thumbFrame().width() * 0.5));
    // The thumb travelled 50 points, from x 130 to 180, so it stopped while the pointer was 50
    // points right of the start. Ten points back from there has to move the thumb by exactly ten,
    // which shows that the grip on the thumb is the same as at the press.
    drag(view(), QPointF(stopPointer - 10, start.y()));
    EXPECT_DOUBLE_EQ(view()->thumbFrame().x(), endX - 10);
    release(view(), QPointF(stopPointer - 10, start.y()));
}

TEST_F(SliderFixture, DragsGiveWholeNumbersOrQuarters) {
    for (int format : {0, 1}) {
        slider->setValueFormat(format);
        // Six units over 100 points make a quarter about four points wide, so most of the small
        // moves below land between two permitted values and have to be rounded.
        slider->setMinValue(-3);
        slider->setMaxValue(3);
        slider->setValue(0);
        const QPointF start = thumb();
        press(view(), start);
        for (int i = 1; i <= 60; ++i) {
            // Runs from 29.23 points left of the start to 16.2 points right of it, crossing zero,
            // so negative and positive values are both rounded.
            drag(view(), start + QPointF(-30 + i * 0.77, 0));
            // Quarters become whole numbers when multiplied by 4, so one comparison serves both
            // formats.
            const double scaled = slider->value() * (format == 1 ? 4.0 : 1.0);
            EXPECT_EQ(scaled, std::round(scaled)) << "format " << format << " value " << slider->value();
        }
        release(view(), start);
    }
}

TEST_F(SliderFixture, DoubleClickResetsToTheDefault) {
    slider->setValue(40);
    doubleClick(view(), thumb());
    EXPECT_EQ(slider->value(), 0);
    // The first 1 and 4 are the first click and the next 1 is the second press. The single 2 is
    // the reset, and the two closing 4s come from the double-click and the final release.
    EXPECT_EQ(actions, (Ints{1, 4, 1, 2, 4, 4}));
    // On the title as well.
    slider->setValue(40);
    clear();
    doubleClick(view(), view()->titleFrame().center());
    EXPECT_EQ(slider->value(), 0);
    // Only the changes are counted here: wherever the double-click lands, the reset must be
    // reported exactly once.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), 2), 1);
    // At the default nothing changes.
    clear();
    doubleClick(view(), thumb());
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), 2), 0);
}

TEST_F(SliderFixture, PlusAndMinusKeysStepByOneFortieth) {
    key(view(), QEvent::KeyPress, QStringLiteral("+"));
    key(view(), QEvent::KeyPress, QStringLiteral("+"), true);
    key(view(), QEvent::KeyPress, QStringLiteral("="), true);
    // One fortieth of the 200-unit range is 5. The third step comes from "=", which counts as
    // plus.
    EXPECT_EQ(values, (std::vector<double>{5, 10, 15}));
    key(view(), QEvent::KeyRelease, QStringLiteral("+"));
    EXPECT_EQ(actions, (Ints{2, 3, 3, 4}));
    EXPECT_TRUE(posted.empty());
    // Two units below the maximum, so a full step would reach 103 and must stop at 100. The minus
    // key then starts from 100 and gives 95.
    slider->setValue(98);
    key(view(), QEvent::KeyPress, QStringLiteral("+"));
    EXPECT_EQ(slider->value(), 100);
    // Releasing the key ends the run, so the next press begins a new one.
    key(view(), QEvent::KeyRelease, QStringLiteral("+"));
    key(view(), QEvent::KeyPress, QStringLiteral("-"));
    EXPECT_EQ(slider->value(), 95);
    key(view(), QEvent::KeyRelease, QStringLiteral("-"));
}

TEST_F(SliderFixture, TypedEntry) {
    struct Case { const char* typed; bool escape; double expected; Ints reports; };
    // A number beyond the range is clamped, so 500 gives 100. An empty field, a lone "-" and
    // Escape all leave the 10 in place and report nothing. An applied entry reports a single 2
    // with no closing 4, and the state is back at 0 afterwards.
    for (const Case& c : {Case{"37", false, 37, {2}}, Case{"500", false, 100, {2}}, Case{"", false, 10, {}},
                          Case{"-", false, 10, {}}, Case{"44", true, 10, {}}}) {
        slider->setValue(10);
        clear();
        // A press and release on the field with no motion between them opens the editor. Motion
        // would start scrubbing instead.
        press(view(), field());
        release(view(), field());
        QLineEdit* edit = view()->enabledValueLabel();
        ASSERT_TRUE(view()->isTextEditing()) << c.typed;
        // Removes the text already in the field; otherwise the typed characters would be added to
        // it.
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, c.escape ? Qt::Key_Escape : Qt::Key_Return);
        EXPECT_FALSE(view()->isTextEditing()) << c.typed;
        EXPECT_EQ(slider->value(), c.expected) << c.typed;
        EXPECT_EQ(actions, c.reports) << c.typed;
        EXPECT_EQ(slider->state(), 0) << c.typed;
        EXPECT_TRUE(posted.empty());
    }
    // Letters never get in; a press anywhere outside the field applies.
    clear();
    press(view(), field());
    release(view(), field());
    view()->enabledValueLabel()->clear();
    QTest::keyClicks(view()->enabledValueLabel(), QStringLiteral("2a5"));
    EXPECT_EQ(view()->enabledValueLabel()->text(), QStringLiteral("25"));
    // The other button stands for any place outside the field. Unlike Escape, leaving this way
    // keeps the typed 25.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(view()->isTextEditing());
    EXPECT_EQ(slider->value(), 25);
    EXPECT_EQ(actions, (Ints{2}));
}

TEST_F(SliderFixture, ScrubbingMovesByEqualStepsWithTheHiddenPointerHeld) {
    slider->setValue(10);
    const QPointF pressed = field();
    // The pointer is held where the first motion took it.
    const QPointF start = pressed + QPointF(1, 0);
    // Taken before the press, since the release must put the pointer back at this screen position.
    const QPointF globalStart = view()->mapToGlobal(start);
    press(view(), pressed);
    std::vector<double> steps;
    double x = view()->thumbFrame().x();
    // Slow and fast motions, each from where the pointer is held.
    for (double dx : {0.0, 30.0, 3.0, -25.0, -1.0}) {
        drag(view(), start + QPointF(dx, 0));
        ASSERT_TRUE(view()->fineTuning());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
        // The thumb is measured and not the value, since one step is less than half a point and
        // need not change a rounded value.
        steps.push_back(view()->thumbFrame().x() - x);
        x = view()->thumbFrame().x();
    }
    // A motion the warp itself causes moves nothing.
    drag(view(), start);
    EXPECT_EQ(view()->thumbFrame().x(), x);
    // Slider width over value range, divided by three: 232 / 200 / 3 is about 0.387 points. The
    // same step is expected for a motion of 30 points and for one of 3.
    const double step = (232.0 / 200.0) / 3.0;
    const std::vector<double> signs{1, 1, 1, -1, -1};
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i], signs[i] * step, 1e-9) << i;
    EXPECT_TRUE(posted.empty());
    release(view(), start);
    // Scrubbing posts nothing while it moves and a single 4 at the end, unlike a thumb drag, which
    // also posts its steps.
    EXPECT_EQ(posted, (Ints{4}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(view()->lastMousePosition(), globalStart);
    // The system may move the real pointer a little later, so its position is polled for up to two
    // seconds.
    EXPECT_TRUE(uitest::waitUntil([&] { return QCursor::pos() == globalStart.toPoint(); }, 2000));
    EXPECT_EQ(actions.front(), 2);
    EXPECT_EQ(actions.back(), 4);
}

TEST_F(SliderFixture, LocalizedTitleWidensTheSlider) {
    // Returning nullopt leaves a key untranslated. The previous translator is kept, because the
    // setting is global and would otherwise leak into other tests.
    auto previous = umbrix::Localization::setTranslator([](std::string_view key, std::string_view) -> std::optional<std::string> {
        if (key == "Exposure") return std::string("Exposure (wide)");
        return std::nullopt;
    });
    slider->setKeyForLocalizedLabel(QStringLiteral("Exposure"));
    const QFontMetricsF m(view()->titleFont());
    // The extra width is the difference between the translated text and the key itself, measured
    // in the title's own font.
    const double wider = m.horizontalAdvance(QStringLiteral("Exposure (wide)")) - m.horizontalAdvance(QStringLiteral("Exposure"));
    EXPECT_GT(wider, 15.0);
    EXPECT_DOUBLE_EQ(slider->additionalWidth(), wider);
    EXPECT_EQ(slider->intrinsicContentSize().width(), qRound(232 + wider));
    EXPECT_EQ(slider->label(), QStringLiteral("Exposure (wide)"));
    // Restored before the second slider is made, so that "Contrast" is shown without the test's
    // translator and adds no width.
    umbrix::Localization::setTranslator(previous);
    QBSlider english;
    english.setKeyForLocalizedLabel(QStringLiteral("Contrast"));
    EXPECT_EQ(english.intrinsicContentSize(), english.size());
}

TEST_F(SliderFixture, DisabledSliderIgnoresEverything) {
    slider->setValue(10);
    slider->setSliderEnabled(false);
    EXPECT_DOUBLE_EQ(slider->alphaValue(), 0.4);
    EXPECT_DOUBLE_EQ(view()->alphaValue(), 0.4);
    // From here each way of changing the value is tried in turn: dragging the thumb, clicking the
    // track, the keys and the field. Hovering follows, and must not highlight.
    press(view(), thumb());
    drag(view(), thumb() + QPointF(30, 0));
    release(view(), thumb() + QPointF(30, 0));
    press(view(), track(0.9));
    release(view(), track(0.9));
    key(view(), QEvent::KeyPress, QStringLiteral("+"));
    key(view(), QEvent::KeyRelease, QStringLiteral("+"));
    press(view(), field());
    release(view(), field());
    EXPECT_FALSE(view()->isTextEditing());
    view()->mouseEntered();
    EXPECT_FALSE(view()->highlighted());
    EXPECT_EQ(slider->value(), 10);
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(posted.empty());
    // Enabling again restores full opacity, so the dimming is tied to the enabled state and is not
    // a lasting change.
    slider->setSliderEnabled(true);
    EXPECT_DOUBLE_EQ(view()->alphaValue(), 1.0);
}

TEST_F(SliderFixture, ZeroWidthRangeStaysFiniteAndUnchanged) {
    // With minimum and maximum equal, the range is 0, and any mapping that divides by it would
    // yield infinity or NaN. Each gesture below is followed by a check that nothing of the kind
    // reached the value or the thumb.
    slider->setMinValue(5);
    slider->setMaxValue(5);
    slider->setDefaultValue(5);
    slider->setValue(5);
    ASSERT_EQ(slider->value(), 5);
    const auto check = [&](const char* what) {
        EXPECT_TRUE(std::isfinite(slider->value())) << what;
        EXPECT_EQ(slider->value(), 5) << what;
        // The value could be clamped back to 5 while the thumb's position had already become NaN,
        // so the position is checked separately.
        EXPECT_TRUE(std::isfinite(view()->thumbFrame().x())) << what;
    };
    press(view(), thumb());
    drag(view(), thumb() + QPointF(20, 0));
    drag(view(), thumb() + QPointF(40, 0));
    release(view(), thumb());
    check("drag");
    press(view(), track(0.7));
    release(view(), track(0.7));
    check("track click");
    slider->setDefaultValue(0);  // so that scrubbing takes hold
    press(view(), field());
    drag(view(), field() + QPointF(5, 0));
    drag(view(), field() + QPointF(-5, 0));
    release(view(), field());
    check("scrub");
    key(view(), QEvent::KeyPress, QStringLiteral("+"));
    key(view(), QEvent::KeyRelease, QStringLiteral("+"));
    check("keys");
    press(view(), field());
    release(view(), field());
    view()->enabledValueLabel()->clear();
    // 7 lies outside the range of 5 to 5, so applying it has to clamp it back to 5.
    QTest::keyClicks(view()->enabledValueLabel(), QStringLiteral("7"));
    QTest::keyClick(view()->enabledValueLabel(), Qt::Key_Return);
    check("typing");
}

TEST_F(SliderFixture, RealParameterTravelsWithTheDragNotifications) {
    auto chain = QBEffectChain::defaultChain();
    QBParameterRef exposure = chain->parameterWithIdentifier(QBExposureEffect::exposureIdentifier());
    ASSERT_TRUE(exposure);
    // The slider takes over the parameter's limits, default and value first, so that positions on
    // the track stand for the parameter's own values.
    slider->setMinValue(exposure->minValue());
    slider->setMaxValue(exposure->maxValue());
    slider->setDefaultValue(exposure->defaultValue());
    slider->setValue(exposure->value());
    slider->setRepresentedObject(exposure);
    std::vector<int> states;
    int withParameter = 0;
    // A null sender listens to every slider, which is why the callback compares the sender itself
    // before it counts.
    auto any = umbrix::NotificationCenter::defaultCenter().addObserver(
        QBSliderDidChangeStateNotification, nullptr, [&](const umbrix::Notification& n) {
            states.push_back(n.userInfo.get<std::int8_t>("value").value_or(-1));
            if (n.userInfo.object<QBParameter>("representedObject") == exposure && n.sender == slider) ++withParameter;
        });
    // The row cell writes each report into the parameter.
    slider->setTarget([&](QBSlider* s) {
        // Only the first change goes through the undoable setter. The steps after it and the
        // release write plainly, so the whole drag rests on one undo entry. State 1, the bare
        // press, writes nothing.
        if (s->state() == 2) exposure->setUndoableValue(float(s->value()));
        else if (s->state() == 3 || s->state() == 4) exposure->setValue(float(s->value()));
    });
    const QPointF start = thumb();
    press(view(), start);
    for (int i = 1; i <= 4; ++i) drag(view(), start + QPointF(6 * i, 0));
    release(view(), start + QPointF(24, 0));
    // Four drag steps give three notifications and the release a fourth: as in the gesture table,
    // one step fewer is posted than is reported to the target.
    EXPECT_EQ(states, (Ints{2, 3, 3, 4}));
    EXPECT_EQ(withParameter, 4);
    // The parameter holds a float and the slider a double, so the slider's value is narrowed
    // before the comparison.
    EXPECT_FLOAT_EQ(exposure->value(), float(slider->value()));
    EXPECT_GT(exposure->value(), exposure->defaultValue());
}
