#pragma once
// Writer of keyed archives.
//
// Layout (a binary property list, "bplist00", written by libplist):
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { "root": UID(1) }, "$objects": [ "$null", <object 1>, ... ] }
//   * UID 0 is nil ("$null").
//   * An instance is a dictionary { "$class": UID, <key>: <value>, ... } whose
//     "$class" points at one shared { "$classname", "$classes" } entry per class.
//   * Strings, numbers and data are plain primitives referenced by UID.
//   * encodeInt32/Int64/Bool/Float/Double write the value inline (no UID).
//   * encodeSize/Rect/Point write a string object "{w, h}", "{{x, y}, {w, h}}",
//     "{x, y}" (numbers printed like %.17g, see GeometryStrings.h).
//   * Arrays: { "NS.objects": [UIDs] }, class NSArray or NSMutableArray;
//     dictionaries: { "NS.keys": [UIDs], "NS.objects": [UIDs] }.
//   * A point value: { "NS.special": 1, "NS.pointval": UID -> "{x, y}" }, class NSValue.
//   * Objects encoded without a key get the keys "$0", "$1", ... of their owner.
//   * Keys beginning with "$" are escaped by doubling the "$".
//
// Determinism (equal contents give byte-identical archives; preset identifiers
// are digests of these bytes):
//   1. UIDs are assigned in depth-first encode order: an object takes the next
//      UID when it is first met, before anything it contains is encoded; a
//      class entry takes the next UID right after the keys of the first
//      instance of that class. A dictionary's keys are encoded before its values.
//   2. Instances are uniqued by identity (the same pointer is written once and
//      referenced again); strings and numbers are uniqued by value (a number's
//      kind and exact bits); class entries by class name. Data, arrays,
//      dictionaries and point values are written each time they are encoded.
//   3. An instance's keys appear in encode-call order, followed by "$class".
//   4. Dictionary entries are sorted by key (byte order) before encoding.
//   5. Reals are plist reals (libplist picks their width from the value alone);
//      floats widen to double exactly and read back bit for bit. No value goes
//      through decimal text except geometry strings.
//   6. The writer refuses what the reader would refuse: non-finite reals,
//      cycles, nesting deeper than the reader's limit, unregistered classes and
//      archives of 4 GiB or more.
//   7. Data objects of kReferencedDataBytes or more are not copied into the
//      property list: libplist lays the archive out around a short stand-in
//      for each, and the real bytes take the stand-in's place as the archive
//      is handed out (DataPieces). The bytes are exactly those libplist would
//      write with the data inside.
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>

#include "platform/archive/Archivable.h"
#include "platform/archive/ArchiveResult.h"
#include "platform/archive/DataPieces.h"

namespace umbrix::archive {

class KeyedArchiver;

// Handed to Archivable::encodeWithCoder. Valid only during that call.
class Encoder {
public:
    // Objects (UID references). A null object writes UID 0: the key is present and reads as nil.
    void encodeObject(const Object& object, std::string_view key);
    // Unkeyed object: stored under "$0", "$1", ... of the current object.
    void encodeObject(const Object& object);
    void encodeString(const std::string& value, std::string_view key);
    void encodeData(const Data& value, std::string_view key);
    // The same without copying the bytes: they are referenced until the
    // archive's pieces are gone and must stay unchanged while `owner` lives.
    void encodeData(const uint8_t* bytes, size_t size, std::shared_ptr<const void> owner, std::string_view key);
    void encodeNumber(const Number& value, std::string_view key);  // a number object (UID)
    void encodeArray(const std::vector<Object>& items, std::string_view key, bool isMutable = false);
    void encodeDictionary(const Dictionary& dictionary, std::string_view key);
    void encodePointValue(umbrix::Point point, std::string_view key);  // NSValue holding a point

    // Inline scalars.
    void encodeInt32(int32_t value, std::string_view key);
    void encodeInt64(int64_t value, std::string_view key);
    void encodeBool(bool value, std::string_view key);
    void encodeFloat(float value, std::string_view key);
    void encodeDouble(double value, std::string_view key);

    // Geometry strings (UID to a string object).
    void encodeSize(umbrix::Size value, std::string_view key);
    void encodeRect(const umbrix::Rect& value, std::string_view key);
    void encodePoint(umbrix::Point value, std::string_view key);

    // Makes the whole archive fail with this message (first failure wins).
    void fail(std::string message);
    bool failed() const;

private:
    friend class KeyedArchiver;
    explicit Encoder(KeyedArchiver& archiver) : archiver_(archiver) {}
    KeyedArchiver& archiver_;
};

// Data objects at least this large are referenced, not copied (rule 7).
inline constexpr size_t kReferencedDataBytes = size_t(1) << 16;

class KeyedArchiver {
public:
    // The archive of a root object (key "root" of "$top").
    static Result<Data> archivedData(const Object& root);
    static Result<Data> archivedData(const Archivable& root);
    // The same bytes as pieces, large data referenced where it lies (to be
    // streamed to a file). `referenceFrom` is the size from which data is
    // referenced instead of copied.
    static Result<DataPieces> archivedPieces(const Object& root, size_t referenceFrom = kReferencedDataBytes);
    static Result<DataPieces> archivedPieces(const Archivable& root, size_t referenceFrom = kReferencedDataBytes);

    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

private:
    friend class Encoder;
    struct Impl;
    KeyedArchiver();
    std::unique_ptr<Impl> impl_;
};

}  // namespace umbrix::archive
