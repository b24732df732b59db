// The skinned button: skins, looks by state, the icon arithmetic, clicks and
// titles.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "ui/common/QBFonts.h"
#include "ui/common/QBGeometrics.h"
#include "ui/common/QBImageStore.h"
#include "ui/common/QBSButton.h"
#include "ui/support/UiTestSupport.h"

// A window holding one code-made button, initialized after a turn of the
// event loop as it is in the program.
struct SButtonFixture : ::testing::Test {
    QWidget window;
    // The window is the parent and deletes the button. Buttons made this way initialize themselves
    // later, while tests that pass (nullptr, false) call awakeFromNib themselves.
    QBSButton* button = new QBSButton(&window);
    int actions = 0;

    SButtonFixture() {
        window.resize(240, 80);
        button->setGeometry(10, 10, 100, 24);
        button->setAction([this](QBSButton*) { ++actions; });
    }
    void initializeAndShow() {
        // Names, titles and modes set between construction and this call are therefore in place
        // before the images are built.
        EXPECT_FALSE(button->isInitialized());  // not in the creating turn
        window.show();
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(uitest::waitUntil([&] { return button->isInitialized(); }));
    }
};

namespace {

QColor pixel(const QPixmap& pm, qreal x, qreal y) {
    const QImage im = pm.toImage();
    // x and y are in points. Scaling by the pixmap's ratio and cutting off the fraction picks the
    // top left device pixel of that point: at ratio 2, x = 3 reads column 6.
    return im.pixelColor(int(x * pm.devicePixelRatio()), int(y * pm.devicePixelRatio()));
}

// A registered test image of a size, in one colour.
QString solidImage(const QString& name, QSizeF size, QColor color) {
    // The colour is captured by value because the painter can be called after this function has
    // returned.
    QBImageStore::registerPainter(name, size, [color](QPainter& p, const QSizeF& s) { p.fillRect(QRectF(QPointF(), s), color); });
    return name;
}

}  // namespace

TEST_F(SButtonFixture, WithoutImageOrSkinItDrawsTheDefaultSkinAtItsSize) {
    button->resize(100, 22);  // the skin's own height: the caps' pixels unscaled
    initializeAndShow();
    const QPixmap& image = button->defaultImage();
    ASSERT_FALSE(image.isNull());
    // A QPixmap reports its size in device pixels, so it is divided by the ratio to compare in
    // points.
    EXPECT_EQ(QSizeF(image.size()) / image.devicePixelRatio(), QSizeF(100, 22));
    EXPECT_TRUE(button->alternateImage().isNull());
    // Equal cache keys mean the very same pixmap, not just one that looks alike.
    EXPECT_EQ(button->currentImage().cacheKey(), image.cacheKey());
    // Both caps keep their widths: the image's edge columns are the caps'
    // own pixels, and the middle is the stretched centre.
    const qreal r = image.devicePixelRatio();
    // The parts are loaded at the image's own ratio so that pixel() reads matching device pixels
    // in both.
    const QPixmap left = QBImageStore::named(QStringLiteral("button_left"), r);
    const QPixmap right = QBImageStore::named(QStringLiteral("button_right"), r);
    const QPixmap center = QBImageStore::named(QStringLiteral("button_center"), r);
    const qreal capW = QBImageStore::sizeOfImageNamed(QStringLiteral("button_left")).width();
    // Samples the first two columns and the last one of a cap. A scaled cap would shift at least
    // its inner columns.
    for (qreal x : {0.0, 1.0, capW - 1}) {
        EXPECT_EQ(pixel(image, x, 11), pixel(left, x, 11)) << x;
        // Maps a column of the right cap to the end of the image: x = 0 is where the cap begins
        // and x = capW - 1 is column 99, the last.
        EXPECT_EQ(pixel(image, 100 - capW + x, 11), pixel(right, x, 11)) << x;
    }
    EXPECT_EQ(pixel(image, 50, 11), pixel(center, 0, 11));
    // And the widget shows it.
    const QImage shown = uitest::renderWidget(*button, 2.0);
    EXPECT_EQ(uitest::probe(shown, 0, 11), pixel(left, 0, 11));
    // The widget is 100 points wide, so column 99 must show the last column of the right cap.
    EXPECT_EQ(uitest::probe(shown, 99, 11), pixel(right, capW - 1, 11));
}

