#include "platform/archive/KeyedArchiver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <unordered_map>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/GeometryStrings.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/archive/PlistNode.h"
#include "platform/archive/PropertyList.h"

namespace umbrix::archive {

namespace detail {
// NUL is refused because strings reach libplist as C strings and would be cut there. Each sequence
// is decoded to its code point, which exposes overlong forms, surrogates and values above
// 0x10FFFF. E2 82 AC gives 0x20AC and passes; C0 80 gives 0, which is below 0x80 for a two-byte
// form, and fails.
bool isPlistSafeUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}
}  // namespace detail

using detail::PlistPtr;

namespace {
// Keeps caller keys apart from names the archiver itself puts in the same dictionary, such as
// $class and the unkeyed $0: a caller's $class is stored as $$class.
std::string escapedKey(std::string_view key) {
    std::string k(key);
    if (!k.empty() && k[0] == '$') k.insert(k.begin(), '$');
    return k;
}

// Number uniquing key: kind and exact bits.
std::pair<int, uint64_t> numberKey(const Number& n) {
    // The kind comes first so that true and 1 remain separate entries although their bits agree.
    // Comparing doubles by bits also keeps 0.0 and -0.0 apart.
    if (n.isBool()) return {0, std::get<bool>(n.value) ? 1u : 0u};
    if (n.isInteger()) return {1, static_cast<uint64_t>(std::get<int64_t>(n.value))};
    uint64_t bits;
    const double d = std::get<double>(n.value);
    std::memcpy(&bits, &d, sizeof bits);
    return {2, bits};
}
}  // namespace

struct KeyedArchiver::Impl {
    struct Frame {
        plist_t dict;
        int depth;
        int nextUnkeyed = 0;
    };

