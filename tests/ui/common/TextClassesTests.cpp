// Localized text fields and menus, decorated texts, centring and measuring.
#include <gtest/gtest.h>

#include <QTest>
#include <map>

#include "platform/foundation/Localization.h"
#include "ui/common/QBAttributedTextField.h"
#include "ui/common/QBAutoAppNameFixTextField.h"
#include "ui/common/QBFonts.h"
#include "ui/common/QBGeometrics.h"
#include "ui/common/QBMenu.h"
#include "ui/common/QBMenuItem.h"
#include "ui/common/QBSizeTextLabel.h"
#include "ui/common/QBTextField.h"
#include "ui/common/QBVertCenteredTextFieldCell.h"
#include "ui/support/UiTestSupport.h"


// Installs a small translation table and records the comments asked with.
struct Translations : ::testing::Test {
    // Gains an entry for each call of the translator, also when no translation is found, so its
    // length shows whether a lookup took place at all.
    std::vector<std::pair<std::string, std::string>> asked;
    // setTranslator hands back the translator it replaces. It must be put back at the end because
    // the installed one captures this fixture.
    umbrix::Localization::Translator previous;

    Translations() {
        previous = umbrix::Localization::setTranslator(
            [this](std::string_view key, std::string_view comment) -> std::optional<std::string> {
                asked.emplace_back(std::string(key), std::string(comment));
                // std::less<> lets find() take the string_view key as it is, without building a
                // std::string.
                static const std::map<std::string, std::string, std::less<>> table = {
                    {"Opacity", "Deckkraft"}, {"Angle", "Winkel"}, {"File", "Datei"},
                    {"Open", "Öffnen"},       {"Hello", "Hallo"},  {"Greeting umbrix rw", "Gruss von umbrix rw"}};
                auto it = table.find(key);
                // nullopt stands for "no translation", and the caller then keeps the text it asked
                // with.
                if (it == table.end()) return std::nullopt;
                return it->second;
            });
    }
    ~Translations() override { umbrix::Localization::setTranslator(previous); }
};


