/*
 * Finds the shipped texture images on disk and answers lookups by identifier, which is the file
 * name without its extension. The folder walk feeds the per-folder lists, those feed the
 * identifier map, and path lookups go through that map. Default parameters come separately from a
 * property list. Each of these is built on first use under the manager's lock and then kept, so
 * files added later are not noticed by the same manager. The process-wide instance has a lock of
 * its own.
 */
#include "effects/textures/QBTexturesManager.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "effects/textures/QBTexture.h"
#include "platform/foundation/ResourcesDirectory.h"


namespace fs = std::filesystem;
using umbrix::archive::Dictionary;
using umbrix::archive::Number;
using umbrix::archive::Object;

namespace {

std::mutex gDefaultLock;
std::shared_ptr<QBTexturesManager> gDefault;

// Property lists of the resources are small; anything larger is not ours.
constexpr std::uintmax_t kMaxPlistBytes = 4u << 20;

// Entries of a folder, sorted by name so that every walk lists alike.
std::vector<fs::path> sortedEntries(const fs::path& dir) {
    // A folder that cannot be opened gives an empty list, and an error part way through keeps the
    // entries found so far. The error_code overloads report this without throwing.
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Depth first, each folder's entries in name order; calls f(path) for each.
template <class F>
void walkBelow(const fs::path& dir, F&& f, int depth = 0) {
    // The depth limit bounds the recursion: the starting folder is depth 0, and folders deeper
    // than 32 are not listed.
    if (depth > 32) return;
    for (const fs::path& p : sortedEntries(dir)) {
        f(p);
        std::error_code ec;
        // symlink_status does not follow links, so a linked folder is passed to f but never
        // entered, and a link back to a parent cannot cause a loop.
        if (fs::is_directory(fs::symlink_status(p, ec))) walkBelow(p, f, depth + 1);
    }
}

Object objectFromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            uint64_t length = 0;
            // The pointer belongs to the node, so the text is copied before the tree is freed.
            const char* s = plist_get_string_ptr(node, &length);
            return Object::string(s ? std::string(s, size_t(length)) : std::string());
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return Object::number(Number(int64_t(v)));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return Object::number(Number(v));
        }
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return Object::number(Number(v != 0));
        }
        default:
            // Arrays, nested dictionaries and other types become a null Object, which
            // loadParamsLocked() leaves out.
            return Object();
    }
}

}  // namespace

std::shared_ptr<QBTexturesManager> QBTexturesManager::defaultManager() {
    std::lock_guard<std::mutex> guard(gDefaultLock);
    // After setDefaultManager(nullptr) this builds a new manager over the resources directory.
    // Callers still holding the earlier one keep it alive through their shared_ptr.
    if (!gDefault) gDefault = std::make_shared<QBTexturesManager>();
    return gDefault;
}

void QBTexturesManager::setDefaultManager(std::shared_ptr<QBTexturesManager> manager) {
    std::lock_guard<std::mutex> guard(gDefaultLock);
    gDefault = std::move(manager);
}

fs::path QBTexturesManager::resourcesDirectory() { return umbrix::foundation::resourcesDirectory(); }

QBTexturesManager::QBTexturesManager() : QBTexturesManager(resourcesDirectory()) {}
QBTexturesManager::QBTexturesManager(fs::path resourcesDir) : _resourcesDir(std::move(resourcesDir)) {}

QBTexturesManager::TextureLists QBTexturesManager::walk() const {
    TextureLists lists;
    const fs::path root = texturesRoot();
    walkBelow(root, [&](const fs::path& entry) {
        // Indexing creates the key even for a plain file, whose list stays empty. An image
        // a/b/x.png is listed under both "a" and "a/b", as two separate texture objects.
        auto& list = lists[entry.lexically_relative(root).generic_string()];
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(entry, ec))) return;
        walkBelow(entry, [&](const fs::path& file) {
            std::error_code fec;
            // Links to image files are skipped as well, because the status is that of the link
            // itself.
            if (!fs::is_regular_file(fs::symlink_status(file, fec))) return;
            if (!QBTexture::hasImageExtension(file.string())) return;
            list.push_back(QBTexture::textureWithID(file.stem().string(), file.string()));
        });
    });
    return lists;
}

// The list is assigned once and never rebuilt, so the returned reference stays valid for the
// manager's lifetime. allTextures() does its own walk and holds different texture objects.
const QBTexturesManager::TextureLists& QBTexturesManager::textures() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (!_textures) _textures = walk();
    return *_textures;
}

const QBTexturesManager::TextureLists& QBTexturesManager::allTextures() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (!_allTextures) _allTextures = walk();
    return *_allTextures;
}

const QBTexturesManager::TextureMap& QBTexturesManager::textureIDtoTextureMap() {
    // The lock has to be recursive: duplicateWarnings() and pathForTextureWithID() call this
    // method while holding it, and this method calls allTextures().
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (!_idMap) {
        TextureMap map;
        for (const auto& [key, list] : allTextures()) {
            for (const auto& texture : list) {
                const std::string id = texture->textureID().value_or(std::string());
                if (map.count(id)) {
                    std::fprintf(stderr, "Warning: Duplicate textures\n");
                    ++_duplicates;
                }
                // Lists are visited in key order, so for a repeated identifier the texture under
                // the last key wins.
                map[id] = texture;
            }
        }
        _idMap = std::move(map);
    }
    return *_idMap;
}