    std::vector<plist_t> objects;  // owned until moved into "$objects"
    // Instances are known by address, so each one written is held until the
    // archive is done: a temporary made by an encoder and freed again must not
    // let a later object at the same address pass for it.
    std::unordered_map<const Archivable*, uint64_t> instanceUids;
    std::vector<std::shared_ptr<Archivable>> retained;
    // Instances with an open frame. Meeting one of them again means a cycle, while one that is
    // only in instanceUids is a finished object being shared.
    std::set<const Archivable*> active;
    std::map<std::string, uint64_t> stringUids;
    // Data objects by size and a hash of their bytes. Equal data is written
    // once: the binary writer would otherwise merge equal data objects only
    // when their node addresses happen to share a hash bucket, so the bytes
    // (and every digest taken of them) would depend on the allocator.
    std::map<std::pair<size_t, uint64_t>, std::vector<uint64_t>> dataUids;
    std::map<std::pair<int, uint64_t>, uint64_t> numberUids;
    // Large data written as a stand-in node (nonce, then the blob's index)
    // and put in place by splice().
    struct Blob {
        const uint8_t* bytes;
        size_t size;
        std::shared_ptr<const void> owner;
    };
    std::vector<Blob> blobs;
    std::unordered_map<uint64_t, size_t> blobOfUid;
    size_t referenceFrom = kReferencedDataBytes;
    uint64_t nonce = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}() ^ 0x5bd1e9955bd1e995ull;
    std::map<std::string, uint64_t> classUids;
    std::vector<Frame> frames;
    std::string error;
    uint64_t payloadBytes = 0;
    Limits limits;
    Encoder* encoder = nullptr;

    // Frees what was not handed to the $objects array. Null entries are slots already moved, or
    // containers that failed before being filled. The nodes refer to each other by UID and not by
    // pointer, so freeing them one by one frees nothing twice.
    ~Impl() {
        for (plist_t p : objects)
            if (p) plist_free(p);
    }

    bool failed() const { return !error.empty(); }
    void fail(std::string message) {
        // The first message wins. An empty one is replaced because an empty error string means
        // success.
        if (error.empty()) error = message.empty() ? "encoding failed" : std::move(message);
    }

    uint64_t add(plist_t node) {
        objects.push_back(node);
        return objects.size() - 1;
    }

    // Called before a node is added. The running total is an estimate, payload plus 16 bytes per
    // call, that stops an oversized archive before libplist serialises it; splice() checks the
    // real layout once blobs are in place.
    bool checkCounts(size_t extraBytes) {
        payloadBytes += extraBytes + 16;
        if (objects.size() >= limits.maxObjects) {
            fail("too many objects to archive");
            return false;
        }
        if (payloadBytes >= kMaxBinaryPlistBytes - 4096) {
            fail("the archive would reach 4 GiB");
            return false;
        }
        return true;
    }

    uint64_t stringUid(const std::string& s) {
        if (failed()) return 0;
        auto it = stringUids.find(s);
        if (it != stringUids.end()) return it->second;
        if (!detail::isPlistSafeUtf8(s)) {
            fail("a string is not valid UTF-8 or contains NUL");
            return 0;
        }
        if (!checkCounts(s.size())) return 0;
        const uint64_t uid = add(plist_new_string(s.c_str()));
        stringUids.emplace(s, uid);
        return uid;
    }

    uint64_t numberUid(const Number& n) {
        if (failed()) return 0;
        const auto key = numberKey(n);
        auto it = numberUids.find(key);
        if (it != numberUids.end()) return it->second;
        plist_t node;
        if (n.isBool()) {
            node = plist_new_bool(std::get<bool>(n.value) ? 1 : 0);
        } else if (n.isInteger()) {
            // Negative values go in as their 64-bit two's-complement pattern: -1 is handed over as
            // 18446744073709551615.
            node = plist_new_uint(static_cast<uint64_t>(std::get<int64_t>(n.value)));
        } else {
            const double d = std::get<double>(n.value);
            if (!std::isfinite(d)) {
                fail("a number object is not finite");
                return 0;
            }
            node = plist_new_real(d);
        }
        // The node does not belong to objects yet, so the destructor would not free it on refusal.
        if (!checkCounts(8)) {
            plist_free(node);
            return 0;
        }
        const uint64_t uid = add(node);
        numberUids.emplace(key, uid);
        return uid;
    }

    // Hashes eight bytes at a time, then the rest singly. The result only picks candidates whose
    // bytes nodeHoldsData() compares, and it is not written to the archive, so neither a collision
    // nor the host's byte order changes the output.
    static uint64_t contentHash(const uint8_t* d, size_t n) {
        uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, d + i, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdull;
            h ^= h >> 29;
        }
        for (; i < n; ++i) h = (h ^ d[i]) * 0x100000001b3ull;
        return h ^ (h >> 32);
    }

    bool nodeHoldsData(uint64_t uid, const uint8_t* d, size_t n) const {
        const uint8_t* bytes = nullptr;
        uint64_t length = 0;
        if (auto blob = blobOfUid.find(uid); blob != blobOfUid.end()) {
            bytes = blobs[blob->second].bytes;
            length = blobs[blob->second].size;
        } else {
            bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(objects[uid], &length));
        }
        return length == n && (n == 0 || std::memcmp(bytes, d, n) == 0);
    }

    // The stand-in of blob `index`: the archive's nonce and the index, big-endian.
    void standIn(uint64_t index, uint8_t out[16]) const {
        for (int i = 0; i < 8; ++i) out[i] = uint8_t(nonce >> (56 - 8 * i));
        for (int i = 0; i < 8; ++i) out[8 + i] = uint8_t(index >> (56 - 8 * i));
    }

    // `owner` keeps the bytes alive when they are referenced; without one,
    // referenced bytes are copied first.
    uint64_t dataUid(const uint8_t* d, size_t n, std::shared_ptr<const void> owner) {
        if (failed()) return 0;
        if (n > limits.maxDataBytes) {
            fail("a data object is too large");
            return 0;
        }
        // Size and hash select the list, and the loop confirms a match by content. The reference
        // stays valid to the end, since nothing below inserts into dataUids.
        std::vector<uint64_t>& same = dataUids[{n, contentHash(d, n)}];
        for (uint64_t uid : same)
            if (nodeHoldsData(uid, d, n)) return uid;
        if (!checkCounts(n)) return 0;
        uint64_t uid = 0;
        if (n >= referenceFrom && n > 0) {
            // The copy becomes its own owner, and d must be redirected to it before the blob
            // records the pointer.
            if (!owner) {
                auto copy = std::make_shared<const Data>(d, d + n);
                d = copy->data();
                owner = std::move(copy);
            }
            uint8_t token[16];
            // blobs.size() is the index the new blob is about to get. The token, blobOfUid and
            // blobs have to agree on it, so the push_back comes last.
            standIn(blobs.size(), token);
            uid = add(plist_new_data(reinterpret_cast<const char*>(token), sizeof token));
            blobOfUid.emplace(uid, blobs.size());
            blobs.push_back(Blob{d, n, std::move(owner)});
        } else {
            uid = add(plist_new_data(reinterpret_cast<const char*>(d), n));
        }
        same.push_back(uid);
        return uid;
    }

    Result<DataPieces> splice(const uint8_t* bin, size_t len) const;

    // Writes one class entry per name and reuses its UID. libplist containers take over the nodes
    // put into them, so dict is the single node that objects has to own.
    uint64_t classUid(const std::string& name, const std::vector<std::string>& chain) {
        auto it = classUids.find(name);
        if (it != classUids.end()) return it->second;
        plist_t dict = plist_new_dict();
        plist_t classes = plist_new_array();
        for (const auto& c : chain) plist_array_append_item(classes, plist_new_string(c.c_str()));
        plist_dict_set_item(dict, "$classes", classes);
        plist_dict_set_item(dict, "$classname", plist_new_string(name.c_str()));
        const uint64_t uid = add(dict);
        classUids.emplace(name, uid);
        return uid;
    }

    static const std::vector<std::string>& builtinChain(const std::string& name) {
        static const std::map<std::string, std::vector<std::string>> chains = {
            {"NSArray", {"NSArray", "NSObject"}},
            {"NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"}},
            {"NSDictionary", {"NSDictionary", "NSObject"}},
            {"NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"}},
            {"NSValue", {"NSValue", "NSObject"}},
        };
        return chains.at(name);
    }

    bool enter(int depth) {
        // The root is at depth 0, so a limit of 2 admits depths 0, 1 and 2.
        if (depth > limits.maxDepth) {
            fail("the object graph is nested too deeply");
            return false;
        }
        return checkCounts(0);
    }

    plist_t uidArray(const std::vector<uint64_t>& uids) {
        plist_t a = plist_new_array();
        for (uint64_t u : uids) plist_array_append_item(a, plist_new_uid(u));
        return a;
    }

    // Writes a value and returns its UID. 0 is both the UID of nil and the result of a failure, so
    // callers must look at failed() to tell them apart. Arrays, dictionaries and point values get
    // a new entry on each call, even when equal to an earlier one.
    uint64_t objectUid(const Object& o, int depth) {
        if (failed()) return 0;
        switch (o.kind()) {
            case Object::Kind::Null: return 0;
            case Object::Kind::String: return stringUid(o.stringValue());
            case Object::Kind::Number: return numberUid(o.numberValue());
            case Object::Kind::Data: return dataUid(o.dataValue().data(), o.dataValue().size(), nullptr);
            case Object::Kind::Array: {
                if (!enter(depth)) return 0;
                const auto& a = o.arrayValue();
                if (a.items.size() > limits.maxCount) {
                    fail("an array has too many elements");
                    return 0;
                }
                // The slot is reserved before the elements are written, so the array gets a lower
                // UID than the entries its elements add. It is filled through objects[uid]
                // afterwards, since the recursion may have grown the vector and moved its storage.
                const uint64_t uid = add(nullptr);
                std::vector<uint64_t> items;
                items.reserve(a.items.size());
                for (const Object& item : a.items) {
                    if (item.isNull()) {
                        fail("an array cannot hold nil");
                        return 0;
                    }
                    items.push_back(objectUid(item, depth + 1));
                }
                // An element that failed yielded 0, which would read as nil, so nothing is built
                // from the list.
                if (failed()) return 0;
                const std::string cls = a.isMutable ? "NSMutableArray" : "NSArray";
                plist_t dict = plist_new_dict();
                objects[uid] = dict;
                plist_dict_set_item(dict, "NS.objects", uidArray(items));
                plist_dict_set_item(dict, "$class", plist_new_uid(classUid(cls, builtinChain(cls))));
                return uid;
            }
            case Object::Kind::Dictionary: {
                if (!enter(depth)) return 0;
                const auto& d = o.dictionaryValue();
                if (d.keys.size() != d.values.size()) {
                    fail("a dictionary has unequal key and value counts");
                    return 0;
                }
                if (d.size() > limits.maxCount) {
                    fail("a dictionary has too many entries");
                    return 0;
                }
                std::vector<size_t> order(d.size());
                std::iota(order.begin(), order.end(), size_t(0));
                // Entries are written in key order, so the order in which the dictionary was
                // filled does not affect the bytes. Sorting indexes leaves the caller's vectors
                // alone: keys b, a give the order 1, 0. It also puts equal keys side by side for
                // the duplicate test.
                std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d.keys[a] < d.keys[b]; });
                for (size_t i = 1; i < order.size(); ++i) {
                    if (d.keys[order[i]] == d.keys[order[i - 1]]) {
                        fail("a dictionary has a duplicate key");
                        return 0;
                    }
                }
                const uint64_t uid = add(nullptr);
                std::vector<uint64_t> keys, values;
                for (size_t i : order) keys.push_back(stringUid(d.keys[i]));
                for (size_t i : order) {
                    if (d.values[i].isNull()) {
                        fail("a dictionary cannot hold nil");
                        return 0;
                    }
                    values.push_back(objectUid(d.values[i], depth + 1));
                }
                if (failed()) return 0;
                const std::string cls = d.isMutable ? "NSMutableDictionary" : "NSDictionary";
                plist_t dict = plist_new_dict();
                objects[uid] = dict;
                plist_dict_set_item(dict, "NS.keys", uidArray(keys));
                plist_dict_set_item(dict, "NS.objects", uidArray(values));
                plist_dict_set_item(dict, "$class", plist_new_uid(classUid(cls, builtinChain(cls))));
                return uid;
            }
            case Object::Kind::PointValue: {
                if (!enter(depth)) return 0;
                const umbrix::Point p = o.pointValue();
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                    fail("a point value is not finite");
                    return 0;
                }
                const uint64_t uid = add(nullptr);
                const uint64_t str = stringUid(stringFromPoint(p));
                if (failed()) return 0;
                plist_t dict = plist_new_dict();
                objects[uid] = dict;
                plist_dict_set_item(dict, "NS.pointval", plist_new_uid(str));
                plist_dict_set_item(dict, "NS.special", plist_new_uint(1));
                plist_dict_set_item(dict, "$class", plist_new_uid(classUid("NSValue", builtinChain("NSValue"))));
                return uid;
            }
            case Object::Kind::Instance: return encodeAny(*encoder, o, depth);
        }
        return 0;
    }

    uint64_t instanceUid(const std::shared_ptr<Archivable>& instance, int depth);

    // Entry point for anything that may be an instance. instanceUid() pushes a frame only when it
    // starts a new instance, so an unchanged frame count means the object was written before and
    // just its UID is needed. Otherwise the class's encoder fills the top frame, and the frame and
    // the active mark are removed before the result is judged.
    uint64_t encodeAny(Encoder& enc, const Object& o, int depth) {
        if (failed()) return 0;
        if (!o.isNull() && depth > limits.maxDepth) {
            fail("the object graph is nested too deeply");
            return 0;
        }
        if (!o.isInstance()) return objectUid(o, depth);
        // Instances go through the class's own encoder, which can nest further objects.
        const Archivable& obj = *o.instanceValue();
        const size_t framesBefore = frames.size();
        const uint64_t uid = instanceUid(o.instanceValue(), depth);
        if (failed() || frames.size() == framesBefore) return uid;  // failed, or written before
        obj.encodeWithCoder(enc);
        frames.pop_back();
        active.erase(&obj);
        if (failed()) return 0;
        auto info = ClassRegistry::shared().find(obj.archiveClassName());
        if (!info) {
            fail("class " + obj.archiveClassName() + " is not registered for archiving");
            return 0;
        }
        plist_dict_set_item(objects[uid], "$class", plist_new_uid(classUid(info->name, info->classes)));
        return uid;
    }
};

