// The preset name sheet: when OK is enabled, trimming, refused names (taken,
// or unusable as a file name), and the callback exactly once per run.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "TemporaryPresetStore.h"
#include "TestParameters.h"
#include "presets/QBPresetManager.h"
#include "ui/panels/presets/QBPresetCreationPanel.h"
#include "ui/support/UiTestSupport.h"

namespace {

// Runs the one shared sheet over a window of its own and records each answer of the callback in
// `calls`. As the sheet is shared between tests, run() sets its title, text and button anew each
// time.
class PresetNameSheet : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // missing store or an unexposed window.
        ASSERT_TRUE(store.valid());
        window.resize(420, 220);
        window.move(60, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    static QBPresetCreationPanel& panel() { return QBPresetCreationPanel::shared(); }
    void run(const QString& text) {
        QBPresetCreationPanel::runPanelForWindow(&window, QStringLiteral("Enter preset name:"), text,
                                                 QStringLiteral("Add"), [this](bool cancelled, const QString& name) {
                                                     calls.push_back({cancelled, name});
                                                 });
        uitest::settle();
    }
    // A failed ASSERT leaves only this helper; the calling test goes on, with the failure
    // recorded.
    void addPreset(const std::string& name) {
        QBPresetParameters parameters;
        parameters["QBBasicTuneGroup"]["Test_A"] = testparams::value("A");
        QBPresetError error;
        ASSERT_TRUE(manager->createPresetWithName(name, parameters, &error)) << error.message;
    }
    void clickOk() { QTest::mouseClick(panel().okButton(), Qt::LeftButton); }

    struct Call {
        bool cancelled;
        QString name;
        // Lets a test compare the whole list at once, which checks the number of answers, their
        // order and their content together.
        bool operator==(const Call& o) const { return cancelled == o.cancelled && name == o.name; }
    };
    TemporaryPresetStore store;
    // Bound to a member of `store`, so it has to be declared after it.
    const std::unique_ptr<QBPresetManager>& manager = store.manager;
    QWidget window;
    std::vector<Call> calls;
};

}  // namespace

// The tab in "\tx " survives while the space after it goes. QString::trimmed() would remove both,
// so it cannot stand in for trimmedName().
TEST(QBPresetCreationPanelNames, TrimmingRemovesOnlySpacesAtTheEnds) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"  Soft  ", "Soft"}, {"   ", ""}, {" a b ", "a b"}, {"\tx ", "\tx"}, {"", ""}};
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(QBPresetCreationPanel::trimmedName(text), trimmed) << text.toStdString();
}

