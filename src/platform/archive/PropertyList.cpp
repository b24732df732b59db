/*
 * Turns a dictionary of named values into a binary property list and reads one back. Writing
 * encodes the entries as a row of pieces, derives the offset table from their sizes and hands the
 * bytes to a sink; sizing runs the same layout, so both agree. Reading scans the raw bytes first,
 * lets libplist parse them with large data cut out, then fills the map from the parsed nodes. The
 * typed getters look into that map and don't convert between types.
 */
#include "platform/archive/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/archive/PlistNode.h"

namespace umbrix::archive {

using detail::PlistPtr;
using Code = ArchiveError::Code;

namespace {
// The pointer leads into the map itself, so it holds only until that entry is replaced or the map
// goes away.
template <class T>
const T* entry(const std::map<std::string, FlatPlist::Value>& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return nullptr;
    return std::get_if<T>(&it->second);
}
}  // namespace

const std::string* FlatPlist::string(const std::string& key) const { return entry<std::string>(entries_, key); }
// An entry stored through setDataPieces is another alternative of the variant, so it yields
// nullptr here.
const std::vector<uint8_t>* FlatPlist::data(const std::string& key) const {
    return entry<std::vector<uint8_t>>(entries_, key);
}
std::optional<int64_t> FlatPlist::integer(const std::string& key) const {
    auto* v = entry<int64_t>(entries_, key);
    return v ? std::optional<int64_t>(*v) : std::nullopt;
}
std::optional<double> FlatPlist::real(const std::string& key) const {
    auto* v = entry<double>(entries_, key);
    return v ? std::optional<double>(*v) : std::nullopt;
}
std::optional<bool> FlatPlist::boolean(const std::string& key) const {
    auto* v = entry<bool>(entries_, key);
    return v ? std::optional<bool>(*v) : std::nullopt;
}

// The writer lays the file out as: header, the dictionary (object 0), the
// keys (objects 1..n), the values (objects n+1..2n), the offset table and the
// trailer; equal values are not shared, which every reader accepts.
namespace {

// Big-endian integer of `width` bytes.
void putBig(std::string& out, uint64_t v, int width) {
    // Most significant byte first: 0x1234 at width 2 gives 0x12, 0x34. Bits above the width are
    // dropped silently, so the caller must choose a width that fits.
    for (int i = width - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Marker byte with a small count in its low nibble, or nibble 0xF followed by
// an integer object holding the count.
void putMarker(std::string& out, uint8_t type, uint64_t count) {
    // 15 can't go into the nibble, because 0xF there announces a separate count. Data of 14 bytes
    // starts with 0x4E, data of 15 bytes with 0x4F 0x10 0x0F.
    if (count < 15) {
        out.push_back(char(type | count));
        return;
    }
    out.push_back(char(type | 0x0F));
    // The low nibble of the integer marker is the power of two of its width, so a count of 300
    // becomes 0x11 0x01 0x2C.
    if (count <= 0xFF) out.push_back(char(0x10)), putBig(out, count, 1);
    else if (count <= 0xFFFF) out.push_back(char(0x11)), putBig(out, count, 2);
    else if (count <= 0xFFFFFFFFull) out.push_back(char(0x12)), putBig(out, count, 4);
    else out.push_back(char(0x13)), putBig(out, count, 8);
}

// UTF-8 (already checked) as UTF-16 code units.
std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        int extra = 0;
        // The lead byte gives the sequence length and the top bits. For E2 82 AC, cp starts as
        // 0x2, two bytes follow, and the loop below builds 0x20AC.
        if (c >= 0xF0) cp = c & 0x07, extra = 3;
        else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
        else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
        for (int k = 1; k <= extra && i + size_t(k) < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        // Code points past 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // splits into 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// The encoded object of a string: ASCII (type 5) or UTF-16 big-endian (type 6).
void putString(std::string& out, const std::string& s) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        putMarker(out, 0x50, s.size());
        out += s;
        return;
    }
    const std::u16string u = utf16(s);
    // The count is in code units, not bytes, and a surrogate pair counts as two.
    putMarker(out, 0x60, u.size());
    for (char16_t c : u) putBig(out, c, 2);
}

// One object: its encoded head (everything for scalars and strings, the
// marker for data) and, for data, the bytes that follow it.
struct Piece {
    // At most one of the two pointers is set. Both borrow from the map of entries, which must stay
    // unchanged while the pieces are in use.
    std::string head;
    const std::vector<uint8_t>* data = nullptr;
    const DataPieces* pieces = nullptr;
    uint64_t size() const { return head.size() + (data ? data->size() : 0) + (pieces ? pieces->size() : 0); }
};

// Keys and values are collected in the same map order, so with n entries the key at object i
// belongs to the value at object n + i. Fails on the first entry that can't be encoded.
Result<std::vector<Piece>> layOut(const std::map<std::string, FlatPlist::Value>& entries) {
    std::vector<Piece> keys, values;
    for (const auto& [key, value] : entries) {
        if (!detail::isPlistSafeUtf8(key)) return ArchiveError{Code::EncodeFailed, "a key is not valid UTF-8"};
        Piece k;
        putString(k.head, key);
        keys.push_back(std::move(k));
        Piece v;
        if (auto* s = std::get_if<std::string>(&value)) {
            if (!detail::isPlistSafeUtf8(*s)) return ArchiveError{Code::EncodeFailed, "value of " + key + " is not valid UTF-8"};
            putString(v.head, *s);
        } else if (auto* d = std::get_if<std::vector<uint8_t>>(&value)) {
            putMarker(v.head, 0x40, d->size());
            v.data = d;
        } else if (auto* pieces = std::get_if<DataPieces>(&value)) {
            putMarker(v.head, 0x40, pieces->size());
            v.pieces = pieces;
        } else if (auto* i = std::get_if<int64_t>(&value)) {
            // A negative number needs the full 8 bytes, since shorter integers in this format are
            // unsigned: -1 becomes 0x13 and eight 0xFF bytes, while 300 fits in 0x11 0x01 0x2C.
            const uint64_t u = static_cast<uint64_t>(*i);
            if (*i < 0 || u > 0xFFFFFFFFull) v.head.push_back(char(0x13)), putBig(v.head, u, 8);
            else if (u > 0xFFFF) v.head.push_back(char(0x12)), putBig(v.head, u, 4);
            else if (u > 0xFF) v.head.push_back(char(0x11)), putBig(v.head, u, 2);
            else v.head.push_back(char(0x10)), putBig(v.head, u, 1);
        } else if (auto* r = std::get_if<double>(&value)) {
            // The bit pattern is copied unchanged and then written big-endian; the 3 in marker
            // 0x23 stands for 2^3 = 8 bytes.
            uint64_t bits = 0;
            std::memcpy(&bits, r, sizeof bits);
            v.head.push_back(char(0x23));
            putBig(v.head, bits, 8);
        } else if (auto* b = std::get_if<bool>(&value)) {
            v.head.push_back(char(*b ? 0x09 : 0x08));
        } else {
            // Reached for Unsupported, so a plist read with an array or a date in it can't be
            // written again until that entry is replaced.
            return ArchiveError{Code::EncodeFailed, "value of " + key + " has an unsupported type"};
        }
        values.push_back(std::move(v));
    }
    const uint64_t count = 1 + keys.size() + values.size();
    // References are one byte wide, so object numbers must fit in it: 127 entries make 255 objects
    // and pass, 128 make 257 and fail.
    if (count > 0xFF) return ArchiveError{Code::EncodeFailed, "too many entries for one dictionary"};
    std::vector<Piece> objects(1);
    putMarker(objects[0].head, 0xD0, keys.size());
    // The format wants the key references first, then the value references, which is simply the
    // object order here. Two entries give 0xD2 1 2 3 4.
    for (uint64_t i = 1; i < count; ++i) objects[0].head.push_back(char(i));  // one-byte references
    for (auto& k : keys) objects.push_back(std::move(k));
    for (auto& v : values) objects.push_back(std::move(v));
    return objects;
}

// Offset table and trailer for objects of these sizes starting after the header.
std::string tail(const std::vector<Piece>& objects) {
    std::vector<uint64_t> offsets;
    // Counting starts behind the 8 header bytes; after the loop, `at` is where the offset table
    // begins.
    uint64_t at = 8;
    for (const Piece& p : objects) {
        offsets.push_back(at);
        at += p.size();
    }
    // No object offset exceeds `at`, so a width that holds it holds them all, and the table offset
    // also decides the entry size.
    const int width = at <= 0xFF ? 1 : at <= 0xFFFF ? 2 : at <= 0xFFFFFFFFull ? 4 : 8;
    std::string out;
    for (uint64_t o : offsets) putBig(out, o, width);
    // The 32-byte trailer: six zero bytes, offset width, reference width, object count, root
    // object 0 and table offset.
    out.append(6, '\0');
    out.push_back(char(width));
    out.push_back(char(1));
    putBig(out, objects.size(), 8);
    putBig(out, 0, 8);
    putBig(out, at, 8);
    return out;
}

}  // namespace

Result<uint64_t> FlatPlist::binarySize() const {
    auto objects = layOut(entries_);
    if (!objects) return objects.error();
    uint64_t size = 8;
    for (const Piece& p : *objects) size += p.size();
    size += tail(*objects).size();
    // fromBinary refuses the same sizes, so a file too large to be read back is not written.
    if (size >= kMaxBinaryPlistBytes) return ArchiveError{Code::TooLarge, "the property list would reach 4 GiB"};
    return size;
}

Result<uint64_t> FlatPlist::writeBinary(const std::function<bool(const uint8_t*, size_t)>& sink) const {
    // Sizing first rejects bad content before the sink sees a byte. The second layout needs no
    // check, because it runs over the same unchanged entries.
    auto size = binarySize();
    if (!size) return size.error();
    auto objects = layOut(entries_);
    auto put = [&](const void* p, size_t n) { return n == 0 || sink(static_cast<const uint8_t*>(p), n); };
    bool ok = put("bplist00", 8);
    for (const Piece& p : *objects) {
        // After a refusal the sink isn't called again, but what it accepted before stays with it,
        // so the caller must discard a partial output.
        ok = ok && put(p.head.data(), p.head.size());
        if (p.data) ok = ok && put(p.data->data(), p.data->size());
        if (p.pieces) ok = ok && p.pieces->writeTo(sink);
    }
    const std::string end = tail(*objects);
    ok = ok && put(end.data(), end.size());
    if (!ok) return ArchiveError{Code::EncodeFailed, "the property list could not be written"};
    return *size;
}

Result<std::vector<uint8_t>> FlatPlist::binaryData() const {
    auto size = binarySize();
    if (!size) return size.error();
    std::vector<uint8_t> out;
    // The exact size is known, so the buffer is allocated once and doesn't grow while the pieces
    // arrive.
    out.reserve(size_t(*size));
    auto written = writeBinary([&](const uint8_t* p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    });
    if (!written) return written.error();
    return out;
}

namespace {
// Data objects from this size on are read from the caller's bytes.
constexpr size_t kCutDataBytes = size_t(1) << 16;
}  // namespace

Result<FlatPlist> FlatPlist::fromBinary(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 8) return ArchiveError{Code::InvalidPlist, "not a binary property list"};
    // Must come before the parser calls, which cast the size to 32 bits and would otherwise cut it
    // short.
    if (size >= kMaxBinaryPlistBytes) return ArchiveError{Code::TooLarge, "the property list is too large"};
    if (std::string_view(reinterpret_cast<const char*>(bytes), 8) != "bplist00")
        return ArchiveError{Code::InvalidPlist, "not a binary property list"};
    // Must also run before cutLargeData, which reads the trailer and follows the object offsets
    // without checking them itself.
    if (!detail::binaryPlistIsSafeToParse(bytes, size))
        return ArchiveError{Code::InvalidPlist, "the property list is damaged, nested too deeply or holds a string with a NUL character"};
    // Large data (a document's stack and image) is cut out before libplist
    // parses the rest, and copied once, from the caller's bytes, below: the
    // parser would otherwise hold a third copy of it.
    uint8_t nonce[8] = {};
    std::random_device random;
    for (int i = 0; i < 8; i += 4) {
        const uint32_t r = random();
        std::memcpy(nonce + i, &r, 4);
    }
    std::optional<detail::CutPlist> cut = detail::cutLargeData(bytes, size, kCutDataBytes, nonce);
    std::vector<std::pair<const uint8_t*, size_t>> blobs;
    plist_t raw = nullptr;
    if (cut) {
        blobs = std::move(cut->blobs);
        plist_from_bin(reinterpret_cast<const char*>(cut->bytes.data()), static_cast<uint32_t>(cut->bytes.size()), &raw);
        // Frees the reduced copy early. `blobs` stays valid, as its pointers lead into the
        // caller's bytes.
        cut.reset();
    } else {
        plist_from_bin(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size), &raw);
    }
    // Owns the whole tree, so the error returns below free it too; the nodes met in the loop
    // belong to it and aren't freed singly.
    PlistPtr root(raw);
    if (!raw) return ArchiveError{Code::InvalidPlist, "the property list is damaged"};
    if (plist_get_node_type(raw) != PLIST_DICT) return ArchiveError{Code::InvalidArchive, "the root is not a dictionary"};