KeyedArchiver::KeyedArchiver() : impl_(std::make_unique<Impl>()) {}
KeyedArchiver::~KeyedArchiver() = default;

// Finds or opens the entry of an instance. The address is registered before its encoder runs,
// which lets a reference back to it be noticed. Unlike an array's, the dictionary is created at
// once, because the encoder fills it while members are still being written.
uint64_t KeyedArchiver::Impl::instanceUid(const std::shared_ptr<Archivable>& instance, int depth) {
    const Archivable& obj = *instance;
    auto it = instanceUids.find(&obj);
    if (it != instanceUids.end()) {
        if (active.count(&obj)) fail("an object contains itself");
        return it->second;
    }
    if (!enter(depth)) return 0;
    const std::string name = obj.archiveClassName();
    auto info = ClassRegistry::shared().find(name);
    if (!info) {
        fail("class " + name + " is not registered for archiving");
        return 0;
    }
    const uint64_t uid = add(nullptr);
    instanceUids.emplace(&obj, uid);
    retained.push_back(instance);
    plist_t dict = plist_new_dict();
    objects[uid] = dict;
    active.insert(&obj);
    frames.push_back(Frame{dict, depth});
    return uid;
}

// Encoder -------------------------------------------------------------------

#define IMPL (*archiver_.impl_)

