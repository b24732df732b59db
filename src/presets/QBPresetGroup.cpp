/*
 * Keeps a list of preset objects in step with one folder on disk. A reload walks the folder, reads
 * the bytes of each preset file and pairs them with an object already in the list where it can, so
 * that callers holding a preset keep a live one. Creating and adding both choose a free file name
 * first, write the file, and list the preset once that has succeeded.
 */
#include "presets/QBPresetGroup.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "presets/PresetFolderWalk.h"

namespace fs = std::filesystem;

namespace {

// Looks at the path itself without following a symbolic link, so a link to a folder is no folder
// here; isRegularFile below does follow links.
bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The comparison is case-sensitive: "Soft.qbp" is a preset file, "Soft.QBP" is not.
bool isPresetFile(const fs::path& p) { return p.extension() == std::string(".") + kQBPresetFileExtension; }

}  // namespace

// The name is taken from path_, not from the parameter, which has been moved from. This relies on
// path_ being declared before name_ in the class.
QBPresetGroup::QBPresetGroup(PrivateTag, fs::path path) : path_(std::move(path)), name_(path_.filename().string()) {}

std::shared_ptr<QBPresetGroup> QBPresetGroup::initWithPath(const fs::path& path) {
    fs::path folder = path;
    if (!folder.has_filename()) folder = folder.parent_path();  // "a/b/" names the folder b
    auto group = std::make_shared<QBPresetGroup>(PrivateTag{}, folder);
    if (isFolder(folder)) {
        group->reloadData();
        return group;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories reports no error when a symbolic link to a folder is already there, so
    // the result is tested again.
    if (ec || !isFolder(folder)) return nullptr;
    return group;
}

void QBPresetGroup::reloadData() {
    std::vector<std::shared_ptr<QBPreset>>& old = presets_;
    // True while an old object may still be matched to a file. It is cleared once that object, or
    // one equal to it, has been used.
    std::vector<bool> alive(old.size(), true);
    std::unordered_multimap<std::uint64_t, std::size_t> byHash;
    std::unordered_map<std::string, std::size_t> byPath;
    byHash.reserve(old.size());
    byPath.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        byHash.emplace(old[i]->hash(), i);
        byPath.emplace(old[i]->path().string(), i);
    }

    std::vector<std::shared_ptr<QBPreset>> next;
    for (const auto& entry : umbrix::presets::walkPresetFolder(path_)) {
        if (entry.folder || !isPresetFile(entry.path)) continue;
        const auto bytes = QBPreset::readFileBytes(entry.path);
        if (!bytes) continue;
        std::shared_ptr<QBPreset> kept;
        // An unchanged file at the same place: its object stands as it is,
        // without reading the archive again.
        if (auto p = byPath.find(entry.path.string()); p != byPath.end() && alive[p->second] &&
                                                       old[p->second]->archiveEquals(*bytes))
            kept = old[p->second];
        if (!kept) {
            auto read = QBPreset::initWithFileData(entry.path, *bytes);
            if (!read) continue;  // not a preset: left out
            // A file that moved to another sub-folder misses the path lookup but has the same name
            // and values, so its old object is found here. The hash narrows the search and isEqual
            // decides.
            const auto [first, last] = byHash.equal_range(read->hash());
            for (auto it = first; it != last && !kept; ++it)
                if (alive[it->second] && old[it->second]->isEqual(*read)) kept = old[it->second];
            if (!kept) kept = std::move(read);
        }
        // Retires the old objects equal to the one just taken, so no object is listed twice. A
        // second file with the same name and values gets a new object.
        const auto [first, last] = byHash.equal_range(kept->hash());
        for (auto it = first; it != last; ++it)
            if (alive[it->second] && old[it->second]->isEqual(*kept)) alive[it->second] = false;
        next.push_back(std::move(kept));
    }
    // Must come last, because old refers to presets_ and is used throughout the loop.
    presets_ = std::move(next);
}

