/*
 * Parses a binary property list and writes an indented text listing of it. dumpArchive() tells two
 * shapes apart: a keyed archive goes straight to dumpKeyed(), while another dictionary is listed
 * entry by entry, with data values that parse as keyed archives expanded below their entry.
 * dumpKeyed() prints a header line and feeds each $top entry to a Dumper, whose value() and
 * object() call each other to follow UIDs through the $objects table. The Dumper's line count and
 * its sets of visited UIDs span all the $top entries of one archive.
 */
#include "platform/archive/ArchiveDump.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "platform/archive/PlistNode.h"
#include "platform/archive/PropertyList.h"

namespace umbrix::archive {

using detail::PlistPtr;
using Code = ArchiveError::Code;

namespace {

// Counted in indent levels; it also bounds the recursion between object() and value().
constexpr int kMaxDumpDepth = 64;
constexpr size_t kMaxDumpLines = 200000;

// Works on unsigned bytes so that the parts of a UTF-8 sequence (0x80 and up) are not taken for
// control characters and pass through unchanged. A newline comes out as \x0a, which keeps a string
// on one line.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string realText(double d) {
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back to the same double,
    // so 0.1 prints as 0.1. Such a number is far shorter than the buffer, hence no error test.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// Shows the length and at most the first 16 bytes in hex, with dots when there are more. libplist
// hands out an allocated copy, which is freed here.
std::string dataText(plist_t node) {
    char* buf = nullptr;
    uint64_t len = 0;
    plist_get_data_val(node, &buf, &len);
    std::string out = "<data " + std::to_string(len) + " bytes";
    if (len) out += ":";
    for (uint64_t i = 0; i < len && i < 16; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(buf[i]));
        out += hex;
    }
    if (len > 16) out += " ...";
    free(buf);
    return out + ">";
}

// One line for a plist primitive, or empty for containers.
std::string primitiveText(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: return quoted(detail::plistString(node));
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return b ? "true" : "false";
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // The archiver stores signed integers as their 64-bit pattern, so the cast turns
            // 18446744073709551615 back into -1.
            return std::to_string(static_cast<int64_t>(v));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return realText(d);
        }
        case PLIST_DATA: return dataText(node);
        case PLIST_DATE: return "<date>";
        case PLIST_UID: return "@" + std::to_string(detail::plistUid(node));
        case PLIST_ARRAY: return "<plist array of " + std::to_string(plist_array_get_size(node)) + ">";
        case PLIST_DICT: return "<plist dictionary of " + std::to_string(plist_dict_get_size(node)) + ">";
        default: return "<?>";
    }
}

// Prints the graph behind one $objects table. It borrows the table and the stream, so the parsed
// tree must outlive it. shown_ holds the UIDs whose contents have been started, active_ those on
// the path down to the object being printed.
class Dumper {
public:
    Dumper(plist_t objects, std::ostringstream& out) : objects_(objects), out_(out) {
        count_ = plist_array_get_size(objects);
    }

