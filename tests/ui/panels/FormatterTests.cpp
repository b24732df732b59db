// The value formatters: reading, rounding, writing and the typing test.
#include <gtest/gtest.h>

#include <QVariant>
#include <optional>

#include "ui/panels/slider/QBFloatQuaterFormatter.h"
#include "ui/panels/slider/QBIntegerFormatter.h"

namespace formattertest {

// One typed text with the outcome for both formatters. The integer result is held as a double too,
// because getObjectValue writes a double through its out pointer.
struct ReadCase {
    const char* text;
    std::optional<double> integer;  // nullopt: refused
    std::optional<double> quarter;
};

}  // namespace formattertest

TEST(ValueFormatters, ReadAndRound) {
    using formattertest::ReadCase;
    const QBIntegerFormatter integer;
    const QBFloatQuaterFormatter quarter;
    const std::optional<double> no;
    // The quarter column is the nearest multiple of 0.25: 12.6 times 4 is 50.4, so 50 and 12.5,
    // while 0.38 gives 1.52, so 2 and 0.5. Integers beyond 32 bits are pinned to the int limits,
    // and large quarters are expected at float precision, so 3e10 becomes 30000001024. Overflow
    // past a double, as in 1e999, is refused.
    for (const ReadCase& c : {
             ReadCase{"12.6", 13, 12.5}, ReadCase{"-0.4", 0, -0.5}, ReadCase{" 7 ", 7, 7}, ReadCase{"\t7\n", 7, 7},
             ReadCase{"0.3", 0, 0.25}, ReadCase{"0.38", 0, 0.5}, ReadCase{"-1.1", -1, -1}, ReadCase{".5", 1, 0.5},
             ReadCase{"5.", 5, 5}, ReadCase{"+3", 3, 3}, ReadCase{"1e2", 100, 100}, ReadCase{"2.5E-1", 0, 0.25},
             ReadCase{"1e999", no, no}, ReadCase{"3e10", 2147483647, double(3e10f)}, ReadCase{"-3e10", -2147483648.0, double(-3e10f)},
             ReadCase{"7x", no, no}, ReadCase{"abc", no, no}, ReadCase{"nan", no, no}, ReadCase{"inf", no, no},
             ReadCase{"-inf", no, no}, ReadCase{"0x10", no, no}, ReadCase{"+", no, no}, ReadCase{"-", no, no},
             ReadCase{".", no, no}, ReadCase{"1e", no, no}, ReadCase{"", no, no}, ReadCase{"1 2", no, no},
             ReadCase{"\u0661", no, no}}) {
        const QString text = QString::fromUtf8(c.text);
        // No row expects -999, so a call that returns true without writing v fails the comparison
        // below.
        double v = -999;
        QString error;
        EXPECT_EQ(integer.getObjectValue(&v, text, &error), c.integer.has_value()) << c.text;
        // This asks whether the optional holds a value, not whether it is non-zero, so rows
        // expecting 0 are compared as well.
        if (c.integer) EXPECT_EQ(v, *c.integer) << c.text;
        else EXPECT_EQ(error, QString::fromUtf8("Couldn\u2019t convert to float")) << c.text;
        // Without this reset the integer result would satisfy rows such as " 7 ", where both
        // formatters expect the same number.
        v = -999;
        EXPECT_EQ(quarter.getObjectValue(&v, text, nullptr), c.quarter.has_value()) << c.text;
        if (c.quarter) {
            EXPECT_EQ(v, *c.quarter) << c.text;
        }
    }
    // No out pointer: still an answer.
    EXPECT_TRUE(integer.getObjectValue(nullptr, QStringLiteral("4")));
}

TEST(ValueFormatters, WriteRounded) {
    const QBIntegerFormatter integer;
    const QBFloatQuaterFormatter quarter;
    struct Case { QVariant object; const char* integer; const char* quarter; };
    // A null expectation means the object has no text form. Strings go through the same reading as
    // typed text, spaces included, and 12.3 becomes 12.25 because 49.2 quarters round to 49.
    for (const Case& c : {Case{QVariant(99.5), "100", "99.5"}, Case{QVariant(12.6), "13", "12.5"},
                          Case{QVariant(12.3), "12", "12.25"}, Case{QVariant(2), "2", "2"},
                          Case{QVariant(QStringLiteral(" 7 ")), "7", "7"},
                          Case{QVariant(std::numeric_limits<double>::quiet_NaN()), nullptr, nullptr},
                          Case{QVariant(std::numeric_limits<double>::infinity()), nullptr, nullptr},
                          Case{QVariant(QStringLiteral("abc")), nullptr, nullptr},
                          Case{QVariant(QPoint(1, 2)), nullptr, nullptr}, Case{QVariant(), nullptr, nullptr}}) {
        const QString i = integer.stringForObjectValue(c.object), q = quarter.stringForObjectValue(c.object);
        // A null string is required on refusal; an empty but non-null one would fail isNull.
        if (c.integer) EXPECT_EQ(i, QString::fromLatin1(c.integer)) << c.object.toString().toStdString();
        else EXPECT_TRUE(i.isNull()) << c.object.toString().toStdString();
        if (c.quarter) EXPECT_EQ(q, QString::fromLatin1(c.quarter)) << c.object.toString().toStdString();
        else EXPECT_TRUE(q.isNull());
    }
}

TEST(ValueFormatters, TypingTest) {
    const QBIntegerFormatter integer;
    const QBFloatQuaterFormatter quarter;
    struct Case { const char* text; bool integer; bool quarter; };
    // Typing follows other rules than reading: "" and "-" pass because a number may still follow,
    // though getObjectValue refuses both, while " 1" fails although surrounding spaces are
    // readable.
    for (const Case& c : {Case{"", true, true}, Case{"-", true, true}, Case{"-12", true, true}, Case{"12", true, true},
                          Case{"1.5", false, true}, Case{"-0.25", false, true}, Case{"1.", false, true},
                          Case{"1a", false, false}, Case{" 1", false, false}, Case{"1 ", false, false},
                          Case{"nan", false, false}, Case{"inf", false, false}, Case{"0x10", false, false},
                          Case{"1e999", false, false}, Case{"+", false, false}, Case{"--1", false, false}}) {
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(integer.isPartialStringValid(text), c.integer) << c.text;
        // Unfinished text such as "-" must be Acceptable, not merely Intermediate. For refused
        // text either of the other two states passes.
        EXPECT_EQ(integer.validate(text, pos) == QValidator::Acceptable, c.integer) << c.text;
        EXPECT_EQ(quarter.isPartialStringValid(text), c.quarter) << c.text;
    }
}