TEST_F(PresetNameSheet, OkIsEnabledWhileTheTextHasMoreThanSpaces) {
    run(QStringLiteral("Untitled"));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().titleLabel()->text(), QStringLiteral("Enter preset name:"));
    EXPECT_EQ(panel().okButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(panel().cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(panel().okButton()->isEnabled()) << "\"Untitled\" at once";
    EXPECT_EQ(panel().windowModality(), Qt::WindowModal);
    const std::vector<std::pair<QString, bool>> cases = {{"", false}, {"    ", false}, {" x ", true}, {"a", true}};
    for (const auto& [text, enabled] : cases) {
        panel().textField()->setText(text);
        EXPECT_EQ(panel().okButton()->isEnabled(), enabled) << '"' << text.toStdString() << '"';
    }
    // Typed text counts the same way.
    panel().textField()->clear();
    // Key events go through the line edit's own input handling, unlike setText above, so the
    // button is checked for both ways a text can change.
    QTest::keyClicks(panel().textField(), QStringLiteral("   "));
    EXPECT_FALSE(panel().okButton()->isEnabled());
    // Return with spaces only ends nothing and calls nothing.
    QTest::keyClick(panel().textField(), Qt::Key_Return);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_TRUE(calls.empty());
}

TEST_F(PresetNameSheet, AConfirmedNameArrivesTrimmedExactlyOnce) {
    run(QStringLiteral("Untitled"));
    panel().textField()->setText(QStringLiteral("  Soft  "));
    clickOk();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(calls, (std::vector<Call>{{false, QStringLiteral("Soft")}}));
    // The run has ended, so neither another click nor a direct cancel() may reach the callback a
    // second time.
    clickOk();
    panel().cancel();
    EXPECT_EQ(calls.size(), 1u) << "nothing more once the run ended";
}

TEST_F(PresetNameSheet, ATakenNameInAnyCaseIsRefusedWithTheTextSelected) {
    addPreset("Soft");
    run(QStringLiteral("Untitled"));
    EXPECT_FALSE(panel().errorLabel()->isVisible());
    // Differs from the stored "Soft" in case and in outer spaces, so it is found only if the name
    // is trimmed and then compared without regard to case.
    panel().textField()->setText(QStringLiteral("  sOFT "));
    clickOk();
    EXPECT_TRUE(panel().isVisible()) << "the sheet stays open";
    EXPECT_TRUE(panel().errorLabel()->isVisible());
    EXPECT_EQ(panel().errorLabel()->text(), QStringLiteral("This name is already taken"));
    // The selection covers the text as typed, spaces included: the refusal does not rewrite the
    // field, and typing replaces it.
    EXPECT_EQ(panel().textField()->selectedText(), QStringLiteral("  sOFT "));
    EXPECT_TRUE(calls.empty());

    // Cancel answers (cancelled, nothing) even with text; the next run hides the message.
    QTest::mouseClick(panel().cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(calls, (std::vector<Call>{{true, QString()}}));
    // The label belongs to the shared sheet, so a message from the last run would still show if a
    // new run did not hide it.
    run(QStringLiteral("Untitled"));
    EXPECT_FALSE(panel().errorLabel()->isVisible());
}

TEST_F(PresetNameSheet, NamesThatCannotNameAFileAreRefused) {
    run(QStringLiteral("Untitled"));
    QString longName;
    // The letter takes two bytes in UTF-8. Common file systems allow 255 bytes for a name, so 150
    // characters look short enough but their 300 bytes are not; the check has to count bytes.
    for (int i = 0; i < 150; ++i) longName += QChar(0x00E9);  // 300 bytes in UTF-8
    const std::vector<QString> refused = {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral(".hidden"),
                                          QStringLiteral("a\tb"), longName};
    // All the names go through one open run; a refusal must leave the sheet usable for the next
    // try.
    for (const QString& name : refused) {
        panel().textField()->setText(name);
        clickOk();
        EXPECT_TRUE(panel().isVisible()) << name.toStdString();
        EXPECT_EQ(panel().errorLabel()->text(), QStringLiteral("This name cannot be used for a preset"))
            << name.toStdString();
        EXPECT_TRUE(panel().errorLabel()->isVisible());
    }
    EXPECT_TRUE(calls.empty());
    // Escape cancels.
    QTest::keyClick(panel().textField(), Qt::Key_Escape);
    EXPECT_FALSE(panel().isVisible());
    // Five refusals add nothing, so the only answer is the cancel from Escape.
    EXPECT_EQ(calls, (std::vector<Call>{{true, QString()}}));
}

TEST_F(PresetNameSheet, ANewRunCancelsTheOneStillOpen) {
    std::vector<Call> first;
    // Started without run() so that its answers go to a list of their own and can be told from
    // those of the second run.
    QBPresetCreationPanel::runPanelForWindow(&window, QString(), QStringLiteral("A"), QStringLiteral("Add"),
                                             [&](bool c, const QString& n) { first.push_back({c, n}); });
    run(QStringLiteral("B"));
    // The replaced run must still get its answer, a cancel without the "A" it held; its caller
    // would otherwise wait for ever. The OK that follows belongs to "B" alone.
    EXPECT_EQ(first, (std::vector<Call>{{true, QString()}}));
    clickOk();
    EXPECT_EQ(calls, (std::vector<Call>{{false, QStringLiteral("B")}}));
    EXPECT_EQ(first.size(), 1u);
}