// frames.back() is read again after encodeAny(): nested instances push and pop frames, which can
// move the vector's storage, but leave this instance's frame on top. Without an open frame the
// call does nothing. Nil is written as UID 0, so its key is still present.
void Encoder::encodeObject(const Object& object, std::string_view key) {
    auto& impl = IMPL;
    if (impl.failed() || impl.frames.empty()) return;
    const int depth = impl.frames.back().depth + 1;
    const uint64_t uid = impl.encodeAny(*this, object, depth);
    if (impl.failed()) return;
    plist_dict_set_item(impl.frames.back().dict, escapedKey(key).c_str(), plist_new_uid(uid));
}

void Encoder::encodeObject(const Object& object) {
    auto& impl = IMPL;
    if (impl.failed() || impl.frames.empty()) return;
    // Not passed through escapedKey(): the first keyless member of an instance is $0, the next $1.
    // The number is taken before the nested object is encoded.
    const std::string key = "$" + std::to_string(impl.frames.back().nextUnkeyed++);
    const int depth = impl.frames.back().depth + 1;
    const uint64_t uid = impl.encodeAny(*this, object, depth);
    if (impl.failed()) return;
    plist_dict_set_item(impl.frames.back().dict, key.c_str(), plist_new_uid(uid));
}

void Encoder::encodeString(const std::string& value, std::string_view key) { encodeObject(Object::string(value), key); }
void Encoder::encodeData(const Data& value, std::string_view key) { encodeObject(Object::data(value), key); }
void Encoder::encodeData(const uint8_t* bytes, size_t size, std::shared_ptr<const void> owner, std::string_view key) {
    auto& impl = IMPL;
    if (impl.failed() || impl.frames.empty()) return;
    // This path bypasses encodeAny() so that owner can travel with the bytes, and therefore
    // repeats its depth test.
    if (impl.frames.back().depth + 1 > impl.limits.maxDepth) {
        impl.fail("the object graph is nested too deeply");
        return;
    }
    const uint64_t uid = impl.dataUid(bytes, size, std::move(owner));
    if (impl.failed()) return;
    plist_dict_set_item(impl.frames.back().dict, escapedKey(key).c_str(), plist_new_uid(uid));
}