std::size_t QBTexturesManager::duplicateWarnings() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // The count is only known once the map has been built, so that is forced first.
    textureIDtoTextureMap();
    return _duplicates;
}

std::optional<std::string> QBTexturesManager::pathForTextureWithID(const std::string& textureID) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const auto& map = textureIDtoTextureMap();
    auto it = map.find(textureID);
    if (it == map.end()) return std::nullopt;
    return it->second->texturePath();
}

bool QBTexturesManager::hasTextureWithID(const std::string& textureID) {
    return pathForTextureWithID(textureID).has_value();
}

std::shared_ptr<QBTexture> QBTexturesManager::defaultTexture() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // Callers share one empty texture, so a change made to it through one pointer is seen by the
    // others.
    if (!_defaultTexture) _defaultTexture = QBTexture::emptyTexture();
    return _defaultTexture;
}

std::string QBTexturesManager::plistFileName() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return _plistFileName;
}

void QBTexturesManager::setPlistFileName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // A new name drops the loaded parameters, including any set by setDefaultTexturesParams(), and
    // the next use reads the new file. Setting the same name again keeps them.
    if (name != _plistFileName) _params.reset();
    _plistFileName = name;
}

// The caller must hold _lock. Afterwards _params is always set, which lets callers dereference it
// without a check.
void QBTexturesManager::loadParamsLocked() {
    if (_params) return;
    // Storing an empty dictionary before any early return means a missing or unreadable file is
    // not tried again until the file name changes.
    _params = Dictionary();
    // A resource name, never a path.
    if (_plistFileName.empty() || _plistFileName.find('/') != std::string::npos || _plistFileName == "..") return;
    const fs::path file = _resourcesDir / (_plistFileName + ".plist");
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxPlistBytes || ec) return;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plist_t root = nullptr;
    // The size check above keeps the length within 32 bits. On a parse failure root stays null.
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    if (!root) return;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(root, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // libplist allocates the key, which must be freed here, while the value still belongs
            // to root and must not be. A null key marks the end.
            plist_dict_next_item(root, it, &key, &value);
            if (!key) break;
            if (value && plist_get_node_type(value) == PLIST_DICT) {
                Dictionary entry;
                plist_dict_iter inner = nullptr;
                plist_dict_new_iter(value, &inner);
                for (;;) {
                    char* k = nullptr;
                    plist_t v = nullptr;
                    plist_dict_next_item(value, inner, &k, &v);
                    if (!k) break;
                    Object o = v ? objectFromPlist(v) : Object();
                    if (!o.isNull()) entry.set(k, std::move(o));
                    std::free(k);
                }
                std::free(inner);
                _params->set(key, Object::dictionary(std::move(entry)));
            }
            std::free(key);
        }
        std::free(it);
    }
    plist_free(root);
}

Dictionary QBTexturesManager::defaultTexturesParams() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    loadParamsLocked();
    return *_params;
}

void QBTexturesManager::setDefaultTexturesParams(Dictionary params) {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    // Once set, these stand in for the file: loadParamsLocked() returns at once when _params has a
    // value.
    _params = std::move(params);
}

std::optional<int32_t> QBTexturesManager::blendModeForName(const std::string& name) {
    // Names must match exactly, including case: "Multiply" gives 4, "multiply" gives none.
    static const std::map<std::string, int32_t> table = {
        {"Normal", 0}, {"Soft Light", 1}, {"Overlay", 3}, {"Multiply", 4}, {"Screen", 5}};
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<Dictionary> QBTexturesManager::defaultParamsForTexture(const std::optional<std::string>& textureID) {
    if (!textureID) return std::nullopt;
    std::lock_guard<std::recursive_mutex> guard(_lock);
    loadParamsLocked();
    const Object* entry = _params->find(*textureID);
    if (!entry || !entry->isDictionary()) return std::nullopt;
    // The blend name is replaced in a copy, so the stored entry keeps its text and can be
    // converted again on the next call.
    Dictionary copy = entry->dictionaryValue();
    copy.isMutable = true;
    for (size_t i = 0; i < copy.keys.size(); ++i) {
        if (copy.keys[i] != kTextureDefaultParamKeyBlendMode) continue;
        const Object& v = copy.values[i];
        std::optional<int32_t> mode = v.isString() ? blendModeForName(v.stringValue()) : std::nullopt;
        if (mode) {
            copy.values[i] = Object::number(Number(int(*mode)));
        } else {
            // keys and values are parallel arrays, so the same index is erased from both. A blend
            // mode that is not a string is removed too.
            copy.keys.erase(copy.keys.begin() + std::ptrdiff_t(i));
            copy.values.erase(copy.values.begin() + std::ptrdiff_t(i));
        }
        break;
    }
    return copy;
}