std::string QBPresetGroup::freeFileName(const std::string& base, QBPresetError* error) const {
    const std::string extension = std::string(".") + kQBPresetFileExtension;
    std::string candidate = base;
    // With "Soft.qbp" present the result is "Soft 2.qbp". The plain base is not checked here, just
    // the numbered forms.
    for (int n = 2; isRegularFile(path_ / (candidate + extension)); ++n) {
        candidate = base + " " + std::to_string(n);
        if (!QBPreset::isUsableName(candidate, error)) return {};
    }
    return candidate + extension;
}

std::shared_ptr<QBPreset> QBPresetGroup::createPresetWithName(const std::string& name,
                                                              const QBPresetParameters& parameters) {
    if (!QBPreset::isUsableName(name)) return nullptr;
    const std::string file = freeFileName(name, nullptr);
    if (file.empty()) return nullptr;
    // Nothing exists at the free path, so this gives an empty preset, and save below creates the
    // file.
    auto preset = QBPreset::initWithPath(path_ / file);
    if (!preset) return nullptr;
    preset->setParameters(parameters);
    if (!preset->save()) return nullptr;
    presets_.push_back(preset);
    sortPresets();
    return preset;
}

void QBPresetGroup::removePreset(const std::shared_ptr<QBPreset>& given) {
    // The caller's pointer may be an entry of this very list: hold the preset
    // while the list lets go of it.
    const std::shared_ptr<QBPreset> preset = given;
    if (!preset) return;
    if (preset->path().parent_path().string() == path_.string()) {
        std::error_code ec;
        fs::remove(preset->path(), ec);  // a file that stays does not keep the preset listed
    }
    // Runs after the file is removed and drops equal presets as well, not just this object.
    std::erase_if(presets_, [&](const std::shared_ptr<QBPreset>& p) { return p->isEqual(*preset); });
    preset->setDeleted(true);
}

void QBPresetGroup::sortPresets() {
    std::stable_sort(presets_.begin(), presets_.end(),
                     [](const std::shared_ptr<QBPreset>& a, const std::shared_ptr<QBPreset>& b) {
                         // Compares bytes, so "Zoo" comes before "apple". Presets with the same
                         // name keep their relative order.
                         return a->name() < b->name();
                     });
}

bool QBPresetGroup::setName(std::string& name, QBPresetError* error) {
    if (!QBPreset::isUsableName(name, error)) return false;
    const fs::path parent = path_.parent_path();
    std::string candidate = name;
    // Counts files and dangling links as taken too. This matters because rename can replace an
    // empty folder that already has the target name.
    const auto taken = [](const fs::path& p) {
        std::error_code ec;
        return fs::exists(fs::symlink_status(p, ec));
    };
    for (int n = 2; taken(parent / candidate); ++n) {
        candidate = name + " " + std::to_string(n);
        if (!QBPreset::isUsableName(candidate, error)) return false;
    }
    const fs::path target = parent / candidate;
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) {
        if (error) *error = QBPresetError{ec.message(), -1};
        return false;
    }
    // Path, name and the caller's string change together, after the rename has succeeded.
    path_ = target;
    name_ = candidate;
    name = candidate;
    return true;
}

bool QBPresetGroup::addPreset(const std::shared_ptr<QBPreset>& preset, QBPresetError* error) {
    if (!preset) return false;
    const std::string file = freeFileName(preset->name(), error);
    if (file.empty()) return false;
    // The original file is left in place. The object takes the name of the copy, so "Soft" may
    // become "Soft 2", which is why sorting comes afterwards.
    if (!preset->copyToPath(path_ / file, false, error)) return false;
    presets_.push_back(preset);
    sortPresets();
    return true;
}

std::vector<std::string> QBPresetGroup::removePresetNames() {
    return {"Yellow Days", "Detailed & Grungy", "New Modern", "High Contrast"};
}
