/*
 * Holds the catalogue of preset groups: built-in ones read once from the resources, and user ones
 * read again on each reload. Lookups, favourites and the numbered list are worked out from these
 * two lists when asked for, while favourite marks come from the settings. A manager starts empty,
 * so reloadData has to run before lookups find anything; sharedManager does this for the shared
 * one. Changes go through the groups, which own the file work, and the manager then posts
 * notifications for reloads, added presets and removed presets.
 */
#include "presets/QBPresetManager.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <locale.h>
#include <system_error>
#include <unordered_set>
#include <wctype.h>

#include "document/QBLayerCoordinator.h"
#include "platform/files/AtomicFile.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ResourcesDirectory.h"
#include "platform/foundation/Settings.h"
#include "presets/PresetFolderWalk.h"

namespace fs = std::filesystem;

namespace {

QBPresetError makeError(std::string_view text) { return QBPresetError{umbrix::localized(text), -1}; }

void report(QBPresetError* error, QBPresetError value) {
    if (error) *error = std::move(value);
}

// A symbolic link to a folder does not count, in line with the folder walk, which does not follow
// links.
bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

// The key part of a favourite entry "<hash>=YES|NO".
std::string_view favoriteEntryKey(std::string_view entry) {
    const auto eq = entry.find('=');
    // An entry without "=" is returned whole. It then carries no YES, and reloadData drops it
    // unless the text happens to be a loaded preset's hash.
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// Code points of UTF-8 text, each folded to lower case as towlower does under
// C.UTF-8. A byte that starts no valid sequence stands for itself (mapped
// out of the Unicode range), so any two different byte strings that are not
// case variants stay different.
std::u32string foldedName(std::string_view text) {
    // Made once and kept for the life of the process. If the locale is not available this is null,
    // and just ASCII letters are folded further down.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    std::u32string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        // The lead byte gives the length and the first bits. "É" is C3 89: C3 gives 3 with length
        // 2, then 3 * 64 + 9 = 0xC9, which folds to 0xE9, the same as "é".
        const unsigned char c = s[i];
        char32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2) cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) cp = c & 0x07, len = 4;
        // A sequence cut off by the end of the text is invalid; testing this first keeps the loop
        // below inside the buffer.
        bool valid = len > 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) valid = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses values written with more bytes than they need, surrogates, and values above
        // 0x10FFFF.
        if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            // Byte FF becomes 0x1100FF, which no real code point can equal. Just one byte is
            // skipped, so the bytes after it get their own chance to start a sequence.
            out.push_back(char32_t(0x110000) + c);
            ++i;
            continue;
        }
        if (utf8) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
        else if (cp < 0x80) cp = static_cast<char32_t>(std::tolower(static_cast<int>(cp)));
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The caller owns the returned array. Items appended to it belong to it, so freeing the outermost
// node frees them too.
plist_t presetList(const QBPresetGroup& group) {
    plist_t list = plist_new_array();
    for (const QBPresetRef& preset : group.presetList()) {
        plist_t item = plist_new_dict();
        if (!preset->name().empty()) plist_dict_set_item(item, "name", plist_new_string(preset->name().c_str()));
        const std::string id = preset->presetID();
        if (!id.empty()) plist_dict_set_item(item, "id", plist_new_string(id.c_str()));
        plist_array_append_item(list, item);
    }
    return list;
}

}  // namespace

QBPresetManager::Roots QBPresetManager::defaultRoots() {
    fs::path base;
    // An empty variable is treated like an unset one. With HOME=/h and no XDG_DATA_HOME the base
    // is /h/.local/share; with neither, it is the temporary folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local" / "share";
    else base = fs::temp_directory_path();
    return Roots{umbrix::foundation::resourcesDirectory() / "Presets",
                 base / "Quillbeck Software" / "Umbrix" / "Presets"};
}

QBPresetManager::QBPresetManager(Roots roots) : roots_(std::move(roots)) {}

namespace {
// The layer coordinator finds presets by name and presetID in the shared
// catalogue (made on the first such lookup).
[[maybe_unused]] const bool finderInstalled = [] {
    // Runs during static initialisation and just stores the function. The manager is made when the
    // function is first called, so no folder is read at program start on this account.
    QBLayerCoordinator::setPresetFinder([](const std::string& name, const std::string& presetID) {
        return QBLayerCoordinator::PresetRef(QBPresetManager::sharedManager().presetWithName(name, presetID));
    });
    return true;
}();
}  // namespace