TEST_F(SButtonFixture, CustomSkinsTakeTheirOnSetOrElseTheNormalParts) {
    const QColor normal(10, 200, 10), on(200, 10, 10);
    // part[1] is the letter after the underscore. It is 'c' for the centre alone, which is made 1
    // point wide to be stretched, while the caps get 4.
    for (const char* part : {"_left", "_center", "_right"}) {
        solidImage(QStringLiteral("tskin") + QLatin1String(part), QSizeF(part[1] == 'c' ? 1 : 4, 24), normal);
        solidImage(QStringLiteral("tskin") + QLatin1String(part) + QStringLiteral("_on"), QSizeF(part[1] == 'c' ? 1 : 4, 24), on);
        solidImage(QStringLiteral("thalf") + QLatin1String(part), QSizeF(part[1] == 'c' ? 1 : 4, 24), normal);
    }
    // With the left part alone, the whole on set must be passed over. A choice made part by part
    // would show this colour in the left cap, which the probe at x = 2 would catch.
    solidImage(QStringLiteral("thalf_left_on"), QSizeF(4, 24), on);  // an incomplete on set
    struct Case {
        const char* skin;
        QColor alternate;
    } cases[] = {{"tskin", on}, {"thalf", normal}};
    for (const auto& c : cases) {
        QBSButton b(nullptr, false);
        b.resize(60, 24);
        b.setThreePartImageName(QString::fromLatin1(c.skin));
        // Builds the images from the names and size set above, so it comes after the setters.
        b.awakeFromNib();
        ASSERT_FALSE(b.defaultImage().isNull()) << c.skin;
        ASSERT_FALSE(b.alternateImage().isNull()) << c.skin;
        EXPECT_EQ(pixel(b.defaultImage(), 30, 12), normal) << c.skin;
        // Points 2 and 58 lie inside the two 4-point caps of the 60-point button, which cover 0 to
        // 4 and 56 to 60.
        EXPECT_EQ(pixel(b.alternateImage(), 2, 12), c.alternate) << c.skin;
        EXPECT_EQ(pixel(b.alternateImage(), 58, 12), c.alternate) << c.skin;
    }
}

TEST(QBSButton, UnknownImageNamesDoNotCrash) {
    // Declared before the button and so still there while the button is set up, drawn and
    // destroyed.
    uitest::WarningCatcher warnings;
    QBSButton b(nullptr, false);
    b.resize(80, 22);
    b.setThreePartImageName(QStringLiteral("no_such_skin"));
    b.setIconImageName(QStringLiteral("no_such_icon"));
    b.setDisabledImageName(QStringLiteral("no_such_disabled"));
    b.setHighlightedImageName(QStringLiteral("no_such_highlight"));
    b.setTitle(QStringLiteral("Title"));
    b.awakeFromNib();
    EXPECT_TRUE(b.defaultImage().isNull());
    EXPECT_TRUE(b.alternateImage().isNull());
    EXPECT_FALSE(b.hasIcon());
    b.highlightOnMouse(true);
    EXPECT_FALSE(b.isHighlighted());  // no highlighted image: no highlight
    b.setEnabled(false);
    // Asks the QWidget base by name because the button has an isEnabled of its own. Here the
    // widget itself is switched off; with a disabled image it stays on and the button drops the
    // clicks.
    EXPECT_FALSE(b.QWidget::isEnabled());  // no disabled image: the dimmed look
    (void)uitest::renderWidget(b, 2.0);
}

TEST(QBSButton, IconBesideACentredTitle) {
    const QString icon = solidImage(QStringLiteral("t_icon16"), QSizeF(16, 12), Qt::white);
    QBSButton b(nullptr, false);
    b.resize(100, 24);
    b.setIconImageName(icon);
    b.setTitle(QStringLiteral("Layers"));
    // A fixed title width keeps the numbers below independent of the font.
    b.setTitleWidthOverride(40);
    b.awakeFromNib();
    // half 8; x = ceil(50 - 20 - 8) + 1; y = round(12 - 6 - 0) - 2; indent = 8 + 0 + 30 + 2.
    EXPECT_EQ(b.iconFrame(), QRectF(23, 4, 16, 12));
    EXPECT_EQ(b.attributedTitle().indent, 40);
    EXPECT_EQ(b.attributedTitle().alignment, Qt::AlignLeft);
    EXPECT_EQ(b.attributedAlternateTitle().indent, 40);

    // The same with the title measured in Roboto.
    ASSERT_TRUE(QBFonts::robotoAvailable());
    // A negative override means none, so the title is measured again. There is no second
    // awakeFromNib: the setters must renew the layout on their own.
    b.setTitleWidthOverride(-1);
    b.setTitle(QStringLiteral("Layers"));
    const float W = QBGeometrics::widthForHeight(QStringLiteral("Layers"), 24, b.buttonFont());
    // Guards the two formulas below, which would also hold for a title wrongly measured as having
    // no width.
    ASSERT_GT(W, 10);
    EXPECT_EQ(b.iconFrame().x(), std::ceil(50.0f - W / 2 - 8) + 1);
    EXPECT_EQ(b.attributedTitle().indent, 8 + std::round((100.0f - W) * 0.5f) + 2);
    // The icon's right edge meets the title's start within a point or two.
    EXPECT_NEAR(b.iconFrame().right(), b.attributedTitle().indent, 2.0);
}

