/*
 * Turns a binary property list in the NSKeyedArchiver layout into Objects, following UID
 * references from "$top" through the "$objects" table. unarchive checks size and layout first,
 * then decodeUid recurses: plain nodes become scalars, a few NS classes become containers or
 * values, and other class names go to a ClassRegistry factory, which reads its fields through a
 * Decoder that calls back into decodeUid. One Impl per call holds the node tree, the decoded
 * results and the first error. Failures are recorded, not thrown, and steps then return a Null
 * Object; since Null also stands for nil, failed() has to be tested to tell them apart.
 */
#include "platform/archive/KeyedUnarchiver.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <cstring>
#include <map>
#include <random>

#include "platform/archive/ClassRegistry.h"
#include "platform/archive/GeometryStrings.h"
#include "platform/archive/PlistNode.h"
#include "platform/archive/PropertyList.h"

namespace umbrix::archive {

using detail::PlistPtr;
using Code = ArchiveError::Code;

namespace {
// Archive bookkeeping uses keys that start with '$', so a caller's key of that form gets a second
// one: "$class" is looked up as "$$class" and cannot hit the real class reference. Other keys, and
// the empty key, pass unchanged.
std::string escapedKey(std::string_view key) {
    std::string k(key);
    if (!k.empty() && k[0] == '$') k.insert(k.begin(), '$');
    return k;
}

// Classes decoded here without a factory. Mutable and immutable variants share a kind, so code
// that needs the difference compares the class name again.
enum class Builtin { None, Array, Dictionary, Value, String, Data };

// decodeUid asks this before ClassRegistry, so a factory registered under one of these names would
// not be reached.
Builtin builtinKind(const std::string& name) {
    static const std::map<std::string, Builtin> kinds = {
        {"NSArray", Builtin::Array},           {"NSMutableArray", Builtin::Array},
        {"NSDictionary", Builtin::Dictionary}, {"NSMutableDictionary", Builtin::Dictionary},
        {"NSValue", Builtin::Value},           {"NSString", Builtin::String},
        {"NSMutableString", Builtin::String},  {"NSData", Builtin::Data},
        {"NSMutableData", Builtin::Data},
    };
    auto it = kinds.find(name);
    return it == kinds.end() ? Builtin::None : it->second;
}
}  // namespace

struct KeyedUnarchiver::Impl {
    // Decoding marks an object whose contents are being read further up the call stack, so meeting
    // it again means a cycle. Plain nodes go straight from Pending to Done. After a failure an
    // entry may stay at Decoding, which does no harm because decodeUid stops on failed() before it
    // looks at the state.
    enum class State : uint8_t { Pending, Decoding, Done };

    PlistPtr root;
    // Borrowed from the tree held by root, as are the nodes handed to Decoder; they must not be
    // freed or used once root is gone.
    plist_t objects = nullptr;
    uint32_t count = 0;
    std::vector<State> states;
    // Results by UID, meaningful only where states says Done. It is sized once before decoding
    // starts and not resized afterwards, which decodeDataBytes relies on when it returns a span
    // into an entry.
    std::vector<Object> decoded;
    Limits limits;
    bool hasError = false;
    ArchiveError error;
    // Large data read where it lies: the parsed plist holds stand-ins
    // (the nonce, then an index into blobs), see detail::cutLargeData.
    std::vector<std::pair<const uint8_t*, size_t>> blobs;
    // Drawn at random for each call that may cut data, so an archive written beforehand can match
    // it only by chance.
    uint8_t nonce[8] = {};

    // The bytes of a data node: a stand-in's blob, or the node's own bytes.
    std::span<const uint8_t> dataBytes(plist_t node) const {
        uint64_t len = 0;
        const char* buf = plist_get_data_ptr(node, &len);
        const auto* begin = reinterpret_cast<const uint8_t*>(buf);
        if (len == 16 && !blobs.empty() && std::memcmp(begin, nonce, 8) == 0) {
            uint64_t index = 0;
            // The index is big-endian: final bytes 01 02 after six zero bytes give 258.
            for (int i = 8; i < 16; ++i) index = (index << 8) | begin[i];
            if (index < blobs.size()) return {blobs[index].first, blobs[index].second};
        }
        return buf ? std::span<const uint8_t>(begin, size_t(len)) : std::span<const uint8_t>();
    }