QBPresetManager& QBPresetManager::sharedManager() {
    // A static local is initialised once, even with several threads calling. The first reload,
    // with its notification, happens inside that initialisation, so an observer must not call
    // sharedManager during that first post.
    static QBPresetManager* const shared = [] {
        auto* manager = new QBPresetManager();  // lives as long as the process
        manager->reloadData();
        return manager;
    }();
    return *shared;
}

// The position in this list is the sort key for groups, and storePresetsInfoToPath exports
// built-in groups by these names. A built-in folder under another name is still loaded but not
// exported.
const std::vector<std::string>& QBPresetManager::orderedPresetGroupsNames() {
    static const std::vector<std::string> names = {"Basic",   "Architecture",   "Portrait", "Dramatic",
                                                   "Outdoor", "Street",         "Vintage",  "Film Emulation",
                                                   "Toning",  "HDR",            "Favorites", "Presets"};
    return names;
}

void QBPresetManager::sortGroupArray(std::vector<QBPresetGroupRef>& groups) {
    const auto& order = orderedPresetGroupsNames();
    const auto place = [&](const QBPresetGroupRef& g) {
        // A name that is not found gets the list's size, 12, which puts it after the known ones:
        // "Portrait" is 2, "HDR" is 9, "My Set" is 12.
        return std::size_t(std::find(order.begin(), order.end(), g->name()) - order.begin());
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const QBPresetGroupRef& a, const QBPresetGroupRef& b) {
        const std::size_t pa = place(a), pb = place(b);
        if (pa != pb) return pa < pb;
        // Just unlisted groups are ordered by name. Two groups with the same listed name compare
        // as equal and keep their order.
        return pa == order.size() && a->name() < b->name();
    });
}

// ---------------------------------------------------------------------------
// Loading

void QBPresetManager::reloadData() {
    // User side: groups whose folder went away are dropped, the others re-read.
    std::erase_if(customs_, [](const QBPresetGroupRef& g) { return !isFolder(g->path()); });
    for (const QBPresetGroupRef& group : customs_) group->reloadData();
    // Only "User Presets" directly below the user root is a user group.
    const fs::path userGroup = presetsPath();
    // The group may be listed already from an earlier reload. Adding it again would show it twice
    // and lose the objects it has kept.
    const bool listed = std::any_of(customs_.begin(), customs_.end(),
                                    [](const QBPresetGroupRef& g) { return g->name() == kQBUserPresetsGroupName; });
    if (!listed && isFolder(userGroup)) {
        if (auto group = QBPresetGroup::initWithPath(userGroup)) {
            group->setExpanded(true);
            customs_.push_back(std::move(group));
        }
    }
    sortGroupArray(customs_);

    // Built-in side: once per process.
    if (!builtInRead_) {
        builtInRead_ = true;
        // The walk also returns nested folders, and each becomes a group of its own. Since a group
        // lists the presets of its sub-folders too, a nested preset appears in both groups.
        for (const auto& entry : umbrix::presets::walkPresetFolder(roots_.builtIn)) {
            if (!entry.folder) continue;
            if (auto group = QBPresetGroup::initWithPath(entry.path)) defaults_.push_back(std::move(group));
        }
        sortGroupArray(defaults_);
    }

    QBPresetError error;
    // A failure here is printed and the reload goes on, so the built-in presets stay usable when
    // the user folder cannot be made.
    if (!createDefaultGroup(&error))
        std::cerr << "Could not create default preset group: " << error.message << std::endl;

    // Favourite marks of presets no group holds any more go.
    umbrix::Settings& settings = umbrix::Settings::standard();
    // Must come after both sides are loaded, because marks of presets not yet listed would be
    // thrown away. A "NO" entry stays as long as its preset is loaded.
    auto marks = settings.listValue(QBPresetFavoriteKey);
    if (!marks.empty()) {
        std::unordered_set<std::string> loaded;
        for (const auto* list : {&defaults_, &customs_})
            for (const QBPresetGroupRef& group : *list)
                for (const QBPresetRef& preset : group->presetList()) loaded.insert(std::to_string(preset->hash()));
        const std::size_t before = marks.size();
        std::erase_if(marks, [&](const std::string& e) { return !loaded.count(std::string(favoriteEntryKey(e))); });
        // The settings are written just when something was removed.
        if (marks.size() != before) settings.set(QBPresetFavoriteKey, marks);
    }

    // Posted last, so observers find both lists sorted and the marks pruned.
    umbrix::NotificationCenter::defaultCenter().post(QBPresetManagerDidReloadPresetsNotification, this);
}

