// The crop bar on its real slider, fields and pickers, reporting to a
// recording owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <numbers>

#include "document/KVRect.h"
#include "imaging/QBCropDescription.h"
#include "ui/canvas/crop/QBCropBarController.h"
#include "ui/canvas/crop/QBCropRatioItem.h"
#include "ui/canvas/crop/QBCropRatioViewController.h"
#include "ui/common/QBAttributedTextField.h"
#include "ui/common/QBButton.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBPopoverManager.h"
#include "ui/common/QBSButton.h"
#include "ui/panels/slider/QBSlider.h"
#include "ui/panels/slider/QBSliderView.h"
#include "ui/support/UiTestSupport.h"

namespace croptest {

using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

// The description holds its rotation in radians and the slider its value in degrees, so the tests
// convert with value / 180 * kPi: 45 degrees is about 0.785.
constexpr double kPi = std::numbers::pi;

// Builds the description that a test hands to the bar. The rotation is in radians and may be NaN,
// which one test uses on purpose.
std::shared_ptr<QBCropDescription> description(Size image, const Rect& crop, double rotation = 0) {
    auto d = QBCropDescription::descriptionForImageSize(image);
    d->setCropRect(crop);
    d->setRotation(rotation);
    return d;
}

// The owner: records each code with what the description held then.
struct Owner {
    // A snapshot taken inside the callback. Later changes to the description don't reach it, so a
    // test can tell whether a value was written before the code was sent or only afterwards.
    struct Report {
        int code;
        double rotation;
        double sliderValue;
        Rect crop;
    };
    std::vector<Report> reports;
    // The codes in order of arrival, so one comparison checks their number and their sequence
    // together.
    std::vector<int> codes() const {
        std::vector<int> c;
        for (const Report& r : reports) c.push_back(r.code);
        return c;
    }
    // The lambda keeps a pointer to this Owner, so the Owner must stay at its address while a bar
    // holds the callback.
    QBCropBarController::Callback callback() {
        return [this](int code, QBCropBarController* bar) {
            const auto d = bar->cropDescription();
            // With no description the rotation is recorded as NaN, which equals nothing, so a
            // comparison of rotations on such a report fails instead of matching 0 by chance.
            reports.push_back({code, d ? d->rotation() : NAN, bar->angleSlider()->value(), d ? d->cropRect() : Rect()});
        };
    }
};

// A bar in a shown window, wired to its recording owner. The window is declared first, so it is
// destroyed last, after the bar whose view was made its child.
struct Bar {
    QWidget window;
    QBCropBarController bar;
    Owner owner;

    explicit Bar(Size minimum = {300, 200}) {
        // The window is 20 pixels taller than the bar and the view sits 10 down, which leaves a
        // margin of 10 above and below it.
        window.resize(QBCropBarController::kWidth, QBCropBarController::kHeight + 20);
        bar.view()->setParent(&window);
        bar.view()->move(0, 10);
        bar.setCallback(owner.callback());
        // The minimum is captured by value because the bar asks for it later, when the
        // constructor's parameter is gone.
        bar.setMinimumCropSizeCallback([minimum] { return minimum; });
        window.move(20, 300);
        window.show();
        // EXPECT and not ASSERT, since the fatal form returns from the function and can't be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // The tests type into fields and check hasFocus(), and keyboard focus belongs to the
        // active window, so construction waits for the activation to arrive.
        uitest::waitUntil([this] { return QApplication::activeWindow() == &window; });
    }
    // The popover manager is shared by the whole process. A picker left open by a failed assertion
    // would still be there in the next test, so it is dismissed here, while the window and the bar
    // still exist.
    ~Bar() { QBPopoverManager::sharedManager().dismissPopover(); }

    // Types `text` into a size field and ends with Return.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        // Selecting the old text first makes the typed characters replace it. Without this, "700"
        // would be added to the "1000" already shown.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        uitest::settle();
    }
};

// Compares corners to a millionth, as turning a rectangle brings rounding errors. The label tells
// which corner moved when a check fails.
void expectNear(Point a, Point b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-6) << what;
    EXPECT_NEAR(a.y, b.y, 1e-6) << what;
}

}  // namespace croptest

using namespace croptest;

