// The drawn progress indicator, probed in its rendered pixels, and the busy
// views made of pictures.
#include <gtest/gtest.h>

#include <QPointer>
#include <cmath>

#include "app/QBHorizontalProgressView.h"
#include "app/QBProgressIndicator.h"
#include "app/QBSpinner.h"
#include "ui/common/QBImageStore.h"
#include "ui/support/UiTestSupport.h"

namespace {

constexpr qreal kSide = 64;

// The middle of fin i (counted counter-clockwise from twelve o'clock).
QPointF finCentre(int i) {
    const qreal radius = (0.234375 + 0.421875) / 2 * kSide;
    const qreal angle = -2 * M_PI * i / 12;  // counter-clockwise on screen
    return {kSide / 2 + radius * std::sin(angle), kSide / 2 - radius * std::cos(angle)};
}

int alphaAt(const QImage& image, QPointF at) { return uitest::probe(image, at.x(), at.y()).alpha(); }

std::unique_ptr<QBProgressIndicator> freshIndicator() {
    auto indicator = std::make_unique<QBProgressIndicator>();
    indicator->resize(int(kSide), int(kSide));
    return indicator;
}

}  // namespace

TEST(QBProgressIndicator, StartsWithItsInitialValues) {
    QBProgressIndicator indicator;
    EXPECT_EQ(indicator.numFins(), 12);
    EXPECT_EQ(indicator.position(), 0);
    EXPECT_FALSE(indicator.isAnimating());
    EXPECT_EQ(indicator.color(), QColor(Qt::black));
    EXPECT_EQ(indicator.backgroundColor(), QColor(Qt::transparent));
    EXPECT_FALSE(indicator.drawsBackground());
    EXPECT_TRUE(indicator.isDisplayedWhenStopped());
    EXPECT_TRUE(indicator.usesThreadedAnimation());
    EXPECT_TRUE(indicator.isIndeterminate());
    EXPECT_EQ(indicator.doubleValue(), 0.0);
    EXPECT_EQ(indicator.maxValue(), 100.0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indicator.finColor(i).alpha(), 0);
}

TEST(QBProgressIndicator, TheLightRunsClockwiseFromTwelveOClock) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        auto indicator = freshIndicator();
        // Outside a window the indicator counts as spinning but nothing moves
        // it: the test steps it.
        indicator->startAnimation();
        ASSERT_TRUE(indicator->isAnimating());
        ASSERT_EQ(indicator->mechanism(), 0);
        const int expectedLit[] = {0, 11, 10};
        for (int step = 0; step < 3; ++step) {
            indicator->updateFrame();
            const int lit = expectedLit[step];
            EXPECT_EQ(indicator->position(), lit);
            const QImage image = uitest::renderWidget(*indicator, ratio);
            EXPECT_GT(alphaAt(image, finCentre(lit)), 240) << "step " << step;
            // The fin lit one step before has faded by 15 %; the next one is dim.
            if (step > 0) EXPECT_NEAR(alphaAt(image, finCentre(expectedLit[step - 1])), 0.85 * 255, 6);
            EXPECT_NEAR(alphaAt(image, finCentre((lit + 11) % 12)), 0.15 * 255, 6);
        }
    }
}

TEST(QBProgressIndicator, FinsFadeBy15PercentDownToTheFloor) {
    struct Row {
        bool displayedWhenStopped;
        double floor;
    };
    for (const Row row : {Row{true, 0.15}, Row{false, 0.01}}) {
        SCOPED_TRACE(row.floor);
        auto indicator = freshIndicator();
        indicator->setDisplayedWhenStopped(row.displayedWhenStopped);
        indicator->startAnimation();
        indicator->updateFrame();
        // Fins never lit go straight to the floor.
        EXPECT_NEAR(indicator->finColor(5).alphaF(), row.floor, 1e-3);
        for (int step = 1; step < 20; ++step) indicator->updateFrame();
        // After 20 steps the light is on fin (12 - 19 % 12) % 12 = 5; a fin lit
        // k steps ago has max(floor, 0.85^k).
        EXPECT_EQ(indicator->position(), 5);
        for (int age = 0; age < 12; ++age)
            EXPECT_NEAR(indicator->finColor((5 + age) % 12).alphaF(), std::max(row.floor, std::pow(0.85, age)), 2e-3)
                << "age " << age;
    }
    // Stopped, every fin shows at alpha 0.15, whatever its last light.
    auto indicator = freshIndicator();
    indicator->startAnimation();
    for (int step = 0; step < 20; ++step) indicator->updateFrame();
    indicator->stopAnimation();
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = uitest::renderWidget(*indicator, ratio);
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(alphaAt(image, finCentre(i)), 0.15 * 255, 6) << i;
    }
}