void Encoder::encodeNumber(const Number& value, std::string_view key) { encodeObject(Object::number(value), key); }
void Encoder::encodeArray(const std::vector<Object>& items, std::string_view key, bool isMutable) {
    encodeObject(Object::array(items, isMutable), key);
}
void Encoder::encodeDictionary(const Dictionary& dictionary, std::string_view key) {
    encodeObject(Object::dictionary(dictionary), key);
}
void Encoder::encodePointValue(umbrix::Point point, std::string_view key) {
    encodeObject(Object::pointValue(point), key);
}

void Encoder::encodeInt32(int32_t value, std::string_view key) { encodeInt64(value, key); }

void Encoder::encodeInt64(int64_t value, std::string_view key) {
    auto& impl = IMPL;
    if (impl.failed() || impl.frames.empty()) return;
    plist_dict_set_item(impl.frames.back().dict, escapedKey(key).c_str(), plist_new_uint(static_cast<uint64_t>(value)));
}

void Encoder::encodeBool(bool value, std::string_view key) {
    auto& impl = IMPL;
    if (impl.failed() || impl.frames.empty()) return;
    plist_dict_set_item(impl.frames.back().dict, escapedKey(key).c_str(), plist_new_bool(value ? 1 : 0));
}

void Encoder::encodeFloat(float value, std::string_view key) { encodeDouble(static_cast<double>(value), key); }