TEST(CropBar, OutletsAreNamedChildrenWithTheirSettings) {
    Bar b;
    QWidget* view = b.bar.view();
    // The lookup goes by object name through the view's whole subtree, so renaming a child fails
    // here even if its accessor still works.
    for (const char* name : {"angleSlider", "guidesButton", "ratioButton", "widthTextField", "heightTextField",
                             "guidesLabel", "ratioLabel", "sizeLabel", "multiplyLabel", "applyButton", "cancelButton"})
        EXPECT_NE(view->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    QBSlider* slider = b.bar.angleSlider();
    EXPECT_EQ(slider->minValue(), -45);
    EXPECT_EQ(slider->maxValue(), 45);
    EXPECT_EQ(slider->valueFormat(), 1);
    EXPECT_EQ(slider->keyForLocalizedLabel(), QStringLiteral("Angle"));
    EXPECT_EQ(b.bar.ratioButton()->selectedFontColor(), QColor::fromRgbF(0.8863f, 0.7176f, 0.3725f, 1.0f));
    EXPECT_EQ(b.bar.ratioButton()->alignment(), Qt::AlignCenter);
    // Tests the one flag with & because the alignment may carry a vertical flag as well. The ratio
    // button above is compared with the full value.
    EXPECT_TRUE(b.bar.guidesButton()->alignment() & Qt::AlignLeft);
    // Fatal, because the next line dereferences the shadow.
    ASSERT_TRUE(b.bar.sizeLabel()->attributedStringValue().shadow);
    EXPECT_EQ(b.bar.sizeLabel()->attributedStringValue().shadow->offset, QPointF(1, 1));
    EXPECT_EQ(b.bar.applyButton()->shadowOffset(), QPointF(1, -1));
}

TEST(CropBar, AngleSliderSendsBeginChangeEndEachAfterWritingTheRotation) {
    Bar b;
    auto d = description({2000, 1500}, Rect(100, 100, 1000, 800));
    b.bar.setCropDescription(d);
    QBSliderView* slider = b.bar.angleSlider()->sliderView();
    // The thumb's centre depends on the value shown, so it is read after the description is set,
    // and read again before the second drag.
    const QPoint start = slider->thumbFrame().center().toPoint();

    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(b.owner.reports.empty()) << "a press alone sends nothing";
    for (int step = 1; step <= 3; ++step) QTest::mouseMove(slider, start + QPoint(12 * step, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, start + QPoint(36, 0));

    // Three moves and a release give four codes: one begin (1), two changes (0) and one end (2).
    EXPECT_EQ(b.owner.codes(), (std::vector<int>{1, 0, 0, 2}));
    // The description has to be written before the code is sent. If the callback ran first, a
    // report would pair the new slider value with the rotation of the step before.
    for (const Owner::Report& r : b.owner.reports) EXPECT_DOUBLE_EQ(r.rotation, r.sliderValue / 180.0 * kPi);
    EXPECT_GT(b.owner.reports.back().sliderValue, 0);
    EXPECT_DOUBLE_EQ(d->rotation(), b.bar.angleSlider()->value() / 180.0 * kPi);
    // Quarter degrees.
    EXPECT_DOUBLE_EQ(std::round(b.bar.angleSlider()->value() * 4) / 4, b.bar.angleSlider()->value());

    // Without a callback the slider writes nothing at all; sizes still change.
    b.bar.setCallback(nullptr);
    // The rotation left by the first drag. The second drag moves the thumb 45 pixels to the left,
    // so the slider's value has to part from it while the description keeps it.
    const double before = d->rotation();
    const QPoint again = slider->thumbFrame().center().toPoint();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, again);
    for (int step = 1; step <= 3; ++step) QTest::mouseMove(slider, again - QPoint(15 * step, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, again - QPoint(45, 0));
    EXPECT_NE(b.bar.angleSlider()->value() / 180.0 * kPi, before);
    EXPECT_EQ(d->rotation(), before);
    b.type(b.bar.widthTextField(), QStringLiteral("700"));
    EXPECT_NEAR(d->cropRect().width(), 700, 1e-6);
    // Still the four reports of the first drag: neither the second drag nor the typed width
    // reached the owner.
    EXPECT_EQ(b.owner.reports.size(), 4u);
}

TEST(CropBar, ShowsSizesRoundedAndTheAngleFolded) {
    // The shown angle is the rotation with whole turns removed: 350 - 360 = -10, -370 + 360 = -10
    // and 750 - 720 = 30. Sizes round to the nearest whole number, with the half going up: 799.4
    // shows 799, 0.4 shows 0 and 2.5 shows 3.
    struct Case {
        double degrees;
        Rect crop;
        double shownAngle;
        const char *width, *height;
    };
    const Case cases[] = {
        {350, Rect(10, 10, 1000, 800), -10, "1000", "800"},
        {10, Rect(10, 10, 1000.6, 799.4), 10, "1001", "799"},
        {-370, Rect(0, 0, 0.4, 2.5), -10, "0", "3"},
        {720 + 30, Rect(0, 0, 50, 50), 30, "50", "50"},
    };
    Bar b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        b.bar.setCropDescription(description({2000, 2000}, c.crop, c.degrees / 180.0 * kPi));
        // Degrees go to radians and back on the way to the slider, so the value is compared with a
        // tolerance.
        EXPECT_NEAR(b.bar.angleSlider()->value(), c.shownAngle, 1e-9);
        EXPECT_EQ(b.bar.widthTextField()->text(), QString::fromLatin1(c.width));
        EXPECT_EQ(b.bar.heightTextField()->text(), QString::fromLatin1(c.height));
    }
    // A rotation that is not a number shows 0; no description shows zeros.
    b.bar.setCropDescription(description({2000, 2000}, Rect(0, 0, 10, 10), NAN));
    EXPECT_EQ(b.bar.angleSlider()->value(), 0);
    b.bar.setCropDescription(nullptr);
    EXPECT_EQ(b.bar.widthTextField()->text(), QStringLiteral("0"));
    EXPECT_EQ(b.bar.heightTextField()->text(), QStringLiteral("0"));
    EXPECT_TRUE(b.owner.reports.empty()) << "showing a description reports nothing";
}

TEST(CropBar, TypedSizesBelowTheMinimumOrNotNumbersGiveTheMinimum) {
    // The text typed as a width, the minimum the owner gives, and the width the crop must end
    // with. "1e999" is beyond the range of a double, and "nan" and "inf" are words a number parser
    // may accept, so these check that no such value reaches the crop.
    struct Case {
        const char* text;
        Size minimum;
        double width;
    };
    const Case cases[] = {
        {"100", {300, 200}, 300}, {"0", {300, 200}, 300},   {"abc", {300, 200}, 300},
        {"nan", {300, 200}, 300}, {"inf", {300, 200}, 300}, {"-inf", {300, 200}, 300},
        {"1e999", {300, 200}, 300},
        // The bar's own floor of 18, also under a smaller or unusable minimum.
        {"5", {0, 0}, 18}, {"5", {NAN, INFINITY}, 18}, {"640.4", {300, 200}, 640.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new bar for each case, as the minimum is fixed when the fixture is built.
        Bar b(c.minimum);
        auto d = description({2000, 1500}, Rect(100, 100, 1000, 800));
        // Starts from a fixed ratio so that the check for freeform below proves something: typing
        // one side releases the ratio, and the height stays at 800.
        d->setAspectRatio({4, 3});
        b.bar.setCropDescription(d);
        b.type(b.bar.widthTextField(), QString::fromLatin1(c.text));
        EXPECT_NEAR(d->cropRect().width(), c.width, 1e-9);
        EXPECT_NEAR(d->cropRect().height(), 800, 1e-9);
        EXPECT_EQ(d->aspectRatio(), QBAspectRatioFreeform);
        // The field is rewritten with the accepted size, rounded. For 640.4 the crop keeps the
        // fraction while the field shows 640.
        EXPECT_EQ(b.bar.widthTextField()->text(), QString::number(std::lround(c.width)));
        // One typed size reports like a whole slider drag: begin, change, end.
        EXPECT_EQ(b.owner.codes(), (std::vector<int>{1, 0, 2}));
    }
    // Heights too.
    Bar b;
    auto d = description({2000, 1500}, Rect(100, 100, 1000, 800));
    b.bar.setCropDescription(d);
    b.type(b.bar.heightTextField(), QStringLiteral("nan"));
    EXPECT_EQ(d->cropRect().height(), 200);
}

TEST(CropBar, ANewSizeHoldsTheMinimumEdgeInTheTurnedFrame) {
    struct Case {
        const char* name;
        bool width;
        double rotation;
        double value;
    };
    const Case cases[] = {
        {"wider, turned", true, 0.2, 1200},  {"narrower, turned", true, -0.15, 700},
        {"taller, turned", false, 0.2, 900}, {"lower, turned back", false, -0.15, 500},
        {"wider, upright", true, 0, 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b;
        auto d = description({3000, 2400}, Rect(900, 700, 1000, 800), c.rotation);
        b.bar.setCropDescription(d);
        // Copied before typing, because the bar changes the description in place.
        const KVRect before(d->cropRect(), KVAspectRatioFreeform);
        KVRect turnedBefore = before;
        // The crop rectangle is stored upright with its rotation beside it. The edges are
        // therefore compared after turning both rectangles by the same angle, which is where the
        // user sees them.
        turnedBefore.setRotation(c.rotation);
        b.type(c.width ? b.bar.widthTextField() : b.bar.heightTextField(), QString::number(c.value));
        KVRect after(d->cropRect(), KVAspectRatioFreeform);
        after.setRotation(c.rotation);
        EXPECT_NEAR(d->cropRect().width(), c.width ? c.value : 1000, 1e-6);
        EXPECT_NEAR(d->cropRect().height(), c.width ? 800 : c.value, 1e-6);
        // Width: the minimum-x edge a-b stays; height: the minimum-y edge a-d.
        expectNear(after.a(), turnedBefore.a(), "a");
        // One fixed corner would still allow the rectangle to swing around it; two corners pin the
        // edge. Together with the unchanged other side this settles the whole rectangle.
        if (c.width) expectNear(after.b(), turnedBefore.b(), "b");
        else expectNear(after.d(), turnedBefore.d(), "d");
        EXPECT_EQ(d->rotation(), c.rotation);
        EXPECT_EQ(b.owner.codes(), (std::vector<int>{1, 0, 2}));
    }
}

TEST(CropBar, RatioAndGuidesPicksThroughThePickers) {
    // `resets` tells whether the pick puts the crop back to the full image. "Free" leaves it as it
    // was. The others reset it, 16 : 9 included, so after that pick the crop is 2000 by 1500 and
    // not yet 16 : 9.
    struct Case {
        const char* title;
        Size ratio;
        bool resets;
    };
    const Case cases[] = {
        {"Free", {0, 0}, false},
        {"16 : 9", {16, 9}, true},
        {"Original", QBAspectRatioOriginal, true},
        {"1 : 1", {1, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Bar b;
        auto d = description({2000, 1500}, Rect(100, 120, 1000, 800), 0.1);
        // 3 : 2 is in none of the cases, so each pick changes both the ratio and the button's
        // title.
        d->setAspectRatio({3, 2});
        b.bar.setCropDescription(d);
        EXPECT_EQ(b.bar.ratioButton()->title(), QStringLiteral("3 : 2"));
        QTest::mouseClick(b.bar.ratioButton(), Qt::LeftButton);
        ASSERT_TRUE(QBPopoverManager::sharedManager().popoverIsPresented());
        EXPECT_TRUE(b.bar.ratioButton()->isPushed());
        // The picker opens above its button.
        QWidget* popup = QBPopoverManager::sharedManager().popoverWindow();
        EXPECT_LE(popup->geometry().bottom(), b.bar.ratioButton()->mapToGlobal(QPoint(0, 0)).y() - 3);
        QBButton* item = nullptr;
        // Found by title and not by index, so the order of the buttons doesn't matter here.
        for (QBButton* candidate : b.bar.crRatioController()->buttons())
            if (candidate->title() == QString::fromLatin1(c.title)) item = candidate;
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item, Qt::LeftButton);
        // Lets pending events run, so the closing of the popover and the button's release are done
        // before they are checked.
        uitest::settle();
        EXPECT_FALSE(QBPopoverManager::sharedManager().popoverIsPresented());
        EXPECT_FALSE(b.bar.ratioButton()->isPushed());
        EXPECT_EQ(b.bar.ratioButton()->title(), QString::fromLatin1(c.title));
        EXPECT_EQ(d->aspectRatio(), c.ratio);
        EXPECT_EQ(d->cropRect(), c.resets ? Rect(0, 0, 2000, 1500) : Rect(100, 120, 1000, 800));
        EXPECT_EQ(b.owner.codes(), (std::vector<int>{1, 0, 2}));
    }

    Bar b;
    auto d = description({2000, 1500}, Rect(100, 120, 1000, 800));
    b.bar.setCropDescription(d);
    EXPECT_EQ(b.bar.guidesButton()->title(), QStringLiteral("Rule of Thirds"));
    QTest::mouseClick(b.bar.guidesButton(), Qt::LeftButton);
    ASSERT_TRUE(QBPopoverManager::sharedManager().popoverIsPresented());
    // The first guides button is Golden Ratio, whose type is 1, while Rule of Thirds has type 0. A
    // button's index is not its guides type.
    QTest::mouseClick(b.bar.crGuidesController()->buttons().at(0), Qt::LeftButton);
    uitest::settle();
    EXPECT_EQ(d->guidesType(), 1);
    EXPECT_EQ(b.bar.guidesButton()->title(), QStringLiteral("Golden Ratio"));
    EXPECT_EQ(d->cropRect(), Rect(100, 120, 1000, 800));
    // A guides pick sends a single change (0) without begin and end, unlike a ratio pick, and
    // leaves the crop alone.
    EXPECT_EQ(b.owner.codes(), (std::vector<int>{0}));

    // Apply and Cancel send 3 and 4 and change nothing.
    QTest::mouseClick(b.bar.applyButton(), Qt::LeftButton);
    QTest::mouseClick(b.bar.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(b.owner.codes(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(d->guidesType(), 1);
}

TEST(CropBar, TheSameObjectAgainRefreshesNothing) {
    Bar b;
    auto d = description({2000, 1500}, Rect(100, 100, 1000, 800));
    b.bar.setCropDescription(d);
    // Changes the description behind the bar's back. Passing the same pointer again must leave the
    // old 1000 and "Free" in place, so code that edits a description directly can't refresh the
    // bar this way.
    d->setCropRect(Rect(100, 100, 500, 400));
    d->setAspectRatio({16, 9});
    b.bar.setCropDescription(d);
    EXPECT_EQ(b.bar.widthTextField()->text(), QStringLiteral("1000"));
    EXPECT_EQ(b.bar.ratioButton()->title(), QStringLiteral("Free"));
    // A new object with the same values is shown.
    b.bar.setCropDescription(d->copy());
    // The bar compares objects and not values: the copy has the values the bar ignored a moment
    // ago, and now they are shown.
    EXPECT_EQ(b.bar.widthTextField()->text(), QStringLiteral("500"));
    EXPECT_EQ(b.bar.ratioButton()->title(), QStringLiteral("16 : 9"));
    EXPECT_TRUE(b.owner.reports.empty());
}

TEST(CropBar, ReturnEndsEditingTabMovesOnAndAnUntouchedFieldSendsNothing) {
    Bar b;
    auto d = description({2000, 1500}, Rect(100, 100, 1000, 800));
    b.bar.setCropDescription(d);
    QLineEdit* width = b.bar.widthTextField();
    QLineEdit* height = b.bar.heightTextField();

    // Leaving an untouched field sends nothing.
    width->setFocus();
    // Fatal, because the Tab below would prove nothing if the width field had no focus.
    ASSERT_TRUE(uitest::waitUntil([&] { return width->hasFocus(); }));
    QTest::keyClick(width, Qt::Key_Tab);
    EXPECT_TRUE(height->hasFocus());
    EXPECT_TRUE(b.owner.reports.empty());

    // Tab after a change moves on and sends the width once.
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("600"));
    QTest::keyClick(width, Qt::Key_Tab);
    uitest::settle();
    EXPECT_TRUE(height->hasFocus());
    EXPECT_EQ(d->cropRect().width(), 600);
    EXPECT_EQ(b.owner.codes(), (std::vector<int>{1, 0, 2}));

    // Return sends the height once and ends the editing.
    height->selectAll();
    QTest::keyClicks(height, QStringLiteral("500"));
    QTest::keyClick(height, Qt::Key_Return);
    uitest::settle();
    // Return leaves neither field focused, whereas Tab handed the focus on to the height field.
    EXPECT_FALSE(height->hasFocus());
    EXPECT_FALSE(width->hasFocus());
    EXPECT_EQ(d->cropRect().height(), 500);
    // Only one more group of three. Return also makes the field lose its focus, and that loss must
    // not send the height a second time.
    EXPECT_EQ(b.owner.codes(), (std::vector<int>{1, 0, 2, 1, 0, 2}));
}

// ---------------------------------------------------------------------------
// The pickers

namespace croptest {

// Reads the buttons themselves and not the selected item, so two buttons pushed at once, or a push
// left over from an earlier selection, would show up.
std::vector<QString> pushedTitles(const QBCropRatioViewController& c) {
    std::vector<QString> titles;
    for (QBButton* b : c.buttons())
        if (b->isPushed()) titles.push_back(b->title());
    return titles;
}

}  // namespace croptest

TEST(CropRatioPicker, SelectionFollowsTheDescription) {
    // The factory returns a raw pointer that the caller owns. The handler is empty because this
    // test only selects and never presses.
    std::unique_ptr<QBCropRatioViewController> ratio(QBCropRatioViewController::cropViewControllerForRatioWithHadler({}));
    struct RatioCase {
        Size ratio;
        const char* pushed;  // none when null
    };
    // The quotient decides, in either orientation: 1.5 : 1 and 2 : 3 both push "3 : 2", and 7 : 7
    // pushes "1 : 1". An error of 0.00001 is accepted and one of 0.0002 is not. Zero by zero is
    // "Free", but two tiny equal sides are still "1 : 1". "Original" needs both of its values, so
    // its width with a height of 1 matches nothing.
    const RatioCase ratioCases[] = {
        {{5, 4}, nullptr},       {{1.5, 1}, "3 : 2"},       {{2, 3}, "3 : 2"},   {{1.50001, 1}, "3 : 2"},
        {{1.5002, 1}, nullptr},  {{9, 16}, "16 : 9"},       {{7, 7}, "1 : 1"},   {{0, 0}, "Free"},
        {{1e-9, 1e-9}, "1 : 1"}, {QBAspectRatioOriginal, "Original"},
        {{QBAspectRatioOriginal.width, 1}, nullptr},
    };
    for (const RatioCase& c : ratioCases) {
        SCOPED_TRACE(testing::Message() << c.ratio.width << " : " << c.ratio.height);
        QBCropDescription d;
        d.setAspectRatio(c.ratio);
        // The same picker serves all cases, so a case without a match also checks that the
        // previous selection is cleared, as 1.5002 does right after "3 : 2".
        ratio->selectItemAccordingToCropDescription(d);
        if (!c.pushed) {
            EXPECT_TRUE(pushedTitles(*ratio).empty());
            EXPECT_EQ(ratio->selectedItem(), nullptr);
        } else {
            EXPECT_EQ(pushedTitles(*ratio), std::vector<QString>{QString::fromLatin1(c.pushed)});
            ASSERT_NE(ratio->selectedItem(), nullptr);
            EXPECT_EQ(ratio->selectedItem()->title, QString::fromLatin1(c.pushed));
        }
    }

    std::unique_ptr<QBCropRatioViewController> guides(
        QBCropRatioViewController::cropViewControllerForGuidesWithHadler({}));
    // Type 5 belongs to no item and comes last, when "Rule of Thirds" is still selected, so it
    // must clear that selection.
    const std::pair<int, const char*> guidesCases[] = {{1, "Golden Ratio"}, {0, "Rule of Thirds"}, {5, nullptr}};
    for (const auto& [type, title] : guidesCases) {
        QBCropDescription d;
        d.setGuidesType(type);
        guides->selectItemAccordingToCropDescription(d);
        if (title) EXPECT_EQ(pushedTitles(*guides), std::vector<QString>{QString::fromLatin1(title)});
        else EXPECT_EQ(guides->selectedItem(), nullptr);
    }
}

TEST(CropRatioPicker, APressClosesThePopoverBeforeTheHandlerAlsoForTheSelectedItem) {
    QWidget anchorWindow;
    auto* anchor = new QBButton(&anchorWindow);
    anchor->setGeometry(10, 10, 80, 24);
    anchorWindow.setGeometry(300, 500, 200, 60);
    anchorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchorWindow));

    std::vector<std::pair<QString, bool>> handled;  // title, popover still shown
    std::unique_ptr<QBCropRatioViewController> ratio(QBCropRatioViewController::cropViewControllerForRatioWithHadler(
        [&](const std::shared_ptr<QBCropRatioItem>& item) {
            handled.emplace_back(item->title, QBPopoverManager::sharedManager().popoverIsPresented());
        }));
    // The second round presses the item the first one selected. It must close the popover and call
    // the handler just the same, and the picker's view must be usable again after its first
    // dismissal.
    for (int round = 0; round < 2; ++round) {
        QBPopoverManager::sharedManager().showPopoverView(ratio->view(), anchor, QBPopoverManager::Above, 3, {});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ratio->view()->window()));
        QTest::mouseClick(ratio->buttons().at(3), Qt::LeftButton);
        uitest::settle();
    }
    ASSERT_EQ(handled.size(), 2u);
    for (const auto& [title, shown] : handled) {
        EXPECT_EQ(title, QStringLiteral("16 : 9"));
        // The popover is already gone when the handler runs, so a handler may open another one
        // without having it closed by this press.
        EXPECT_FALSE(shown);
    }
    EXPECT_EQ(pushedTitles(*ratio), std::vector<QString>{QStringLiteral("16 : 9")});
}

TEST(CropRatioPicker, GridSizesAndButtons) {
    std::unique_ptr<QBCropRatioViewController> ratio(QBCropRatioViewController::cropViewControllerForRatioWithHadler({}));
    std::unique_ptr<QBCropRatioViewController> guides(
        QBCropRatioViewController::cropViewControllerForGuidesWithHadler({}));
    const QPoint o = QBCropRatioViewController::kButtonsOffset;
    // Three columns of 67 with two gaps of 5 make 211, and two rows of 65 with one gap make 135.
    // The guides are two columns of 100 with one gap, 205, in a single row of 85. The offset is
    // added on both sides.
    EXPECT_EQ(ratio->view()->size(), QSize(211 + 2 * o.x(), 135 + 2 * o.y()));
    EXPECT_EQ(guides->view()->size(), QSize(205 + 2 * o.x(), 85 + 2 * o.y()));
    EXPECT_EQ(ratio->maxColumnCount(), 3);
    EXPECT_EQ(guides->maxColumnCount(), 2);

    const std::vector<QString> titles{"1 : 1", "3 : 2", "4 : 3", "16 : 9", "Free", "Original"};
    // The steps are button plus gap: 67 + 5 = 72 across and 65 + 5 = 70 down. The offset is not
    // part of a button's own geometry.
    const QPoint origins[] = {{0, 0}, {72, 0}, {144, 0}, {0, 70}, {72, 70}, {144, 70}};
    ASSERT_EQ(ratio->buttons().size(), 6u);
    const auto items = ratio->items();
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(ratio->buttons()[i]->title(), titles[i]);
        EXPECT_EQ(ratio->buttons()[i]->geometry(), QRect(origins[i], QSize(67, 65)));
        // "Free" and "Original" have no icon.
        EXPECT_EQ(items[i]->image().isNull(), i >= 4) << i;
        EXPECT_EQ(items[i]->cropRatioType, QBCropRatioItem::RatioItem);
    }
    EXPECT_EQ(guides->buttons().at(1)->geometry(), QRect(105, 0, 100, 85));
    EXPECT_EQ(ratio->itemImagePushed(true), QStringLiteral("crop_ratio_btn_on"));
    EXPECT_EQ(guides->itemImagePushed(false), QStringLiteral("crop_guides_btn"));
}

namespace croptest {

// The rows (or columns) of an icon's rectangle `box` that are line grey,
// inside its frame.
std::vector<int> linesAcross(const QImage& icon, const QRect& box, bool rows) {
    std::vector<int> found;
    const int from = rows ? box.top() + 1 : box.left() + 1;
    const int to = rows ? box.bottom() - 1 : box.right() - 1;
    for (int i = from; i <= to; ++i) {
        const QColor c = rows ? icon.pixelColor(box.left() + 2, i) : icon.pixelColor(i, box.top() + 2);
        // Red alone tells the colours apart: it is 106 in the lines and 49 in the dark fill. A
        // blended, half-transparent pixel doesn't count.
        if (c.alpha() == 255 && c.red() == 106) found.push_back(i);
    }
    return found;
}

// The opaque part of an icon.
QRect opaqueBounds(const QImage& icon) {
    // Starts as a null rectangle, which a union ignores, so the first visible pixel sets the
    // bounds and a fully transparent icon gives back a null one. Faint pixels count too.
    QRect r;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (icon.pixelColor(x, y).alpha() > 0) r |= QRect(x, y, 1, 1);
    return r;
}

}  // namespace croptest

TEST(CropRatioPicker, IconPixels) {
    struct Case {
        const char* name;
        QImage icon;
        QRect box;
        // Pixel positions in the whole icon, not in the box. For 3 : 2 the height is 32 * 2 / 3,
        // cut to 21, and the box starts at (32 - 21) / 2, cut to 5, so its rows are 12 and 18. The
        // golden lines of a 50 pixel icon lie near 0.382 and 0.618 of it, at 19 and 30.
        std::vector<int> rows, columns;
    };
    const Case cases[] = {
        {"thirds", QBCropRatioItem::imageForRuleOfThirds(), QRect(0, 0, 50, 50), {17, 32}, {17, 32}},
        {"golden", QBCropRatioItem::imageForGoldenRatio(), QRect(0, 0, 50, 50), {19, 30}, {19, 30}},
        // Thirds of 32: lines at 11.5 and 20.5; the rectangles centred.
        {"1 : 1", QBCropRatioItem::imageForRatio({1, 1}), QRect(0, 0, 32, 32), {11, 20}, {11, 20}},
        {"3 : 2", QBCropRatioItem::imageForRatio({3, 2}), QRect(0, 5, 32, 21), {5 + 7, 5 + 13}, {11, 20}},
        {"4 : 3", QBCropRatioItem::imageForRatio({4, 3}), QRect(0, 4, 32, 24), {4 + 8, 4 + 15}, {11, 20}},
        {"16 : 9", QBCropRatioItem::imageForRatio({16, 9}), QRect(0, 7, 32, 18), {7 + 6, 7 + 11}, {11, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.icon.isNull());
        // The image stays square whatever the ratio; only the drawn box inside it changes, with
        // transparent bands above and below.
        EXPECT_EQ(c.icon.width(), c.icon.height());
        EXPECT_EQ(opaqueBounds(c.icon), c.box);
        // The one-point frame and the dark inside.
        const QPoint in = c.box.topLeft() + QPoint(2, 2);
        EXPECT_EQ(c.icon.pixelColor(c.box.topLeft()), QColor(106, 106, 106));
        EXPECT_EQ(c.icon.pixelColor(in), QColor(49, 49, 49));
        EXPECT_EQ(linesAcross(c.icon, c.box, true), c.rows);
        EXPECT_EQ(linesAcross(c.icon, c.box, false), c.columns);
    }
    // Freeform and Original have no fixed shape to draw and NaN gives no usable one, so all three
    // yield a null image, which is why those two buttons have no icon.
    EXPECT_TRUE(QBCropRatioItem::imageForRatio(QBAspectRatioFreeform).isNull());
    EXPECT_TRUE(QBCropRatioItem::imageForRatio(QBAspectRatioOriginal).isNull());
    EXPECT_TRUE(QBCropRatioItem::imageForRatio({NAN, 1}).isNull());
    // The button backgrounds are in the named-image store.
    QBCropRatioViewController::registerImages();
    for (const char* name : {"crop_guides_btn", "crop_guides_btn_on", "crop_ratio_btn", "crop_ratio_btn_on"})
        EXPECT_FALSE(QBImageStore::named(QString::fromLatin1(name)).isNull()) << name;
}