    bool failed() const { return hasError; }
    // Keeps the first error, which is usually the innermost and most exact one; the broader
    // messages added while the recursion unwinds are dropped.
    void fail(Code code, std::string message) {
        if (hasError) return;
        hasError = true;
        error = ArchiveError{code, std::move(message)};
    }

    // The node of a UID reference, or nullptr after failing.
    plist_t nodeAt(uint64_t uid) {
        // count is also the size of states and decoded, so a UID that passes here is a valid index
        // into both, and it fits the 32-bit cast below.
        if (uid >= count) {
            fail(Code::BadReference, "reference " + std::to_string(uid) + " is out of range");
            return nullptr;
        }
        return plist_array_get_item(objects, static_cast<uint32_t>(uid));
    }

    // The "$classname" of an instance dictionary, after checking its class entry.
    std::optional<std::string> classNameOf(plist_t dict) {
        plist_t cls = plist_dict_get_item(dict, "$class");
        if (!cls || plist_get_node_type(cls) != PLIST_UID) {
            fail(Code::InvalidArchive, "an object dictionary has no class reference");
            return std::nullopt;
        }
        // UID 0 gets no special treatment here: it yields the "$null" string, which the dictionary
        // check below rejects.
        plist_t entry = nodeAt(detail::plistUid(cls));
        if (!entry) return std::nullopt;
        if (plist_get_node_type(entry) != PLIST_DICT) {
            fail(Code::BadReference, "a class reference does not point at a class entry");
            return std::nullopt;
        }
        plist_t name = plist_dict_get_item(entry, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            fail(Code::InvalidArchive, "a class entry has no class name");
            return std::nullopt;
        }
        plist_t classes = plist_dict_get_item(entry, "$classes");
        // The class chain is optional and only its shape is checked. The name returned is
        // "$classname" alone, so an unknown subclass is not decoded as one of its base classes.
        if (classes) {
            if (plist_get_node_type(classes) != PLIST_ARRAY) {
                fail(Code::InvalidArchive, "a class entry has a malformed class chain");
                return std::nullopt;
            }
            const uint32_t n = plist_array_get_size(classes);
            for (uint32_t i = 0; i < n; ++i) {
                if (plist_get_node_type(plist_array_get_item(classes, i)) != PLIST_STRING) {
                    fail(Code::InvalidArchive, "a class entry has a malformed class chain");
                    return std::nullopt;
                }
            }
        }
        return detail::plistString(name);
    }

    // UIDs of an "NS.objects" / "NS.keys" array.
    std::optional<std::vector<uint64_t>> uidList(plist_t dict, const char* key) {
        plist_t a = plist_dict_get_item(dict, key);
        // A missing list counts as empty, so an NSArray without "NS.objects" decodes to an array
        // with no elements rather than an error.
        if (!a) return std::vector<uint64_t>{};
        if (plist_get_node_type(a) != PLIST_ARRAY) {
            fail(Code::WrongType, std::string(key) + " is not an array");
            return std::nullopt;
        }
        const uint32_t n = plist_array_get_size(a);
        // Tested before the reserve below, so the limit also bounds the memory requested for the
        // list.
        if (n > limits.maxCount) {
            fail(Code::TooLarge, "a container has too many elements");
            return std::nullopt;
        }
        std::vector<uint64_t> out;
        out.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            plist_t item = plist_array_get_item(a, i);
            if (plist_get_node_type(item) != PLIST_UID) {
                fail(Code::WrongType, std::string(key) + " holds a value that is not a reference");
                return std::nullopt;
            }
            // The UIDs are not range-checked yet; decodeUid does that through nodeAt when it
            // follows each one.
            out.push_back(detail::plistUid(item));
        }
        return out;
    }