void Encoder::encodeDouble(double value, std::string_view key) {
    auto& impl = IMPL;
    if (impl.failed() || impl.frames.empty()) return;
    if (!std::isfinite(value)) {
        impl.fail("value for key " + std::string(key) + " is not finite");
        return;
    }
    plist_dict_set_item(impl.frames.back().dict, escapedKey(key).c_str(), plist_new_real(value));
}

// Stored as a string object, so equal sizes share one entry, also with a point of the same
// numbers. The finite test comes first because sizeFromString() accepts finite numbers only.
void Encoder::encodeSize(umbrix::Size value, std::string_view key) {
    if (!std::isfinite(value.width) || !std::isfinite(value.height)) {
        fail("size for key " + std::string(key) + " is not finite");
        return;
    }
    encodeString(stringFromSize(value), key);
}

void Encoder::encodeRect(const umbrix::Rect& value, std::string_view key) {
    if (!value.isFinite()) {
        fail("rectangle for key " + std::string(key) + " is not finite");
        return;
    }
    encodeString(stringFromRect(value), key);
}

void Encoder::encodePoint(umbrix::Point value, std::string_view key) {
    if (!std::isfinite(value.x) || !std::isfinite(value.y)) {
        fail("point for key " + std::string(key) + " is not finite");
        return;
    }
    encodeString(stringFromPoint(value), key);
}

void Encoder::fail(std::string message) { IMPL.fail(std::move(message)); }
bool Encoder::failed() const { return archiver_.impl_->failed(); }

#undef IMPL