    FlatPlist out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(raw, &it);
    for (;;) {
        char* key = nullptr;
        plist_t node = nullptr;
        plist_dict_next_item(raw, it, &key, &node);
        // A null node marks the end of the dictionary. The key is allocated for the caller, hence
        // the free on both paths.
        if (!node) {
            free(key);
            break;
        }
        std::string k = key ? key : "";
        free(key);
        switch (plist_get_node_type(node)) {
            case PLIST_STRING: out.entries_[k] = detail::plistString(node); break;
            case PLIST_DATA: {
                // Straight from the node: a document's data is large.
                uint64_t len = 0;
                const char* buf = plist_get_data_ptr(node, &len);
                const auto* begin = reinterpret_cast<const uint8_t*>(buf);
                // With nothing cut, `blobs` is empty and a 16-byte value is taken as ordinary
                // data.
                if (buf && len == 16 && !blobs.empty() && std::memcmp(begin, nonce, 8) == 0) {
                    uint64_t index = 0;
                    for (int i = 8; i < 16; ++i) index = (index << 8) | begin[i];
                    if (index < blobs.size()) {
                        const auto [at, n] = blobs[index];
                        out.entries_[k] = std::vector<uint8_t>(at, at + n);
                        break;
                    }
                }
                out.entries_[k] = buf ? std::vector<uint8_t>(begin, begin + len) : std::vector<uint8_t>();
                break;
            }
            case PLIST_UINT: {
                uint64_t v = 0;
                plist_get_uint_val(node, &v);
                // Undoes the writer's cast, so eight 0xFF bytes come back as -1. An unsigned value
                // above the int64_t maximum therefore also shows up as negative.
                out.entries_[k] = static_cast<int64_t>(v);
                break;
            }
            case PLIST_REAL: {
                double v = 0;
                plist_get_real_val(node, &v);
                out.entries_[k] = v;
                break;
            }
            case PLIST_BOOLEAN: {
                uint8_t v = 0;
                plist_get_bool_val(node, &v);
                out.entries_[k] = v != 0;
                break;
            }
            default: out.entries_[k] = Unsupported{}; break;
        }
    }
    free(it);
    return out;
}

}  // namespace umbrix::archive