    void object(const std::string& label, uint64_t uid, int indent) {
        if (lines_++ > kMaxDumpLines) return;
        const std::string pad(static_cast<size_t>(indent) * 2, ' ');
        out_ << pad << label << ": ";
        if (uid == 0) {
            out_ << "nil\n";
            return;
        }
        // Tested before the casts below: count_ comes from a 32-bit size, so a UID under it fits
        // uint32_t.
        if (uid >= count_) {
            out_ << "@" << uid << " <reference out of range>\n";
            return;
        }
        plist_t node = plist_array_get_item(objects_, static_cast<uint32_t>(uid));
        if (plist_get_node_type(node) != PLIST_DICT) {
            out_ << "@" << uid << " " << primitiveText(node) << "\n";
            return;
        }
        const std::string cls = className(node);
        out_ << "@" << uid << " " << cls;
        // An object in active_ is in shown_ as well, so the cycle test has to come first;
        // otherwise a loop would be reported as a plain repeat.
        if (active_.count(uid)) {
            out_ << " <cycle>\n";
            return;
        }
        if (shown_.count(uid)) {
            out_ << " (shown above)\n";
            return;
        }
        // Tested before the UID is recorded, so an object cut off here is still printed in full if
        // a shorter path reaches it later.
        if (indent >= kMaxDumpDepth) {
            out_ << " <too deep>\n";
            return;
        }
        shown_.insert(uid);
        active_.insert(uid);
        plist_t objs = plist_dict_get_item(node, "NS.objects");
        plist_t keys = plist_dict_get_item(node, "NS.keys");
        // Keys and values are parallel arrays. The key count drives the loop, and a position
        // without a value reaches value() as null, which prints a question mark.
        if (keys && objs && plist_get_node_type(keys) == PLIST_ARRAY && plist_get_node_type(objs) == PLIST_ARRAY) {
            const uint32_t n = plist_array_get_size(keys);
            out_ << " {" << n << "}\n";
            for (uint32_t i = 0; i < n; ++i) {
                plist_t k = plist_array_get_item(keys, i);
                plist_t v = plist_array_get_item(objs, i);
                std::string name = "?";
                // A key is itself a UID into the object table; its text becomes the label and it
                // is not followed further.
                if (k && plist_get_node_type(k) == PLIST_UID) {
                    const uint64_t ku = detail::plistUid(k);
                    plist_t kn = ku < count_ ? plist_array_get_item(objects_, static_cast<uint32_t>(ku)) : nullptr;
                    name = kn ? primitiveText(kn) : "@" + std::to_string(ku) + " <reference out of range>";
                }
                value(name, v, indent + 1);
            }
        } else if (objs && !keys && plist_get_node_type(objs) == PLIST_ARRAY) {
            const uint32_t n = plist_array_get_size(objs);
            out_ << " [" << n << "]\n";
            for (uint32_t i = 0; i < n; ++i) value("[" + std::to_string(i) + "]", plist_array_get_item(objs, i), indent + 1);
        } else {
            out_ << "\n";
            // libplist allocates the iterator and each key, so both are freed here; a null value
            // marks the end.
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t v = nullptr;
                plist_dict_next_item(node, it, &key, &v);
                if (!v) {
                    free(key);
                    break;
                }
                std::string k = key ? key : "";
                free(key);
                if (k == "$class") continue;
                // Undoes the archiver's key escaping: $$x is shown as $x, while the unkeyed $0
                // stays as it is.
                if (k.size() > 1 && k[0] == '$' && k[1] == '$') k.erase(0, 1);
                value(k, v, indent + 1);
            }
            free(it);
        }
        active_.erase(uid);
    }

    // UIDs go to object(), which counts their line itself; inline values are counted here, so no
    // line is counted twice.
    void value(const std::string& label, plist_t v, int indent) {
        if (v && plist_get_node_type(v) == PLIST_UID) {
            object(label, detail::plistUid(v), indent);
            return;
        }
        if (lines_++ > kMaxDumpLines) return;
        out_ << std::string(static_cast<size_t>(indent) * 2, ' ') << label << ": " << (v ? primitiveText(v) : "?")
             << "\n";
    }

    bool truncated() const { return lines_ > kMaxDumpLines; }

private:
    // Follows $class to its class entry and returns the $classname there. A broken step yields a
    // descriptive text in its place, so the listing goes on. A dictionary without a class UID but
    // with its own $classname is a class entry.
    std::string className(plist_t dict) {
        plist_t cls = plist_dict_get_item(dict, "$class");
        if (!cls || plist_get_node_type(cls) != PLIST_UID) {
            if (plist_dict_get_item(dict, "$classname")) return "<class entry>";
            return "<no class>";
        }
        const uint64_t u = detail::plistUid(cls);
        if (u >= count_) return "<class reference out of range>";
        plist_t entry = plist_array_get_item(objects_, static_cast<uint32_t>(u));
        if (plist_get_node_type(entry) != PLIST_DICT) return "<bad class entry>";
        plist_t name = plist_dict_get_item(entry, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING) return "<bad class entry>";
        return detail::plistString(name);
    }

    plist_t objects_;
    std::ostringstream& out_;
    uint64_t count_ = 0;
    std::set<uint64_t> shown_;
    std::set<uint64_t> active_;
    size_t lines_ = 0;
};