namespace {

uint64_t readBig(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

void appendBig(Data& out, uint64_t v, size_t n) {
    for (size_t i = n; i-- > 0;) out.push_back(uint8_t(v >> (8 * i)));
}

// The fewest bytes that hold v (the width of the offset table's entries).
size_t bytesFor(uint64_t v) {
    // Testing n < 8 first keeps the shift below 64 bits. 0 and 255 need one byte, 256 needs two.
    size_t n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return n;
}

// The head of a data object of n bytes, as libplist writes it (its length
// an integer of 1, 2, 4 or 8 bytes).
Data dataHead(uint64_t n) {
    // Up to 14 the length sits in the low half of the marker byte, so 10 gives 4A. From 15 on the
    // marker is 4F and an integer follows: 300 gives 4F 11 01 2C, and 70000, which needs three
    // bytes, is widened to four as 4F 12 00 01 11 70.
    Data head;
    if (n < 15) {
        head.push_back(uint8_t(0x40 | n));
        return head;
    }
    head.push_back(0x4F);
    const size_t fewest = bytesFor(n);
    const size_t w = fewest <= 1 ? 1 : fewest <= 2 ? 2 : fewest <= 4 ? 4 : 8;
    head.push_back(uint8_t(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3)));
    appendBig(head, n, w);
    return head;
}

constexpr size_t kStandInBytes = 3 + 16;  // 0x4F, 0x10, 16, then the stand-in

}  // namespace

// libplist wrote the archive with a stand-in for every referenced blob; each
// stand-in object is replaced by the real data object and the offsets behind
// it move by the difference. Everything else stays as libplist wrote it.
Result<DataPieces> KeyedArchiver::Impl::splice(const uint8_t* bin, size_t len) const {
    auto broken = [] { return ArchiveError{ArchiveError::Code::EncodeFailed, "the archive could not be laid out"}; };
    if (blobs.empty()) return DataPieces(Data(bin, bin + len));
    if (len < 8 + 32) return broken();
    // Byte 6 of the trailer is the width of an offset, bytes 8 to 15 the object count and bytes 24
    // to 31 the position of the offset table.
    const uint8_t* trailer = bin + len - 32;
    const size_t width = trailer[6];
    const uint64_t count = readBig(trailer + 8, 8);
    const uint64_t table = readBig(trailer + 24, 8);
    // The order matters: width is known to be nonzero before it divides, and table is within
    // bounds before it is subtracted. Dividing, where count * width could overflow, keeps the test
    // exact.
    if (width < 1 || width > 8 || table > len - 32 || count > (len - 32 - table) / width) return broken();

    std::vector<uint64_t> offsets(count);
    for (uint64_t i = 0; i < count; ++i) offsets[i] = readBig(bin + table + i * width, width);
    // Stand-ins by offset: which blob each one holds.
    std::map<uint64_t, size_t> standIns;
    uint8_t token[16];
    for (uint64_t o : offsets) {
        if (o < 8 || o + kStandInBytes > table) continue;
        const uint8_t* p = bin + o;
        if (p[0] != 0x4F || p[1] != 0x10 || p[2] != 16) continue;
        // Only the nonce half of the token is compared; the index half is read from the bytes to
        // learn which blob belongs here.
        standIn(0, token);
        if (std::memcmp(p + 3, token, 8) != 0) continue;
        const uint64_t index = readBig(p + 11, 8);
        if (index >= blobs.size()) return broken();
        standIns.emplace(o, size_t(index));
    }
    if (standIns.size() != blobs.size()) return broken();

    // Objects, with each stand-in swapped for its data.
    DataPieces out;
    std::vector<std::pair<uint64_t, uint64_t>> moves;  // from offset (exclusive), added bytes
    uint64_t cursor = 0, added = 0;
    for (const auto& [o, index] : standIns) {
        if (o < cursor) return broken();
        const Blob& blob = blobs[index];
        out.append(bin + cursor, size_t(o - cursor));
        const Data head = dataHead(blob.size);
        out.append(head.data(), head.size());
        out.appendShared(blob.bytes, blob.size, blob.owner);
        cursor = o + kStandInBytes;
        // Running total. A blob of 300 bytes has a 4-byte head and replaces 19 bytes, so it adds
        // 285.
        added += head.size() + blob.size - kStandInBytes;
        moves.emplace_back(o, added);
    }
    out.append(bin + cursor, size_t(table - cursor));

    // Offset table and trailer.
    const uint64_t newTable = table + added;
    // Assumes 8 bytes for each offset, so the result stays under the limit whatever width is
    // chosen next.
    if (newTable + count * 8 + 32 >= kMaxBinaryPlistBytes)
        return ArchiveError{ArchiveError::Code::TooLarge, "the archive would reach 4 GiB"};
    // The table lies behind the objects, so a width that holds its position holds their offsets
    // too.
    const size_t newWidth = bytesFor(newTable);
    Data tail;
    tail.reserve(size_t(count) * newWidth + 32);
    for (uint64_t o : offsets) {
        // Objects after a stand-in move by what all stand-ins before them added.
        auto after = std::lower_bound(moves.begin(), moves.end(), std::make_pair(o, uint64_t(0)));
        const uint64_t shift = after == moves.begin() ? 0 : std::prev(after)->second;
        appendBig(tail, o + shift, newWidth);
    }
    tail.insert(tail.end(), trailer, trailer + 32);
    // Only the offset width and the table position differ from libplist's trailer; object count,
    // reference width and root index still hold.
    tail[tail.size() - 32 + 6] = uint8_t(newWidth);
    for (int i = 0; i < 8; ++i) tail[tail.size() - 8 + size_t(i)] = uint8_t(newTable >> (56 - 8 * i));
    out.append(tail.data(), tail.size());
    return out;
}