TEST_F(Translations, TextFieldTranslatesItsFirstAndLaterTexts) {
    QBTextField field(QStringLiteral("Opacity"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("Deckkraft"));
    field.setStringValue(QStringLiteral("Angle"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("Winkel"));
    field.setStringValue(QStringLiteral("No translation"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("No translation"));
    ASSERT_FALSE(asked.empty());
    // The first lookup comes from the constructor, so the initial text is translated too, and with
    // the comment meant for text fields.
    EXPECT_EQ(asked.front(), (std::pair<std::string, std::string>{"Opacity", "LocalizedTextFieldValue"}));
}

TEST_F(Translations, MenusTranslateTitlesButNotAttributedTitles) {
    QBMenu menu(QStringLiteral("File"));
    EXPECT_EQ(menu.title(), QStringLiteral("Datei"));
    EXPECT_EQ(asked.back().second, "LocalizedMenuTitle");
    QBMenuItem item(QStringLiteral("Open"));
    EXPECT_EQ(item.title(), QStringLiteral("Öffnen"));
    EXPECT_EQ(asked.back().second, "LocalizedMenuItem");
    // Noted before the call below. "Open" does have a translation, so an unchanged count and title
    // show that attributed titles bypass the table.
    const std::size_t before = asked.size();
    item.setAttributedTitle(QBAttributedString{QStringLiteral("Open"), QBFonts::roboto(12), {}, {}, {}});
    EXPECT_EQ(item.title(), QStringLiteral("Open"));
    EXPECT_EQ(asked.size(), before);  // not looked up at all
    ASSERT_TRUE(item.attributedTitle().has_value());
    item.setTag(7);
    item.setRepresentedObject(QStringLiteral("seven"));
    EXPECT_EQ(item.tag(), 7);
    EXPECT_EQ(item.representedObject().toString(), QStringLiteral("seven"));
}

TEST_F(Translations, AppNameFieldTranslatesThenFixesTheName) {
    QBAutoAppNameFixTextField field;
    const QFont own = QBFonts::roboto(9);
    field.setFont(own);
    // Translation has to come first. The table knows the key with "umbrix rw" in lower case;
    // fixing the name beforehand would turn it into "Greeting Umbrix RW", which has no entry.
    field.setStringValue(QStringLiteral("Greeting umbrix rw"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("Gruss von Umbrix RW"));
    // An attributed value ends as plain text in the field's own font.
    field.setAttributedStringValue(QBAttributedString{QStringLiteral("made by UMBRIX RW"), QBFonts::roboto(30),
                                                      QColor(Qt::red), true, {}});
    // The name is found in capitals as well, so the match does not depend on case. The rest of the
    // text is kept, as the table has no entry for it.
    EXPECT_EQ(field.stringValue(), QStringLiteral("made by Umbrix RW"));
    // The field's 9 pixels remain, not the 30 of the attributed value, and the red is dropped in
    // the same way.
    EXPECT_EQ(field.font().pixelSize(), own.pixelSize());
    EXPECT_FALSE(field.attributedStringValue().color.has_value());
}

TEST_F(Translations, AttributedFieldShadowsAndUnderlinesEveryLaterText) {
    QBAttributedTextField field(QStringLiteral("Hello"));
    // Underline and colour are set before awakeFromNib, which builds the decorated value from
    // them.
    field.setUnderlineText(true);
    field.setTextColor(QColor(200, 100, 50));
    field.awakeFromNib();
    EXPECT_TRUE(field.initialized());
    EXPECT_EQ(field.stringValue(), QStringLiteral("Hallo"));
    auto check = [&](const QString& expected) {
        const QBAttributedString& v = field.attributedStringValue();
        EXPECT_EQ(v.text, expected);
        // ASSERT leaves the lambda here if there is no shadow, before the lines below dereference
        // the optional.
        ASSERT_TRUE(v.shadow.has_value());
        // The y offset counts upward, so (1, -1) falls one point to the right and one down.
        EXPECT_EQ(v.shadow->offset, QPointF(1, -1));
        // Compared with a tolerance because QColor stores its channels as 16-bit integers, which
        // cannot hold 0.5 exactly.
        EXPECT_NEAR(v.shadow->color.alphaF(), 0.5, 1e-4);
        EXPECT_EQ(v.underline, std::optional<bool>(true));
        EXPECT_EQ(v.color, std::optional<QColor>(QColor(200, 100, 50)));
    };
    check(QStringLiteral("Hallo"));
    // The later text is translated and then decorated again, with no second awakeFromNib.
    field.setStringValue(QStringLiteral("Angle"));
    check(QStringLiteral("Winkel"));

    // No shadow when not needed.
    QBAttributedTextField plain(QStringLiteral("Hello"));
    plain.setNoNeedShadow(true);
    plain.awakeFromNib();
    EXPECT_FALSE(plain.attributedStringValue().shadow.has_value());
    // Not set at all, which is different from a stored false: nobody asked for an underline here.
    EXPECT_FALSE(plain.attributedStringValue().underline.has_value());
}

TEST_F(Translations, AttributedFieldLeavesAnEmptyValueAlone) {
    QBAttributedTextField field;
    field.customInitialization();
    // With no text there is nothing to decorate, so the field does not count as initialized
    // either.
    EXPECT_FALSE(field.initialized());
    EXPECT_FALSE(field.attributedStringValue().shadow.has_value());
}

TEST_F(Translations, AttributedFieldSendsDoubleClicksToItsDelegate) {
    QBAttributedTextField field(QStringLiteral("Hello"));
    field.resize(100, 20);
    field.show();
    int doubleClicks = 0;
    QTest::mouseDClick(&field, Qt::LeftButton);  // without a delegate: nothing happens
    field.setTextFieldDelegate([&](QBAttributedTextField* f) {
        EXPECT_EQ(f, &field);
        ++doubleClicks;
    });
    // A single click must not reach the delegate. The count is read before the double click so
    // that the two cannot be confused.
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(doubleClicks, 0);
    QTest::mouseDClick(&field, Qt::LeftButton);
    EXPECT_EQ(doubleClicks, 1);
}

TEST(QBAttributedTextField, DrawsTheShadowOnePointRightAndDown) {
    QBAttributedTextField field;
    field.resize(60, 30);
    // Gives the field its font and white colour. The plain text set next keeps both and adds the
    // shadow.
    field.setAttributedStringValue({QStringLiteral("I"), QBFonts::roboto(24), QColor(Qt::white), {}, {}});
    field.setStringValue(QStringLiteral("I"));  // gets the shadow
    const QImage img = uitest::renderWidget(field, 1.0);
    // Somewhere the shadow shows: a dark, half-transparent pixel beside white ones.
    int shadow = 0, white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The letter is opaque and white. The shadow is black at half opacity, an alpha of
            // about 128, so it falls into the 60 to 200 band tested next.
            if (c.alpha() > 200 && c.red() > 200) ++white;
            else if (c.alpha() > 60 && c.alpha() < 200 && c.red() < 40) ++shadow;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(shadow, 0);
}

TEST(QBGeometrics, MeasuresTextsLikeTheLayoutDoes) {
    const QFont font = QBFonts::roboto(13);
    const QFontMetricsF fm(font);
    // An empty text has no height at all, not that of one blank line.
    EXPECT_EQ(QBGeometrics::sizeForWidth(QString(), 100, 100, font), QSizeF(0, 0));
    const float one = QBGeometrics::heightForWidth(QStringLiteral("One line"), 500, font);
    EXPECT_NEAR(one, fm.height(), 1.5);
    // A final line break adds nothing; one inside adds a line.
    EXPECT_FLOAT_EQ(QBGeometrics::heightForWidth(QStringLiteral("One line\n"), 500, font), one);
    // The text fits easily into 500 points, so the second line comes from the break and not from
    // wrapping.
    EXPECT_NEAR(QBGeometrics::heightForWidth(QStringLiteral("One\nline"), 500, font), 2 * one, 0.01);
    // Of the two final breaks the last adds nothing, while the first opens an empty second line:
    // two lines, not one or three.
    EXPECT_NEAR(QBGeometrics::heightForWidth(QStringLiteral("One\n\n"), 500, font), 2 * one, 0.01);
    // Wrapping at a narrow width.
    EXPECT_GT(QBGeometrics::heightForWidth(QStringLiteral("several words that wrap"), 40, font), 2 * one);
    // Width for a one-line height is the text's advance.
    EXPECT_NEAR(QBGeometrics::widthForHeight(QStringLiteral("Exposure"), 100, font),
                fm.horizontalAdvance(QStringLiteral("Exposure")), 0.6);
    // Lines beyond the height are left out.
    EXPECT_NEAR(QBGeometrics::sizeForWidth(QStringLiteral("a\nb\nc"), 500, float(one * 2 + 1), font).height(),
                2 * one, 0.01);
}

TEST(QBGeometrics, NoFontMeasuresZeroAndLogsTheError) {
    uitest::WarningCatcher warnings;
    // A null font gives a zero size and a logged error in place of a crash.
    EXPECT_EQ(QBGeometrics::sizeForWidth(QStringLiteral("text"), 10, 10, nullptr), QSizeF(0, 0));
    EXPECT_EQ(warnings.count(QStringLiteral("Error: cannot compute size with nil font")), 1);
}

TEST(QBVertCenteredTextFieldCell, CentresOneLineWhileNotEditing) {
    // A 40-point field with a 16-point line draws from y = 12, 2 points taller.
    EXPECT_EQ(QBVertCenteredTextFieldCell::centeredRect(QRectF(0, 0, 100, 40), 16.0f), QRectF(0, 12, 100, 42));
    // (41 - 16) / 2 = 12.5 is rounded down to 12, which becomes the y of the result; the top of
    // the bounds, 7, does not enter into it. The height grows by 2 to 43, and x and width pass
    // through.
    EXPECT_EQ(QBVertCenteredTextFieldCell::centeredRect(QRectF(5, 7, 100, 41), 16.0f), QRectF(5, 12, 100, 43));
    QBVertCenteredTextFieldCell cell(QBFonts::roboto(13));
    const float line = cell.lineHeight();
    const QRectF bounds(0, 0, 120, 40);
    EXPECT_EQ(cell.drawingRectForBounds(bounds).top(), std::floor((40 - double(line)) / 2));
    // The editor opens on the centred line; while it opens the bounds are kept.
    QRectF opened;
    QRectF whileEditing;
    // The callback runs in the middle of the call, the one time the cell counts as editing, so the
    // rectangle for that state is taken inside it.
    cell.editWithFrame(bounds, [&](const QRectF& r) {
        opened = r;
        EXPECT_TRUE(cell.isEditingOrSelecting());
        whileEditing = cell.drawingRectForBounds(bounds);
    });
    EXPECT_EQ(opened, QBVertCenteredTextFieldCell::centeredRect(bounds, line));
    EXPECT_EQ(whileEditing, bounds);
    // The flag has to drop again when the call returns, or later drawing would keep the uncentred
    // bounds.
    EXPECT_FALSE(cell.isEditingOrSelecting());
}

TEST(QBSizeTextLabel, DrawsADarkFramedBoxAndStaysOutOfTheTabChain) {
    QBSizeTextLabel label;
    label.resize(60, 20);
    // ClickFocus does not include tab focus, so the Tab key passes the label by while a click can
    // still focus it.
    EXPECT_EQ(label.focusPolicy(), Qt::ClickFocus);
    // At both ratios the frame must be one point wide, which is one device pixel or two.
    for (qreal ratio : {1.0, 2.0}) {
        const QImage img = uitest::renderWidget(label, ratio);
        EXPECT_EQ(uitest::probe(img, 0, 0), QColor(50, 50, 50)) << ratio;
        EXPECT_EQ(uitest::probe(img, 59, 10), QColor(50, 50, 50)) << ratio;
        EXPECT_EQ(uitest::probe(img, 1, 1), QColor(28, 28, 28)) << ratio;
        // In a 60 by 20 label the frame takes column 59 and row 19, so (58, 18) is the last point
        // of the inside.
        EXPECT_EQ(uitest::probe(img, 58, 18), QColor(28, 28, 28)) << ratio;
    }
}

TEST(QBFonts, RobotoIsAvailable) {
    EXPECT_TRUE(QBFonts::robotoAvailable());
    const QFont f = QBFonts::roboto(13);
    // QFontInfo tells which font was really matched. Asking the QFont would just repeat the
    // requested name, even with a substitute in use.
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Roboto"));
    EXPECT_EQ(f.pixelSize(), 13);
}