TEST_F(SButtonFixture, DisabledWithAnImageShowsItDimsTheIconAndIgnoresClicks) {
    button->setDisabledImageName(QStringLiteral("sbutton_disabled"));
    button->setIconImageName(QStringLiteral("layers_icon"));
    button->setTitle(QStringLiteral("Add"));
    initializeAndShow();
    button->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->QWidget::isEnabled());  // the widget stays enabled; we ignore clicks
    // The ratio is taken from the image on show, so the store is asked for the same rendering and
    // the cache keys can match.
    EXPECT_EQ(button->currentImage().cacheKey(),
              QBImageStore::named(QStringLiteral("sbutton_disabled"), button->currentImage().devicePixelRatio()).cacheKey());
    EXPECT_EQ(button->iconAlpha(), 0.5);
    // The widget is still enabled and receives the click, so it is the button's own check that
    // must drop it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(actions, 0);
    button->setEnabled(true);
    EXPECT_EQ(button->currentImage().cacheKey(), button->defaultImage().cacheKey());
    EXPECT_EQ(button->iconAlpha(), 1.0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
}

TEST_F(SButtonFixture, DisablingClearsTheHighlight) {
    button->setHighlightedImageName(QStringLiteral("sbutton_highlighted"));
    initializeAndShow();
    button->highlightOnMouse(true);
    EXPECT_TRUE(button->isHighlighted());
    // A different key shows that the highlighted image has really replaced the default one.
    EXPECT_NE(button->currentImage().cacheKey(), button->defaultImage().cacheKey());
    button->setEnabled(false);
    EXPECT_FALSE(button->isHighlighted());
    button->highlightOnMouse(true);  // not while disabled
    EXPECT_FALSE(button->isHighlighted());
    button->setEnabled(true);
    // Enabling does not bring back the highlight that disabling cleared.
    EXPECT_EQ(button->currentImage().cacheKey(), button->defaultImage().cacheKey());
}

TEST_F(SButtonFixture, MomentaryActionFiresOnPressOnly) {
    button->setMomentaryAction(true);
    initializeAndShow();
    QTest::mousePress(button, Qt::LeftButton);
    // The press both sends the action and flips the state to On. The release then changes neither.
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(button->state(), QBSButton::On);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(button->state(), QBSButton::On);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(actions, 2);
    // The state alternates from press to press, so the second one turns it Off again. Two clicks
    // make two actions, not four.
    EXPECT_EQ(button->state(), QBSButton::Off);
}

TEST_F(SButtonFixture, MomentaryStyleIsOnOnlyWhilePressed) {
    button->setHasMomentaryStyle(true);
    initializeAndShow();
    QTest::mousePress(button, Qt::LeftButton);
    // Unlike a momentary action, this style ties the state to the mouse: On when pressed and Off
    // again on release, with no memory between clicks.
    EXPECT_EQ(button->state(), QBSButton::On);
    EXPECT_TRUE(button->isDown());
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(button->state(), QBSButton::Off);
    EXPECT_FALSE(button->isDown());
}