    // Converts a node that holds its value directly. It serves entries of the object table as well
    // as inline scalars, strings and "NS.bytes", so the same value checks apply wherever the value
    // was stored.
    Object primitive(plist_t node) {
        switch (plist_get_node_type(node)) {
            case PLIST_STRING: {
                std::string str = detail::plistString(node);
                if (!detail::isPlistSafeUtf8(str)) {
                    fail(Code::InvalidValue, "a string is not valid UTF-8");
                    return Object();
                }
                return Object::string(std::move(str));
            }
            case PLIST_BOOLEAN: {
                uint8_t b = 0;
                plist_get_bool_val(node, &b);
                return Object::number(Number(b != 0));
            }
            case PLIST_UINT: {
                uint64_t v = 0;
                plist_get_uint_val(node, &v);
                // Binary property lists store negative integers as 64-bit two's complement, which
                // arrive here as large unsigned values. The cast restores the sign:
                // 0xFFFFFFFFFFFFFFFF becomes -1.
                return Object::number(Number(static_cast<int64_t>(v)));
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(node, &d);
                if (!std::isfinite(d)) {
                    fail(Code::InvalidValue, "a number is not finite");
                    return Object();
                }
                return Object::number(Number(d));
            }
            case PLIST_DATA: {
                const auto bytes = dataBytes(node);
                if (bytes.size() > limits.maxDataBytes) {
                    fail(Code::TooLarge, "a data object is too large");
                    return Object();
                }
                return Object::data(Data(bytes.begin(), bytes.end()));
            }
            default:
                // Dates, arrays and bare UIDs in the object table end here, so a reference cannot
                // lead to another reference.
                fail(Code::InvalidArchive, "an archived object has an unexpected plist type");
                return Object();
        }
    }

    // Each reference is followed at depth + 1 and may recurse back into this method. A Null result
    // here means failure, since none of these kinds can decode to nil.
    Object decodeBuiltin(Builtin kind, plist_t dict, const std::string& className, int depth) {
        switch (kind) {
            case Builtin::Array: {
                auto uids = uidList(dict, "NS.objects");
                if (!uids) return Object();
                std::vector<Object> items;
                items.reserve(uids->size());
                for (uint64_t u : *uids) {
                    Object o = decodeUid(u, depth + 1);
                    // Has to come before the nil test: decodeUid returns Null for a failure as
                    // well as for UID 0.
                    if (failed()) return Object();
                    if (o.isNull()) {
                        fail(Code::InvalidArchive, "an array holds nil");
                        return Object();
                    }
                    items.push_back(std::move(o));
                }
                return Object::array(std::move(items), className == "NSMutableArray");
            }
            case Builtin::Dictionary: {
                auto keys = uidList(dict, "NS.keys");
                if (!keys) return Object();
                auto values = uidList(dict, "NS.objects");
                if (!values) return Object();
                // Keys and values are paired by position, so the two lists must have the same
                // length before the loop indexes both.
                if (keys->size() != values->size()) {
                    fail(Code::InvalidArchive, "a dictionary has unequal key and value counts");
                    return Object();
                }
                Dictionary d;
                d.isMutable = className == "NSMutableDictionary";
                for (size_t i = 0; i < keys->size(); ++i) {
                    Object k = decodeUid((*keys)[i], depth + 1);
                    if (failed()) return Object();
                    // This also refuses a nil key, because a Null Object is not a string.
                    if (!k.isString()) {
                        fail(Code::WrongType, "a dictionary key is not a string");
                        return Object();
                    }
                    Object v = decodeUid((*values)[i], depth + 1);
                    if (failed()) return Object();
                    if (v.isNull()) {
                        fail(Code::InvalidArchive, "a dictionary holds nil");
                        return Object();
                    }
                    d.set(k.stringValue(), std::move(v));
                }
                return Object::dictionary(std::move(d));
            }
            case Builtin::Value: {
                plist_t special = plist_dict_get_item(dict, "NS.special");
                uint64_t code = 0;
                if (special && plist_get_node_type(special) == PLIST_UINT) plist_get_uint_val(special, &code);
                // code stays 0 when "NS.special" is missing or not an unsigned integer, so those
                // values are refused too.
                if (code != 1) {
                    fail(Code::InvalidValue, "only point values are supported");
                    return Object();
                }
                auto s = stringAt(dict, "NS.pointval", depth);
                if (!s) return Object();
                auto p = pointFromString(*s);
                if (!p) {
                    fail(Code::InvalidValue, "a point value is malformed");
                    return Object();
                }
                return Object::pointValue(*p);
            }
            case Builtin::String: {
                auto s = stringAt(dict, "NS.string", depth);
                if (!s) return Object();
                return Object::string(std::move(*s));
            }
            case Builtin::Data: {
                plist_t b = plist_dict_get_item(dict, "NS.bytes");
                if (b && plist_get_node_type(b) == PLIST_UID) {
                    Object o = decodeUid(detail::plistUid(b), depth + 1);
                    if (failed()) return Object();
                    // A reference to nil or to another kind of object falls through to the type
                    // error below. A nested data object is accepted, because the test looks at the
                    // decoded result and not at the node.
                    if (o.isData()) return o;
                } else if (b && plist_get_node_type(b) == PLIST_DATA) {
                    return primitive(b);
                }
                fail(Code::WrongType, "NS.bytes is not data");
                return Object();
            }
            case Builtin::None: break;
        }
        return Object();
    }

