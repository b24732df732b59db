#include "platform/archive/PropertyList.h"

#include <string_view>

#include "platform/archive/PlistNode.h"

namespace umbrix::archive {

using detail::PlistPtr;
using Code = ArchiveError::Code;

namespace {
template <class T>
const T* entry(const std::map<std::string, FlatPlist::Value>& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return nullptr;
    return std::get_if<T>(&it->second);
}
}  // namespace

const std::string* FlatPlist::string(const std::string& key) const { return entry<std::string>(entries_, key); }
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

Result<std::vector<uint8_t>> FlatPlist::binaryData() const {
    uint64_t estimate = 64;
    PlistPtr root(plist_new_dict());
    for (const auto& [key, value] : entries_) {
        if (!detail::isPlistSafeUtf8(key)) return ArchiveError{Code::EncodeFailed, "a key is not valid UTF-8"};
        estimate += key.size() + 32;
        plist_t node = nullptr;
        if (auto* s = std::get_if<std::string>(&value)) {
            if (!detail::isPlistSafeUtf8(*s)) return ArchiveError{Code::EncodeFailed, "value of " + key + " is not valid UTF-8"};
            estimate += 2 * s->size();
            node = plist_new_string(s->c_str());
        } else if (auto* d = std::get_if<std::vector<uint8_t>>(&value)) {
            estimate += d->size();
            if (estimate >= kMaxBinaryPlistBytes)
                return ArchiveError{Code::TooLarge, "the property list would reach 4 GiB"};
            node = plist_new_data(reinterpret_cast<const char*>(d->data()), d->size());
        } else if (auto* i = std::get_if<int64_t>(&value)) {
            node = plist_new_uint(static_cast<uint64_t>(*i));
        } else if (auto* r = std::get_if<double>(&value)) {
            node = plist_new_real(*r);
        } else if (auto* b = std::get_if<bool>(&value)) {
            node = plist_new_bool(*b ? 1 : 0);
        } else {
            return ArchiveError{Code::EncodeFailed, "value of " + key + " has an unsupported type"};
        }
        plist_dict_set_item(root.get(), key.c_str(), node);
    }
    if (estimate >= kMaxBinaryPlistBytes) return ArchiveError{Code::TooLarge, "the property list would reach 4 GiB"};
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root.get(), &bin, &len);
    if (!bin) return ArchiveError{Code::EncodeFailed, "the property list writer failed"};
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(bin), reinterpret_cast<uint8_t*>(bin) + len);
    plist_to_bin_free(bin);
    return out;
}

Result<FlatPlist> FlatPlist::fromBinary(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 8) return ArchiveError{Code::InvalidPlist, "not a binary property list"};
    if (size >= kMaxBinaryPlistBytes) return ArchiveError{Code::TooLarge, "the property list is too large"};
    if (std::string_view(reinterpret_cast<const char*>(bytes), 8) != "bplist00")
        return ArchiveError{Code::InvalidPlist, "not a binary property list"};
    if (!detail::binaryPlistIsSafeToParse(bytes, size))
        return ArchiveError{Code::InvalidPlist, "the property list is damaged, nested too deeply or holds a string with a NUL character"};
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size), &raw);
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
        if (!node) {
            free(key);
            break;
        }
        std::string k = key ? key : "";
        free(key);
        switch (plist_get_node_type(node)) {
            case PLIST_STRING: out.entries_[k] = detail::plistString(node); break;
            case PLIST_DATA: {
                char* buf = nullptr;
                uint64_t len = 0;
                plist_get_data_val(node, &buf, &len);
                out.entries_[k] = std::vector<uint8_t>(reinterpret_cast<uint8_t*>(buf), reinterpret_cast<uint8_t*>(buf) + len);
                free(buf);
                break;
            }
            case PLIST_UINT: {
                uint64_t v = 0;
                plist_get_uint_val(node, &v);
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