bool QBPresetManager::createDefaultGroup(QBPresetError* error) {
    for (const QBPresetGroupRef& g : customs_)
        if (g->name() == kQBUserPresetsGroupName) return true;
    return createGroupWithName(kQBUserPresetsGroupName, error);
}

bool QBPresetManager::createGroupWithName(const std::string& name, QBPresetError* error) {
    if (!QBPreset::isUsableName(name, error)) return false;
    const fs::path path = roots_.user / name;
    std::error_code ec;
    // Checks the disk, not the list, so a folder that is not shown as a group also blocks the
    // name.
    if (fs::is_directory(path, ec)) {
        report(error, makeError("Preset Group with such name already exists. Pick different name."));
        return false;
    }
    // Creates the folder and its missing parents. Null here means, for example, that a file has
    // the same name.
    auto group = QBPresetGroup::initWithPath(path);
    if (!group) {
        report(error, makeError("Could not create directory."));
        return false;
    }
    if (name == kQBUserPresetsGroupName) group->setExpanded(true);
    customs_.push_back(std::move(group));
    sortGroupArray(customs_);
    return true;
}

fs::path QBPresetManager::presetsPath() const { return roots_.user / kQBUserPresetsGroupName; }

bool QBPresetManager::isBuiltIn(const QBPresetGroup& group) const {
    // Compares objects, not names, so a user group called "Portrait" is not taken for the built-in
    // one.
    return std::any_of(defaults_.begin(), defaults_.end(), [&](const QBPresetGroupRef& g) { return g.get() == &group; });
}

// ---------------------------------------------------------------------------
// The numbered list

std::vector<QBPresetRef> QBPresetManager::presetsForGroupIndex(std::size_t index) const {
    // With 10 built-in groups, 0 to 9 are those groups, 10 is the favourites, 11 the first user
    // group, and any higher index gives everything. nameForPresetGroupIndex must use the same
    // numbering.
    const std::size_t n = defaults_.size();
    if (index < n) return defaults_[index]->presets();
    if (index == n) return favoritePresets();
    // User groups after the first have no index of their own, and their presets are not in the
    // combined list below either.
    if (index == n + 1) return customs_.empty() ? std::vector<QBPresetRef>{} : customs_.front()->presets();
    std::vector<QBPresetRef> all;
    if (!customs_.empty()) all = customs_.front()->presets();
    for (const QBPresetGroupRef& g : defaults_) all.insert(all.end(), g->presetList().begin(), g->presetList().end());
    return all;
}

std::string QBPresetManager::nameForPresetGroupIndex(std::size_t index) const {
    const std::size_t n = defaults_.size();
    if (index < n) return defaults_[index]->name();
    if (index == n) return "Favorites";
    if (index == n + 1) return customs_.empty() ? std::string() : customs_.front()->name();
    return {};
}

std::vector<QBPresetRef> QBPresetManager::favoritePresets() const {
    std::unordered_set<std::string> marked;
    for (const std::string& e : umbrix::Settings::standard().listValue(QBPresetFavoriteKey)) {
        const std::string_view key = favoriteEntryKey(e);
        // For "12=YES" the key is "12", and the text after position 2 is "YES". The size test
        // leaves out entries without "=", for which substr would start past the end and throw.
        if (key.size() < e.size() && std::string_view(e).substr(key.size() + 1) == "YES") marked.emplace(key);
    }
    std::vector<QBPresetRef> result;
    if (marked.empty()) return result;
    // Maps a hash to positions in result. With it a candidate is compared just with earlier
    // presets of the same hash, not with the whole result.
    std::unordered_multimap<std::uint64_t, std::size_t> taken;
    // User groups come first, so when a built-in preset is equal to a user one, the user's object
    // is returned.
    for (const auto* list : {&customs_, &defaults_})
        for (const QBPresetGroupRef& group : *list)
            for (const QBPresetRef& preset : group->presetList()) {
                const std::uint64_t h = preset->hash();
                if (!marked.count(std::to_string(h))) continue;
                const auto [first, last] = taken.equal_range(h);
                if (std::any_of(first, last, [&](const auto& t) { return result[t.second]->isEqual(*preset); }))
                    continue;
                taken.emplace(h, result.size());
                result.push_back(preset);
            }
    return result;
}