    // A string held inline or by reference under a key of a builtin object.
    std::optional<std::string> stringAt(plist_t dict, const char* key, int depth) {
        // Both forms pass through primitive, the referenced one by way of decodeUid, so the UTF-8
        // check applies to either. A missing key or a reference to nil is an error here, unlike in
        // Decoder::decodeString.
        plist_t n = plist_dict_get_item(dict, key);
        if (n && plist_get_node_type(n) == PLIST_STRING) {
            Object o = primitive(n);
            if (failed()) return std::nullopt;
            return o.stringValue();
        }
        if (n && plist_get_node_type(n) == PLIST_UID) {
            Object o = decodeUid(detail::plistUid(n), depth + 1);
            if (failed()) return std::nullopt;
            if (o.isString()) return o.stringValue();
        }
        fail(Code::WrongType, std::string(key) + " is not a string");
        return std::nullopt;
    }

    // depth is 0 for the root object and grows by one for each reference followed, whether by a
    // builtin or by a Decoder.
    Object decodeUid(uint64_t uid, int depth);
    KeyedUnarchiver* owner = nullptr;
};

// decodeUid needs the owner to construct a Decoder. The pointer stays valid because a
// KeyedUnarchiver can be neither copied nor moved.
KeyedUnarchiver::KeyedUnarchiver() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }
// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
KeyedUnarchiver::~KeyedUnarchiver() = default;

Object KeyedUnarchiver::Impl::decodeUid(uint64_t uid, int depth) {
    // UID 0 is the archive's nil and gives Null without an error. After a failure every further
    // call returns at once, which lets the recursion unwind quickly.
    if (failed() || uid == 0) return Object();
    plist_t node = nodeAt(uid);
    if (!node) return Object();
    // Finished objects are returned before the depth test, so a shared object first decoded near
    // the root can still be referenced from deeper down.
    switch (states[uid]) {
        case State::Done: return decoded[uid];
        case State::Decoding: fail(Code::Cycle, "an object contains itself"); return Object();
        case State::Pending: break;
    }
    // With maxDepth 64, an object at depth 64 is still read and a new one at depth 65 fails, even
    // if it is a plain string.
    if (depth > limits.maxDepth) {
        fail(Code::TooDeep, "objects are nested too deeply");
        return Object();
    }
    Object result;
    if (plist_get_node_type(node) != PLIST_DICT) {
        result = primitive(node);
    } else {
        auto className = classNameOf(node);
        if (!className) return Object();
        // Must be set before any contents are read. If the array at UID 5 lists 5 among its
        // elements, the inner decodeUid(5) finds Decoding and reports the cycle instead of
        // recursing without end.
        states[uid] = State::Decoding;
        const Builtin kind = builtinKind(*className);
        if (kind != Builtin::None) {
            result = decodeBuiltin(kind, node, *className, depth);
        } else {
            auto info = ClassRegistry::shared().find(*className);
            if (!info || !info->factory) {
                fail(Code::UnknownClass, "unknown class " + *className);
                return Object();
            }
            Decoder decoder(*owner, node, *className);
            // Passes the nesting level on, so objects read by the factory count against maxDepth
            // just like the elements of a builtin container.
            decoder.depth_ = depth;
            std::shared_ptr<Archivable> obj = info->factory(decoder);
            // A factory may ignore a failed read and still return an object; that object is
            // dropped here.
            if (failed()) return Object();
            if (!obj) {
                fail(Code::ObjectRejected, "an object of class " + *className + " could not be read");
                return Object();
            }
            result = Object::instance(std::move(obj));
        }
    }
    if (failed()) return Object();
    states[uid] = State::Done;
    // Stored so that later references to this UID get this result instead of running the factory
    // again.
    decoded[uid] = result;
    return result;
}