TEST(QBProgressIndicator, DeterminatePieFillsClockwiseFromTwelveOClock) {
    const qreal lw = 0.01 * kSide + 1, r = (kSide - lw) / 2.1, c = kSide / 2;
    struct Row {
        const char* what;
        double value, max;
        bool topRight, bottomRight, bottomLeft, topLeft;
    };
    const Row rows[] = {
        {"a quarter", 25, 100, true, false, false, false},
        {"three quarters", 75, 100, true, true, true, false},
        {"no maximum: the circle only", 25, 0, false, false, false, false},
        {"past the maximum: full", 150, 100, true, true, true, true},
    };
    for (const Row& row : rows)
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(ratio));
            auto indicator = freshIndicator();
            indicator->setMaxValue(row.max);
            indicator->setDoubleValue(row.value);
            EXPECT_FALSE(indicator->isIndeterminate());
            const QImage image = uitest::renderWidget(*indicator, ratio);
            const qreal d = r / 2;
            EXPECT_EQ(alphaAt(image, {c + d, c - d}) > 200, row.topRight);
            EXPECT_EQ(alphaAt(image, {c + d, c + d}) > 200, row.bottomRight);
            EXPECT_EQ(alphaAt(image, {c - d, c + d}) > 200, row.bottomLeft);
            EXPECT_EQ(alphaAt(image, {c - d, c - d}) > 200, row.topLeft);
            if (row.value == 25 && row.max == 100) {
                // The edges: just right of twelve o'clock in, just left out;
                // just above three o'clock in, just below out.
                EXPECT_GT(alphaAt(image, {c + 2, c - r / 2}), 200);
                EXPECT_LT(alphaAt(image, {c - 3, c - r / 2}), 30);
                EXPECT_GT(alphaAt(image, {c + r / 2, c - 2}), 200);
                EXPECT_LT(alphaAt(image, {c + r / 2, c + 3}), 30);
            }
            // The circle is always stroked.
            int ring = 0;
            for (qreal y = c + r - 1.5; y <= c + r + 1.5; y += 0.5) ring = std::max(ring, alphaAt(image, {c, y}));
            EXPECT_GT(ring, 150);
        }
}

