/*
 * Checks how QBToneCurve is written to and read from a keyed archive. Curves go through
 * KeyedArchiver and KeyedUnarchiver and are compared by value, hash and sampled table. Two tests
 * swap one side: a substitute decoder reads the raw keys of a real curve, and ForgedCurve writes
 * chosen keys for the real decoder. The class registry is shared state, so the helpers register
 * QBToneCurve before they archive.
 */
#include "imaging/QBToneCurve.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using umbrix::Point;
namespace ar = umbrix::archive;

// Returns null after recording a failure if either archiving or decoding fails, so callers must
// assert the result before dereferencing it.
std::shared_ptr<QBToneCurve> roundTrip(const QBToneCurve& curve) {
    QBToneCurve::registerArchiveClass();
    auto data = ar::KeyedArchiver::archivedData(curve);
    EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().message);
    if (!data.ok()) return nullptr;
    auto decoded = ar::KeyedUnarchiver::unarchiveObjectOfClass<QBToneCurve>(*data);
    EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().message);
    return decoded.ok() ? *decoded : nullptr;
}

// A table of n elements holds n + 1 floats, because both ends of the range are sampled; hence the
// extra entry in the copied range.
std::vector<float> tableOf(const QBToneCurve& curve, int64_t n) {
    auto table = curve.tableWithNumberOfElements(n);
    return std::vector<float>(table->elements(), table->elements() + n + 1);
}

TEST(ToneCurveArchive, RoundTripIsEqualWithEqualHash) {
    const QBToneCurve curves[] = {
        QBToneCurve({{0, 0}, {1, 1}}, 0.5),
        // Stored as given: unsorted, outside the unit square, awkward decimals.
        QBToneCurve({{0.7, 0.85}, {0.1, 0.3}, {-0.25, 1.5}, {1.0 / 3.0, 2.0 / 3.0}}, 0.123456789),
        QBToneCurve({}, 0.0),
        QBToneCurve({{0.5, 0.5}}, 1.0),
    };
    for (const QBToneCurve& curve : curves) {
        auto decoded = roundTrip(curve);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(*decoded == curve);
        EXPECT_EQ(decoded->hash(), curve.hash());
        EXPECT_EQ(decoded->controlPoints(), curve.controlPoints());
        EXPECT_EQ(tableOf(*decoded, 1024), tableOf(curve, 1024));
    }
}

TEST(ToneCurveArchive, WritesTheDocumentedLayout) {
    QBToneCurve::registerArchiveClass();
    auto data = ar::KeyedArchiver::archivedData(QBToneCurve({{0.25, 0.5}, {0.75, 1}}, 0.4));
    ASSERT_TRUE(data.ok());
    // Read the keys back through a class of our own registered under the name.
    struct Seen {
        std::vector<Point> points;
        double power = -1;
        std::string className;
    };
    // Static storage lets the decoder below, a lambda without captures, write to it.
    static Seen seen;
    ar::registerClass("QBToneCurve", {"QBToneCurve", "NSObject"}, [](ar::Decoder& coder) -> std::shared_ptr<ar::Archivable> {
        seen.className = coder.className();
        if (auto items = coder.decodeArray("controlPoints")) {
            for (const ar::Object& o : *items) {
                if (o.isPointValue()) seen.points.push_back(o.pointValue());
            }
        }
        // -1 marks a key that is absent or not readable as a double, so it can't be confused with
        // the 0.4 that was written.
        seen.power = coder.decodeDouble("power").value_or(-1);
        // The decoder has to hand back some object for decoding to succeed; the blank curve is
        // never looked at, since the test reads `seen`.
        return std::make_shared<QBToneCurve>();
    });
    auto decoded = ar::KeyedUnarchiver::unarchive(*data);
    // The real decoder goes back in before the first assertion, because a failed ASSERT leaves the
    // test at once and later tests would then decode through the substitute.
    QBToneCurve::registerArchiveClass();
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(seen.className, "QBToneCurve");
    EXPECT_EQ(seen.points, (std::vector<Point>{{0.25, 0.5}, {0.75, 1}}));
    EXPECT_EQ(seen.power, 0.4);
    auto info = ar::ClassRegistry::shared().find("QBToneCurve");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->classes, (std::vector<std::string>{"QBToneCurve", "NSObject"}));
}

// Writes arbitrary keys under the class name "QBToneCurve".
class ForgedCurve : public ar::Archivable {
public:
    explicit ForgedCurve(std::function<void(ar::Encoder&)> write) : write_(std::move(write)) {}
    std::string archiveClassName() const override { return "QBToneCurve"; }
    void encodeWithCoder(ar::Encoder& coder) const override { write_(coder); }

private:
    std::function<void(ar::Encoder&)> write_;
};

// An archiving failure is returned as an error too, and callers that expect an error would take it
// for a rejection. The EXPECT_TRUE on the archived data keeps such a run from passing.
ar::Result<std::shared_ptr<QBToneCurve>> decodeForged(std::function<void(ar::Encoder&)> write) {
    QBToneCurve::registerArchiveClass();
    auto data = ar::KeyedArchiver::archivedData(ForgedCurve(std::move(write)));
    EXPECT_TRUE(data.ok());
    if (!data.ok()) return data.error();
    return ar::KeyedUnarchiver::unarchiveObjectOfClass<QBToneCurve>(*data);
}

TEST(ToneCurveArchive, RejectsWrongKindsAndDefaultsMissingKeys) {
    EXPECT_FALSE(decodeForged([](ar::Encoder& c) {
                     c.encodeString("0,0 1,1", "controlPoints");
                     c.encodeDouble(0.5, "power");
                 }).ok());
    // One element of the wrong kind rejects the whole curve, although the point before it is
    // valid.
    EXPECT_FALSE(decodeForged([](ar::Encoder& c) {
                     c.encodeArray({ar::Object::pointValue({0, 0}), ar::Object::string("1,1")}, "controlPoints");
                     c.encodeDouble(0.5, "power");
                 }).ok());
    // The empty array is acceptable in itself, so the failure has to come from the string stored
    // as power.
    EXPECT_FALSE(decodeForged([](ar::Encoder& c) {
                     c.encodeArray({}, "controlPoints");
                     c.encodeString("half", "power");
                 }).ok());

    // A missing key is not an error, unlike a key of the wrong kind: the points default to empty
    // and the power to 0.
    auto empty = decodeForged([](ar::Encoder&) {});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE((*empty)->controlPoints().empty());
    EXPECT_EQ((*empty)->power(), 0.0);
    // A curve without points samples to the identity.
    EXPECT_EQ(tableOf(**empty, 64), tableOf(QBToneCurve({{0, 0}, {1, 1}}, 0.5), 64));
}

TEST(ToneCurveArchive, NonFiniteValuesDoNotBlockWritingAndKeepTheTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A point is dropped if either coordinate is non-finite, so the second and fourth go and three
    // remain. The NaN power comes back as the neutral 0.5. Sampling treats these values the same
    // way, which is why the table of the original still matches.
    const QBToneCurve curve({{0, 0.1}, {nan, 0.5}, {0.4, 0.7}, {0.6, inf}, {1, 0.9}}, nan);
    auto decoded = roundTrip(curve);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->controlPoints(), (std::vector<Point>{{0, 0.1}, {0.4, 0.7}, {1, 0.9}}));
    EXPECT_EQ(decoded->power(), 0.5);
    EXPECT_EQ(tableOf(*decoded, 512), tableOf(curve, 512));
}

}  // namespace