Result<Object> KeyedUnarchiver::unarchive(const uint8_t* bytes, size_t size, const Limits& limits) {
    if (!bytes || size == 0) return ArchiveError{Code::InvalidPlist, "the archive is empty"};
    if (size > limits.maxBytes || size >= kMaxBinaryPlistBytes)
        return ArchiveError{Code::TooLarge, "the archive is too large"};
    // The length test comes first because the view always spans 8 bytes.
    if (size < 8 || std::string_view(reinterpret_cast<const char*>(bytes), 8) != "bplist00")
        return ArchiveError{Code::InvalidPlist, "not a binary property list"};

    // Runs before plist_from_bin, so libplist is not given input that this check refuses.
    if (!detail::binaryPlistIsSafeToParse(bytes, size))
        return ArchiveError{Code::InvalidPlist, "the property list is damaged, nested too deeply or holds a string with a NUL character"};

    KeyedUnarchiver u;
    Impl& impl = *u.impl_;
    impl.limits = limits;
    plist_t root = nullptr;
    // Large data (masks) stays in the caller's bytes instead of being copied into the nodes.
    std::optional<detail::CutPlist> cut;
    // A data object is shorter than the archive around it, so with a threshold of size or more
    // there is nothing to cut and no nonce is needed.
    if (limits.referencedDataBytes < size) {
        std::random_device random;
        for (int i = 0; i < 8; i += 4) {
            const uint32_t r = random();
            std::memcpy(impl.nonce + i, &r, 4);
        }
        cut = detail::cutLargeData(bytes, size, limits.referencedDataBytes, impl.nonce);
    }
    if (cut) {
        impl.blobs = std::move(cut->blobs);
        plist_from_bin(reinterpret_cast<const char*>(cut->bytes.data()), static_cast<uint32_t>(cut->bytes.size()), &root);
        // libplist has built its own nodes by now, so the shortened archive can be released before
        // decoding begins. The blobs were moved out above.
        cut.reset();
    } else {
        plist_from_bin(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size), &root);
    }
    // Handed over before the checks below, so each early return releases the tree along with impl.
    impl.root.reset(root);
    if (!root) return ArchiveError{Code::InvalidPlist, "the property list is damaged"};
    if (plist_get_node_type(root) != PLIST_DICT) return ArchiveError{Code::InvalidArchive, "the root is not a dictionary"};

    plist_t archiver = plist_dict_get_item(root, "$archiver");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING || detail::plistString(archiver) != "NSKeyedArchiver")
        return ArchiveError{Code::InvalidArchive, "not a keyed archive"};
    plist_t version = plist_dict_get_item(root, "$version");
    if (!version || plist_get_node_type(version) != PLIST_UINT)
        return ArchiveError{Code::InvalidArchive, "the archive has no version"};
    plist_t objects = plist_dict_get_item(root, "$objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
        return ArchiveError{Code::InvalidArchive, "the archive has no object table"};
    const uint32_t count = plist_array_get_size(objects);
    if (count == 0) return ArchiveError{Code::InvalidArchive, "the object table is empty"};
    if (count > limits.maxObjects) return ArchiveError{Code::TooLarge, "the archive has too many objects"};
    plist_t null = plist_array_get_item(objects, 0);
    // decodeUid treats UID 0 as nil without looking at the entry, so the table must really begin
    // with that marker.
    if (plist_get_node_type(null) != PLIST_STRING || detail::plistString(null) != "$null")
        return ArchiveError{Code::InvalidArchive, "the object table does not start with $null"};
    plist_t top = plist_dict_get_item(root, "$top");
    if (!top || plist_get_node_type(top) != PLIST_DICT) return ArchiveError{Code::InvalidArchive, "the archive has no top"};
    plist_t rootRef = plist_dict_get_item(top, "root");
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID)
        return ArchiveError{Code::InvalidArchive, "the archive has no root object"};

    impl.objects = objects;
    impl.count = count;
    // states and decoded must match count before the first decodeUid call, which indexes them
    // after checking the UID against count only.
    impl.states.assign(count, Impl::State::Pending);
    impl.decoded.resize(count);
    // A root reference of UID 0 is not an error; the caller then receives a Null Object.
    Object result = impl.decodeUid(detail::plistUid(rootRef), 0);
    if (impl.failed()) return impl.error;
    return result;
}