// Also establishes that $archiver is a string, which dumpKeyed() relies on when it prints that
// node without a null test.
bool isKeyedArchive(plist_t root) {
    if (plist_get_node_type(root) != PLIST_DICT) return false;
    plist_t a = plist_dict_get_item(root, "$archiver");
    return a && plist_get_node_type(a) == PLIST_STRING && plist_dict_get_item(root, "$objects");
}

Result<PlistPtr> parse(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 8 || std::string_view(reinterpret_cast<const char*>(bytes), 8) != "bplist00")
        return ArchiveError{Code::InvalidPlist, "not a binary property list"};
    // The size limit comes before the narrowing to uint32_t in the libplist call, and the scan of
    // the raw bytes before libplist sees them.
    if (size >= kMaxBinaryPlistBytes) return ArchiveError{Code::TooLarge, "the file is too large"};
    if (!detail::binaryPlistIsSafeToParse(bytes, size))
        return ArchiveError{Code::InvalidPlist, "the property list is damaged, nested too deeply or holds a string with a NUL character"};
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size), &root);
    if (!root) return ArchiveError{Code::InvalidPlist, "the property list is damaged"};
    return PlistPtr(root);
}

// Returns an error, or nothing on success. The header line is written before $top is checked, so a
// failure can leave text in the stream: dumpArchive() discards it for an outer archive and adds a
// damage note after it for a nested one.
std::optional<ArchiveError> dumpKeyed(plist_t root, std::ostringstream& out, int indent) {
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    plist_t archiver = plist_dict_get_item(root, "$archiver");
    plist_t version = plist_dict_get_item(root, "$version");
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_t top = plist_dict_get_item(root, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
        return ArchiveError{Code::InvalidArchive, "the archive has no object table"};
    out << pad << "archiver: " << primitiveText(archiver) << ", version: " << (version ? primitiveText(version) : "none")
        << ", objects: " << plist_array_get_size(objects) << "\n";
    if (!top || plist_get_node_type(top) != PLIST_DICT) return ArchiveError{Code::InvalidArchive, "the archive has no top"};
    Dumper dumper(objects, out);
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(top, &it);
    for (;;) {
        char* key = nullptr;
        plist_t v = nullptr;
        plist_dict_next_item(top, it, &key, &v);
        if (!v) {
            free(key);
            break;
        }
        std::string k = key ? key : "";
        free(key);
        dumper.value(k, v, indent);
    }
    free(it);
    if (dumper.truncated()) out << pad << "... (listing truncated)\n";
    return std::nullopt;
}

}  // namespace

Result<std::string> dumpArchive(const uint8_t* bytes, size_t size) {
    auto parsed = parse(bytes, size);
    if (!parsed) return parsed.error();
    plist_t root = parsed->get();
    std::ostringstream out;
    if (isKeyedArchive(root)) {
        out << "keyed archive\n";
        if (auto err = dumpKeyed(root, out, 0)) return *err;
        return out.str();
    }
    if (plist_get_node_type(root) != PLIST_DICT)
        return ArchiveError{Code::InvalidArchive, "neither a keyed archive nor a dictionary of archives"};
    out << "property list dictionary\n";
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t v = nullptr;
        plist_dict_next_item(root, it, &key, &v);
        if (!v) {
            free(key);
            break;
        }
        std::string k = key ? key : "";
        free(key);
        out << k << ": " << primitiveText(v) << "\n";
        if (plist_get_node_type(v) == PLIST_DATA) {
            char* buf = nullptr;
            uint64_t len = 0;
            plist_get_data_val(v, &buf, &len);
            // The length is tested first, since the view reads eight bytes. Other data becomes a
            // default error, which the test below passes over silently.
            auto inner = (len >= 8 && std::string_view(buf, 8) == "bplist00")
                             ? parse(reinterpret_cast<const uint8_t*>(buf), len)
                             : Result<PlistPtr>(ArchiveError{});
            // The parsed tree has its own copy of the data, so buf can go before inner is used.
            free(buf);
            if (inner && isKeyedArchive(inner->get())) {
                if (auto err = dumpKeyed(inner->get(), out, 1)) out << "  <damaged archive: " << err->message << ">\n";
            }
        }
    }
    free(it);
    return out.str();
}

}  // namespace umbrix::archive