Result<Data> KeyedArchiver::archivedData(const Archivable& root) {
    // A shared pointer without ownership: the caller's root must stay alive for the whole call,
    // and nothing here frees it. The const_cast fits the type Object holds; the encoder is invoked
    // through a const reference.
    return archivedData(Object::instance(std::shared_ptr<Archivable>(std::shared_ptr<void>(), const_cast<Archivable*>(&root))));
}

Result<Data> KeyedArchiver::archivedData(const Object& root) {
    auto pieces = archivedPieces(root);
    if (!pieces) return pieces.error();
    return pieces->flattened();
}

Result<DataPieces> KeyedArchiver::archivedPieces(const Archivable& root, size_t referenceFrom) {
    return archivedPieces(
        Object::instance(std::shared_ptr<Archivable>(std::shared_ptr<void>(), const_cast<Archivable*>(&root))),
        referenceFrom);
}

Result<DataPieces> KeyedArchiver::archivedPieces(const Object& root, size_t referenceFrom) {
    KeyedArchiver archiver;
    auto& impl = *archiver.impl_;
    impl.referenceFrom = referenceFrom;
    // Must be the first entry, because UID 0 stands for nil throughout.
    impl.add(plist_new_string("$null"));
    Encoder encoder(archiver);
    impl.encoder = &encoder;
    const uint64_t rootUid = impl.encodeAny(encoder, root, 0);
    if (impl.failed()) return ArchiveError{ArchiveError::Code::EncodeFailed, impl.error};

    PlistPtr top(plist_new_dict());
    plist_t objects = plist_new_array();
    for (plist_t& node : impl.objects) {
        plist_array_append_item(objects, node);
        node = nullptr;  // now owned by the array
    }
    plist_t topKeys = plist_new_dict();
    plist_dict_set_item(topKeys, "root", plist_new_uid(rootUid));
    plist_dict_set_item(top.get(), "$version", plist_new_uint(100000));
    plist_dict_set_item(top.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top.get(), "$top", topKeys);
    plist_dict_set_item(top.get(), "$objects", objects);

    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(top.get(), &bin, &len);
    top.reset();
    if (!bin) return ArchiveError{ArchiveError::Code::EncodeFailed, "the property list writer failed"};
    auto out = impl.splice(reinterpret_cast<const uint8_t*>(bin), len);
    // splice() has copied what it needs from bin, and the pieces hold the owners of the blobs, so
    // the result outlives both bin and the archiver.
    plist_to_bin_free(bin);
    return out;
}

}  // namespace umbrix::archive