// Decoder -------------------------------------------------------------------

namespace {
plist_t itemFor(const void* dict, std::string_view key) {
    // The cast only satisfies libplist's non-const parameter; the lookup does not change the node.
    // The temporary key string lives until the call returns.
    return plist_dict_get_item(const_cast<void*>(dict), escapedKey(key).c_str());
}
}  // namespace

// The state shared by all Decoders of one call. Decoder is a friend of KeyedUnarchiver, which
// gives it access to impl_.
#define IMPL (*u_.impl_)

// Also true for a key that refers to nil, so decodeObject can still return Null after this has
// returned true.
bool Decoder::containsValueForKey(std::string_view key) const { return itemFor(dict_, key) != nullptr; }

Object Decoder::decodeObject(std::string_view key) {
    if (failed()) return Object();
    plist_t item = itemFor(dict_, key);
    if (!item) return Object();
    // Objects are accepted only by reference; a string or number written inline under the key
    // fails here. decodeNumber is the one that also takes inline scalars.
    if (plist_get_node_type(item) != PLIST_UID) {
        failWrongType(key, "an object reference");
        return Object();
    }
    return IMPL.decodeUid(detail::plistUid(item), depth_ + 1);
}

Object Decoder::decodeObject() {
    // The key is looked up as it stands, since itemFor would turn "$0" into "$$0". The counter
    // advances even if the entry is absent, so the next call asks for "$1" and so on.
    const std::string key = "$" + std::to_string(nextUnkeyed_++);
    if (failed()) return Object();
    plist_t item = plist_dict_get_item(const_cast<void*>(dict_), key.c_str());
    if (!item) return Object();
    if (plist_get_node_type(item) != PLIST_UID) {
        failWrongType(key, "an object reference");
        return Object();
    }
    return IMPL.decodeUid(detail::plistUid(item), depth_ + 1);
}

std::optional<std::string> Decoder::decodeString(std::string_view key) {
    Object o = decodeObject(key);
    // Covers an absent key, nil and an earlier failure alike; callers that need the difference
    // must ask failed().
    if (o.isNull()) return std::nullopt;
    if (!o.isString()) {
        failWrongType(key, "a string");
        return std::nullopt;
    }
    return o.stringValue();
}

// Copies the bytes, and the unarchiver keeps its own decoded copy as well. For large data
// decodeDataBytes avoids this when the entry is a plain data node.
std::optional<Data> Decoder::decodeData(std::string_view key) {
    Object o = decodeObject(key);
    if (o.isNull()) return std::nullopt;
    if (!o.isData()) {
        failWrongType(key, "data");
        return std::nullopt;
    }
    return o.dataValue();
}