TEST_F(SButtonFixture, APlainClickSendsTheActionOnReleaseAndATogglingOneFlipsFirst) {
    button->setToggles(true);
    std::vector<int> seen;
    // Replaces the fixture's action, so the counter plays no part here. The state is recorded as
    // the action sees it.
    button->setAction([&](QBSButton* b) { seen.push_back(b->state()); });
    initializeAndShow();
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(seen.empty());
    QTest::mouseRelease(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The press and release make the first click and mouseClick the second. The action finds On
    // and then Off, so the flip comes before it.
    EXPECT_EQ(seen, (std::vector<int>{QBSButton::On, QBSButton::Off}));
}

TEST(QBSButton, TitlesFallBackAndUnderlineInTheirOwnColours) {
    const QColor normal(200, 200, 200), selected(255, 190, 60);
    QBSButton b(nullptr, false);
    b.resize(100, 24);
    b.setUnderlineText(true);
    b.setButtonFontColor(normal);
    b.setSelectedButtonFontColor(selected);
    b.setTitle(QStringLiteral("Mask"));
    b.awakeFromNib();
    EXPECT_EQ(b.attributedAlternateTitle().text, QStringLiteral("Mask"));  // no alternate title: the title
    // Runs the same checks on both titles, each against its own colour, so an underline that took
    // the other title's colour would fail.
    for (const auto& [t, color] : {std::pair{b.attributedTitle(), normal}, std::pair{b.attributedAlternateTitle(), selected}}) {
        EXPECT_TRUE(t.underline);
        EXPECT_EQ(t.color, color);
        EXPECT_EQ(t.underlineColor, color);
        EXPECT_EQ(t.shadowColor, QColor::fromRgbF(0, 0, 0, 0.5f));
        EXPECT_EQ(t.shadowOffset, QPointF(1, -1));
    }
    // Default colours: 0.95 grey, and the selected one follows it.
    QBSButton plain(nullptr, false);
    // Read without awakeFromNib: the default colours are there straight after construction.
    EXPECT_EQ(plain.buttonFontColor(), QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1.0f));
    EXPECT_EQ(plain.selectedButtonFontColor(), plain.buttonFontColor());
}

TEST(QBSButton, DropDownArrowAndIndent) {
    QBSButton b(nullptr, false);
    b.resize(100, 24);
    b.setDropDown(true);
    b.setTitle(QStringLiteral("Normal"));
    b.awakeFromNib();
    // The arrow's size is asked from the store so that the expected frame follows the image.
    const QSizeF a = QBImageStore::sizeOfImageNamed(QStringLiteral("dropdown_arrow"));
    // The arrow ends 10 points before the right edge, at x = 90. Vertically it is centred, rounded
    // up and moved down by 1: an arrow 6 points tall would start at 9 + 1 = 10.
    EXPECT_EQ(b.dropDownArrowFrame(),
              QRectF(100 - 10 - a.width(), std::ceil((24 - a.height()) * 0.5) + 1, a.width(), a.height()));
    EXPECT_EQ(b.attributedTitle().alignment, Qt::AlignLeft);
    EXPECT_EQ(b.attributedTitle().indent, 10);
}

TEST(QBSButton, UnderlinesArePaintedInTheTitlesOwnColours) {
    // Drawn with and without the underline: the pixels that differ show it.
    const QColor normal(40, 220, 40), selected(230, 40, 200);
    // Makes a fresh button for each picture, so two pictures of the same state differ in the
    // underline alone.
    auto render = [&](bool underline, int state) {
        QBSButton b(nullptr, false);
        b.resize(100, 24);
        b.setThreePartImageName(QStringLiteral("no_background"));  // the title alone
        // Without an offset no shadow sticks out beside the text to blend into the pixels being
        // compared.
        b.setShadowOffset(QPointF(0, 0));
        b.setUnderlineText(underline);
        b.setButtonFontColor(normal);
        b.setSelectedButtonFontColor(selected);
        b.setTitle(QStringLiteral("Mask"));
        b.awakeFromNib();
        b.setState(state);
        return uitest::renderWidget(b, 2.0);
    };
    uitest::WarningCatcher warnings;  // the missing skin is reported
    // The alpha limit leaves out faint antialiased edges. The two colours lie 190 apart in red and
    // 180 in green, so with a tolerance below 24 no pixel can match both.
    auto near = [](const QColor& c, const QColor& want) {
        return c.alpha() > 200 && std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
               std::abs(c.blue() - want.blue()) < 24;
    };
    // The state picks which title is drawn: color is what its underline must have and other is the
    // colour that must not appear.
    struct Case {
        int state;
        QColor color, other;
    } cases[] = {{QBSButton::Off, normal, selected}, {QBSButton::On, selected, normal}};
    for (const auto& c : cases) {
        const QImage with = render(true, c.state), without = render(false, c.state);
        int inColour = 0, inOther = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                // Equal pixels are letters or empty ground. Skipping them keeps the letters, which
                // have the same colour, out of the count.
                if (with.pixel(x, y) == without.pixel(x, y)) continue;
                // near() returns a bool, which adds 1 for a match and 0 otherwise.
                inColour += near(with.pixelColor(x, y), c.color);
                inOther += near(with.pixelColor(x, y), c.other);
            }
        // At least a full device-pixel row under the title ("Mask" is over
        // 20 points wide), none in the other title's colour.
        EXPECT_GT(inColour, 40) << c.state;
        EXPECT_EQ(inOther, 0) << c.state;
    }
}