TEST(QBProgressIndicator, StartingStoppingAndWindowsBehaviour) {
    QWidget window;
    window.resize(200, 200);
    window.show();

    // Starting a determinate indicator does nothing.
    auto* determinate = new QBProgressIndicator(&window);
    determinate->setDoubleValue(40);
    determinate->startAnimation();
    EXPECT_FALSE(determinate->isAnimating());
    EXPECT_EQ(determinate->mechanism(), 0);

    // Taken out of its window it stops; put back it stays stopped.
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        auto* indicator = new QBProgressIndicator(&window);
        indicator->setUsesThreadedAnimation(threaded);
        indicator->startAnimation();
        EXPECT_TRUE(indicator->isAnimating());
        EXPECT_EQ(indicator->mechanism(), threaded ? 2 : 1);
        indicator->setParent(nullptr);
        EXPECT_FALSE(indicator->isAnimating());
        EXPECT_EQ(indicator->mechanism(), 0);
        indicator->setParent(&window);
        EXPECT_FALSE(indicator->isAnimating());
        EXPECT_EQ(indicator->mechanism(), 0);
        delete indicator;
    }

    // Started outside a window, it starts when placed in one.
    auto* late = new QBProgressIndicator();
    late->setUsesThreadedAnimation(false);
    late->startAnimation();
    EXPECT_EQ(late->mechanism(), 0);
    late->setParent(&window);
    EXPECT_TRUE(late->isAnimating());
    EXPECT_EQ(late->mechanism(), 1);
    late->stopAnimation();

    // Hidden while stopped: hidden, shown while spinning, hidden again.
    auto* hiding = new QBProgressIndicator(&window);
    hiding->setDisplayedWhenStopped(false);
    EXPECT_TRUE(hiding->isHidden());
    hiding->startAnimation();
    EXPECT_FALSE(hiding->isHidden());
    hiding->stopAnimation();
    EXPECT_TRUE(hiding->isHidden());

    // Switching the mechanism while spinning keeps it spinning.
    auto* switching = new QBProgressIndicator(&window);
    switching->startAnimation();
    EXPECT_EQ(switching->mechanism(), 2);
    switching->setUsesThreadedAnimation(false);
    EXPECT_TRUE(switching->isAnimating());
    EXPECT_EQ(switching->mechanism(), 1);
    switching->setUsesThreadedAnimation(true);
    EXPECT_TRUE(switching->isAnimating());
    EXPECT_EQ(switching->mechanism(), 2);

    // Setting it determinate stops it.
    switching->setIndeterminate(false);
    EXPECT_FALSE(switching->isAnimating());
    EXPECT_EQ(switching->mechanism(), 0);
}

TEST(QBProgressIndicator, EveryPaintOfTheThreadedSpinIsOnTheGuiThread) {
    QWidget window;
    window.resize(100, 100);
    auto* indicator = new QBProgressIndicator(&window);
    indicator->resize(64, 64);
    window.show();
    indicator->startAnimation();
    ASSERT_EQ(indicator->mechanism(), 2);
    const int before = QBProgressIndicator::paintCount();
    // The thread moves the light and asks for repaints; the GUI thread paints.
    EXPECT_TRUE(uitest::waitUntil([&] { return QBProgressIndicator::paintCount() >= before + 3; }));
    EXPECT_EQ(QBProgressIndicator::offThreadPaintCount(), 0);
    // Deleting a spinning indicator ends its thread first.
    delete indicator;
}

TEST(QBBusyViews, CycleTheirPicturesCentredAsPlacedAtSetUp) {
    struct Row {
        const char* what;
        std::function<QBFrameCycleView*()> make;
        QStringList names;
        int cycleMs;
        QRect frame;
    };
    QStringList spinner, bar;
    for (int i = 0; i < 12; ++i) spinner << QStringLiteral("spinner%1").arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 1; i <= 5; ++i) bar << QStringLiteral("horizontal_progress_view_0%1").arg(i);
    const Row rows[] = {
        // 32 x 32 pictures in 45 x 40: x = 6.5 -> 7, y = 4.
        {"spinner", [] { return new QBSpinner(nullptr, QSize(45, 40)); }, spinner, 1000, QRect(7, 4, 32, 32)},
        // 120 x 12 pictures in 131 x 20: x = 5.5 -> 6, y = 4.
        {"bar", [] { return new QBHorizontalProgressView(nullptr, QSize(131, 20)); }, bar, 500, QRect(6, 4, 120, 12)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<QBFrameCycleView> view(row.make());
        EXPECT_EQ(view->frameNames(), row.names);
        EXPECT_EQ(view->cycleMs(), row.cycleMs);
        EXPECT_EQ(view->frameRect(), row.frame);
        view->resize(300, 300);
        EXPECT_EQ(view->frameRect(), row.frame) << "placed once";
        for (const QString& name : row.names) EXPECT_FALSE(QBImageStore::named(name, 2.0).isNull()) << name.toStdString();
        for (int i = 1; i <= int(row.names.size()); ++i) {
            view->advance();
            EXPECT_EQ(view->frameIndex(), i % row.names.size());
        }
        // The pictures differ from one to the next (the light moves).
        EXPECT_NE(QBImageStore::render(row.names[0], 1.0), QBImageStore::render(row.names[1], 1.0));
    }
}