std::optional<std::span<const uint8_t>> Decoder::decodeDataBytes(std::string_view key) {
    if (failed()) return std::nullopt;
    plist_t item = itemFor(dict_, key);
    if (!item) return std::nullopt;
    if (plist_get_node_type(item) != PLIST_UID) {
        failWrongType(key, "an object reference");
        return std::nullopt;
    }
    const uint64_t uid = detail::plistUid(item);
    if (uid == 0) return std::nullopt;
    plist_t node = IMPL.nodeAt(uid);
    if (!node) return std::nullopt;
    if (plist_get_node_type(node) == PLIST_DATA) {
        // This path bypasses decodeUid, so it repeats the same depth and size limits.
        if (depth_ + 1 > IMPL.limits.maxDepth) {
            IMPL.fail(Code::TooDeep, "objects are nested too deeply");
            return std::nullopt;
        }
        const auto bytes = IMPL.dataBytes(node);
        if (bytes.size() > IMPL.limits.maxDataBytes) {
            IMPL.fail(Code::TooLarge, "a data object is too large");
            return std::nullopt;
        }
        // Points into the caller's archive for cut data and into the node tree otherwise. Nothing
        // is stored in decoded.
        return bytes;
    }
    // Other forms of data go through the decoded object, which the unarchiver keeps.
    Object o = IMPL.decodeUid(uid, depth_ + 1);
    if (o.isNull()) return std::nullopt;
    if (!o.isData()) {
        failWrongType(key, "data");
        return std::nullopt;
    }
    // The span must view the entry in decoded, because o is a local that ends with this call.
    const Data& kept = IMPL.decoded[uid].dataValue();
    return std::span<const uint8_t>(kept.data(), kept.size());
}

std::optional<Number> Decoder::decodeNumber(std::string_view key) {
    if (failed()) return std::nullopt;
    plist_t item = itemFor(dict_, key);
    if (!item) return std::nullopt;
    switch (plist_get_node_type(item)) {
        case PLIST_UID: {
            Object o = IMPL.decodeUid(detail::plistUid(item), depth_ + 1);
            if (o.isNull()) return std::nullopt;
            if (!o.isNumber()) {
                failWrongType(key, "a number");
                return std::nullopt;
            }
            return o.numberValue();
        }
        case PLIST_UINT:
        case PLIST_REAL:
        case PLIST_BOOLEAN: {
            // Inline scalars go through primitive too, so they get the same finite check and sign
            // handling as referenced numbers.
            Object o = IMPL.primitive(item);
            if (failed()) {
                // Name the key in the message for non-finite inline values.
                return std::nullopt;
            }
            return o.numberValue();
        }
        // Strings are not parsed as numbers: an inline "12" fails instead of giving 12.
        default: failWrongType(key, "a number"); return std::nullopt;
    }
}

std::optional<Dictionary> Decoder::decodeDictionary(std::string_view key) {
    Object o = decodeObject(key);
    if (o.isNull()) return std::nullopt;
    if (!o.isDictionary()) {
        failWrongType(key, "a dictionary");
        return std::nullopt;
    }
    return o.dictionaryValue();
}

std::optional<std::vector<Object>> Decoder::decodeArray(std::string_view key) {
    Object o = decodeObject(key);
    if (o.isNull()) return std::nullopt;
    if (!o.isArray()) {
        failWrongType(key, "an array");
        return std::nullopt;
    }
    // No element is Null, since decoding an array that holds nil fails. Whether the array was
    // mutable is not passed on.
    return o.arrayValue().items;
}

// Expects an NSValue object, whereas decodePoint expects a referenced geometry string; the two are
// not interchangeable for a given key.
std::optional<umbrix::Point> Decoder::decodePointValue(std::string_view key) {
    Object o = decodeObject(key);
    if (o.isNull()) return std::nullopt;
    if (!o.isPointValue()) {
        failWrongType(key, "a point value");
        return std::nullopt;
    }
    return o.pointValue();
}