const std::map<std::string, std::string>& QBPresetManager::imageNamesForPresets() {
    // Built on first use and then kept, so groups that appear later are not in it. Setting an
    // empty map makes the next call build it again.
    if (imageNames_.empty()) {
        for (std::size_t i = 0; i < presetGroupsCount(); ++i) {
            const std::string title = nameForPresetGroupIndex(i);
            std::string image = "cat_prev_";
            // "Film Emulation" gives "cat_prev_film_emulation". The cast is needed because tolower
            // must not get a negative value, which a byte above 0x7F would be where char is
            // signed.
            for (const char c : title)
                image.push_back(c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            imageNames_[title] = image;
        }
    }
    return imageNames_;
}

void QBPresetManager::setImageNamesForPresets(std::map<std::string, std::string> names) {
    imageNames_ = std::move(names);
}

std::string QBPresetManager::imageNameForPresetGroupIndex(std::size_t index) {
    const auto& names = imageNamesForPresets();
    const auto it = names.find(nameForPresetGroupIndex(index));
    return it != names.end() ? it->second : std::string("cat_prev_user_presets");
}

std::optional<std::string> QBPresetManager::thimbNameForPresetGroupIndex(std::size_t index) {
    const auto& names = imageNamesForPresets();
    const auto it = names.find(nameForPresetGroupIndex(index));
    // Unlike imageNameForPresetGroupIndex, an unknown title gives no name here instead of a
    // default picture.
    if (it == names.end()) return std::nullopt;
    return it->second + "_sm";
}

// ---------------------------------------------------------------------------
// Creating, removing, finding

QBPresetRef QBPresetManager::createPresetWithName(const std::string& name, const QBPresetParameters& parameters,
                                                  QBPresetError* error) {
    // Must run before the search below, which needs the user group to be in the list.
    if (!createDefaultGroup(error)) return nullptr;
    // The group checks the name again but passes no reason back, so checking here gives the caller
    // the precise error instead of the general one below.
    if (!QBPreset::isUsableName(name, error)) return nullptr;
    QBPresetGroupRef target;
    for (const QBPresetGroupRef& g : customs_)
        if (g->name() == kQBUserPresetsGroupName) target = g;
    QBPresetRef preset = target ? target->createPresetWithName(name, parameters) : nullptr;
    if (!preset) {
        report(error, makeError("Unable to create preset"));
        return nullptr;
    }
    umbrix::NotificationCenter::defaultCenter().post(QBPresetManagerDidAddPresetNotification, this);
    return preset;
}

void QBPresetManager::removePreset(const QBPresetRef& given) {
    const QBPresetRef preset = given;  // may point into a group's list, which the removal changes
    if (!preset) return;
    // Goes over a copy of the group list, because observers of the notification may change
    // customs_ while the loop runs. Built-in groups are not touched, and a preset found in two
    // groups causes two notifications.
    for (const QBPresetGroupRef& group : std::vector<QBPresetGroupRef>(customs_)) {
        const auto& list = group->presetList();
        if (std::none_of(list.begin(), list.end(), [&](const QBPresetRef& p) { return p->isEqual(*preset); }))
            continue;
        group->removePreset(preset);
        umbrix::NotificationCenter::defaultCenter().post(QBPresetManagerDidRemPresetNotification, this);
    }
}

QBPresetRef QBPresetManager::presetWithName(const std::string& name, const std::string& presetID) const {
    for (std::size_t i = 0; i < presetGroupsCount(); ++i)
        for (const QBPresetRef& preset : presetsForGroupIndex(i)) {
            if (preset->presetID() != presetID) continue;
            // Both name and identifier must match. Presets with the same values under another name
            // share the identifier, so a mismatch is logged and the search goes on.
            if (preset->name() == name) return preset;
            std::cerr << "Error: Inconsistency in preset names" << std::endl;
        }
    return nullptr;
}

QBPresetRef QBPresetManager::presetWithName(const std::string& name) const {
    // Searches in index order, so a built-in preset is found before a user preset of the same
    // name.
    for (std::size_t i = 0; i < presetGroupsCount(); ++i)
        for (const QBPresetRef& preset : presetsForGroupIndex(i))
            if (preset->name() == name) return preset;
    return nullptr;
}

std::optional<std::string> QBPresetManager::groupNameForPreset(const QBPreset& preset) const {
    for (const auto* list : {&defaults_, &customs_})
        for (const QBPresetGroupRef& group : *list)
            for (const QBPresetRef& p : group->presetList())
                if (p->name() == preset.name()) return group->name();
    return std::nullopt;
}

bool QBPresetManager::isItemEditable(const QBPresetGroup& group) const {
    return !isBuiltIn(group) && group.name() != kQBUserPresetsGroupName;
}

bool QBPresetManager::isItemEditable(const QBPreset& preset) const {
    for (const QBPresetGroupRef& group : defaults_)
        for (const QBPresetRef& p : group->presetList())
            if (p->isEqual(preset)) return false;
    return true;
}

bool QBPresetManager::namesEqualIgnoringCase(std::string_view a, std::string_view b) {
    return foldedName(a) == foldedName(b);
}

bool QBPresetManager::canAddPresetWithName(std::string_view name) const {
    // Folded once outside the loops. A wanted "soft look" is refused when "Soft Look" exists in
    // any group, built-in or user.
    const std::u32string wanted = foldedName(name);
    for (const auto* list : {&defaults_, &customs_})
        for (const QBPresetGroupRef& group : *list)
            for (const QBPresetRef& p : group->presetList())
                if (foldedName(p->name()) == wanted) return false;
    return true;
}

void QBPresetManager::resetPresetsAmount() {
    for (std::size_t i = 0; i < presetGroupsCount(); ++i)
        for (const QBPresetRef& preset : presetsForGroupIndex(i)) preset->setAmount(100);
}

// ---------------------------------------------------------------------------
// Catalogue for host applications

bool QBPresetManager::storePresetsInfoToPath(const fs::path& path) const {
    // The array alternates between a title and its list of presets, so the two appends must stay
    // together and in this order.
    plist_t root = plist_new_array();
    for (const std::string& title : orderedPresetGroupsNames()) {
        const auto it = std::find_if(defaults_.begin(), defaults_.end(),
                                     [&](const QBPresetGroupRef& g) { return g->name() == title; });
        if (it == defaults_.end()) continue;
        plist_array_append_item(root, plist_new_string(title.c_str()));
        plist_array_append_item(root, presetList(**it));
    }
    // The map puts user groups in byte order of their names, independent of their order in the
    // list.
    std::map<std::string, QBPresetGroupRef> users;  // by name; a later group of a name replaces an earlier one
    for (const QBPresetGroupRef& g : customs_) users[g->name()] = g;
    for (const auto& [title, group] : users) {
        plist_array_append_item(root, plist_new_string(title.c_str()));
        plist_array_append_item(root, presetList(*group));
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // Frees the titles and preset lists as well, since appending gave them to the root. The XML
    // text is a separate buffer and stays valid.
    plist_free(root);
    if (!xml) return false;
    // Copied before the buffer is released. That buffer comes from the library and has to go back
    // through its own free function.
    const std::string text(xml, length);
    plist_to_xml_free(xml);
    return umbrix::writeFileAtomically(path, text);
}

// ---------------------------------------------------------------------------
// Moving presets and removing groups

bool QBPresetManager::movePreset(const QBPresetRef& preset, const QBPresetGroupRef& from,
                                 const QBPresetGroupRef& to, QBPresetError* error) {
    if (!preset || !from || !to) return false;
    // Has to be saved now, because addPreset makes the preset stand for its new file and the old
    // path is then lost.
    const fs::path old = preset->path();
    if (!to->addPreset(preset, error)) return false;
    // The preset's path is already in the target folder, so the source group drops it from its
    // list without deleting the new file. It also marks the preset deleted, which the next line
    // takes back.
    from->removePreset(preset);
    preset->setDeleted(false);  // it lives on in the target group
    std::error_code ec;
    // The old file goes last, once the copy is complete. If it cannot be removed, the move still
    // counts and both files remain.
    fs::remove(old, ec);
    return true;
}

bool QBPresetManager::removeGroup(const QBPresetGroupRef& group, QBPresetError* error) {
    if (!group) return false;
    if (group->name() == kQBUserPresetsGroupName) {
        report(error, makeError("User Presets group should not be deleted"));
        return false;
    }
    std::error_code ec;
    // Deletes the folder with everything in it, sub-folders and other files included. A folder
    // that is already gone is no error, so its group can still be dropped.
    fs::remove_all(group->path(), ec);
    if (ec) {
        report(error, QBPresetError{ec.message(), -1});
        // The group stays listed after a failure, although part of its folder may be gone by then;
        // a reload brings its list up to date.
        return false;
    }
    std::erase_if(customs_, [&](const QBPresetGroupRef& g) { return g == group; });
    return true;
}
