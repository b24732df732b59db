// Progress sheets: one sheet per window, ends of unknown windows ignored,
// independent windows, the default title, and the console sheet's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "document/QBProgress.h"

namespace {

// Records what happens to the sheets it makes.
struct Log {
    std::vector<std::string> events;
};

// Keeps a reference to the log instead of a copy, so the log must outlive the sheet. The events
// stay readable after a sheet has ended.
struct FakeSheet : QBProgressSheet {
    Log& log;
    explicit FakeSheet(Log& l) : log(l) {}
    void begin(QBWindowHandle window, const std::optional<std::string>& title) override {
        // The handle is read back as a C string, so a test using this sheet must pass a pointer to
        // null-terminated text as its window. A missing title is logged as the default one:
        // beginning "main" without a title gives "begin main Processing...".
        log.events.push_back("begin " + std::string(static_cast<const char*>(window)) + " " +
                             title.value_or(QBProgress::kDefaultTitle));
    }
    void end() override { log.events.push_back("end"); }
};

struct FakeFactory : QBProgressSheetFactory {
    Log log;
    std::unique_ptr<QBProgressSheet> makeSheet() override { return std::make_unique<FakeSheet>(log); }
};

class QBProgressTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    // Holds the factory that SetUp displaced. TearDown puts it back, which also removes a factory
    // that a test body installed over the fake one.
    std::shared_ptr<QBProgressSheetFactory> previous;
    const char* main = "main";
    const char* other = "other";
    void SetUp() override { previous = QBProgress::setSheetFactory(factory); }
    void TearDown() override { QBProgress::setSheetFactory(previous); }
};

TEST_F(QBProgressTest, OneSheetPerWindowAndUnknownEndsIgnored) {
    QBProgress::beginProgressForWindow(main, std::string("Exporting"));
    QBProgress::beginProgressForWindow(main, std::string("Again"));  // already shows one
    QBProgress::beginProgressForWindow(nullptr);
    EXPECT_EQ(QBProgress::windows(), std::vector<QBWindowHandle>{main});
    EXPECT_EQ(QBProgress::sheets().size(), 1u);
    // A single event shows that the second begin neither made a new sheet nor retitled the first,
    // and that the null window got none.
    EXPECT_EQ(factory->log.events, std::vector<std::string>{"begin main Exporting"});

    QBProgress::endProgressForWindow(other);  // shows none
    QBProgress::endProgressForWindow(nullptr);
    EXPECT_TRUE(QBProgress::isProgressActive(main));
    EXPECT_EQ(factory->log.events.size(), 1u);

    QBProgress::endProgressForWindow(main);
    QBProgress::endProgressForWindow(main);  // a second end does nothing
    EXPECT_EQ(factory->log.events, (std::vector<std::string>{"begin main Exporting", "end"}));
    EXPECT_FALSE(QBProgress::isProgressActive(main));
    EXPECT_TRUE(QBProgress::windows().empty());
    EXPECT_TRUE(QBProgress::sheets().empty());
}

TEST_F(QBProgressTest, WindowsAreIndependentAndTheTitleDefaults) {
    QBProgress::beginProgressForWindow(main);
    QBProgress::beginProgressForWindow(other, std::string("Luminosity"));
    // An assertion that stops the test here, because sheets[1] below needs two entries. The order
    // checked is the order of the begins.
    ASSERT_EQ(QBProgress::windows(), (std::vector<QBWindowHandle>{main, other}));
    const auto sheets = QBProgress::sheets();
    QBProgress::endProgressForWindow(main);
    EXPECT_FALSE(QBProgress::isProgressActive(main));
    EXPECT_TRUE(QBProgress::isProgressActive(other));
    EXPECT_EQ(QBProgress::sheets(), std::vector<QBProgressSheet*>{sheets[1]});  // the other's sheet stays
    QBProgress::endProgressForWindow(other);
    // An "end" event doesn't name its window, so the log alone can't tell which sheet closed
    // first; the isProgressActive checks between the two ends do that.
    EXPECT_EQ(factory->log.events,
              (std::vector<std::string>{"begin main Processing...", "begin other Luminosity", "end", "end"}));
    EXPECT_FALSE(QBProgress::isProgressActive(main) || QBProgress::isProgressActive(other));
}

TEST_F(QBProgressTest, ConsoleSheetWritesTheTitleAndDoneOnlyForLongWork) {
    // Runs one begin and end against a temporary file and returns what was written. The rewind has
    // to come after the end, since reading starts at the file's current position.
    auto output = [](std::chrono::milliseconds delay, const std::optional<std::string>& title) {
        std::FILE* f = std::tmpfile();
        QBProgress::setSheetFactory(std::make_shared<QBConsoleProgressSheetFactory>(f, "cli: ", delay));
        QBProgress::beginProgressForWindow("console", title);
        QBProgress::endProgressForWindow("console");
        std::rewind(f);
        std::string text;
        // c is an int so that EOF stays distinct from every byte value.
        for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
        std::fclose(f);
        return text;
    };
    EXPECT_EQ(output(std::chrono::milliseconds(0), std::string("Saving a.qbd")), "cli: Saving a.qbd done\n");
    EXPECT_EQ(output(std::chrono::milliseconds(0), std::nullopt), "cli: Processing... done\n");
    // An hour cannot pass between the two calls, so neither the title nor "done" may appear.
    EXPECT_EQ(output(std::chrono::hours(1), std::string("quick")), "");  // ended before the delay
}

}  // namespace