namespace {
template <class Int>
std::optional<Int> integerFrom(const Number& n) {
    if (n.isReal()) {
        const double d = n.doubleValue();
        const double t = std::trunc(d);
        if (t < static_cast<double>(std::numeric_limits<Int>::min()) ||
            t >= -2.0 * static_cast<double>(std::numeric_limits<Int>::min()))
            return std::nullopt;
        return static_cast<Int>(t);
    }
    // Compared as 64-bit integers, so the limits are exact: for int32_t 2147483647 passes and
    // 2147483648 is refused, while for int64_t every value passes.
    const int64_t v = n.int64Value();
    if (v < static_cast<int64_t>(std::numeric_limits<Int>::min()) || v > static_cast<int64_t>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(v);
}
}  // namespace

std::optional<int32_t> Decoder::decodeInt32(std::string_view key) {
    auto n = decodeNumber(key);
    if (!n) return std::nullopt;
    auto v = integerFrom<int32_t>(*n);
    if (!v) IMPL.fail(Code::InvalidValue, "value for key " + std::string(key) + " does not fit 32 bits");
    return v;
}

std::optional<int64_t> Decoder::decodeInt64(std::string_view key) {
    auto n = decodeNumber(key);
    if (!n) return std::nullopt;
    auto v = integerFrom<int64_t>(*n);
    if (!v) IMPL.fail(Code::InvalidValue, "value for key " + std::string(key) + " does not fit 64 bits");
    return v;
}

std::optional<bool> Decoder::decodeBool(std::string_view key) {
    auto n = decodeNumber(key);
    if (!n) return std::nullopt;
    return n->boolValue();
}

std::optional<float> Decoder::decodeFloat(std::string_view key) {
    auto n = decodeNumber(key);
    if (!n) return std::nullopt;
    const double d = n->doubleValue();
    // Tested while still a double, because converting an out-of-range value to float is undefined.
    // FLT_MAX itself passes and 1e39 fails; the negated form would also refuse NaN. Tiny values
    // are not refused and may round to zero.
    if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) {
        IMPL.fail(Code::InvalidValue, "value for key " + std::string(key) + " is outside the float range");
        return std::nullopt;
    }
    return static_cast<float>(d);
}

std::optional<double> Decoder::decodeDouble(std::string_view key) {
    auto n = decodeNumber(key);
    if (!n) return std::nullopt;
    // Needs no finite check of its own, as every Number here was made by primitive, which refuses
    // infinities and NaN.
    return n->doubleValue();
}

std::optional<umbrix::Size> Decoder::decodeSize(std::string_view key) {
    // decodeString supplies the text, so the geometry string must be a referenced string object. A
    // missing key returns early without an error, while text that does not parse fails the whole
    // decode.
    auto s = decodeString(key);
    if (!s) return std::nullopt;
    auto v = sizeFromString(*s);
    if (!v) IMPL.fail(Code::InvalidValue, "value for key " + std::string(key) + " is not a size");
    return v;
}

std::optional<umbrix::Rect> Decoder::decodeRect(std::string_view key) {
    auto s = decodeString(key);
    if (!s) return std::nullopt;
    auto v = rectFromString(*s);
    if (!v) IMPL.fail(Code::InvalidValue, "value for key " + std::string(key) + " is not a rectangle");
    return v;
}

std::optional<umbrix::Point> Decoder::decodePoint(std::string_view key) {
    auto s = decodeString(key);
    if (!s) return std::nullopt;
    auto v = pointFromString(*s);
    if (!v) IMPL.fail(Code::InvalidValue, "value for key " + std::string(key) + " is not a point");
    return v;
}

const std::string& Decoder::className() const { return className_; }

// Lets a factory reject its object with a reason. The class name is put in front, and an empty
// message becomes "rejected". It does not stop the factory, which still has to return.
void Decoder::fail(std::string message) {
    IMPL.fail(Code::ObjectRejected, className_ + ": " + (message.empty() ? "rejected" : message));
}

void Decoder::failWrongType(std::string_view key, std::string_view expected) {
    IMPL.fail(Code::WrongType, className_ + ": value for key " + std::string(key) + " is not " + std::string(expected));
}

bool Decoder::failed() const { return u_.impl_->failed(); }

#undef IMPL

}  // namespace umbrix::archive
