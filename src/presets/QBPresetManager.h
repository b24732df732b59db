#pragma once
// The process-wide catalogue of presets.
//
// Built-in groups are the folders below "Presets" in the resources folder
// (read once per process, never written); the user's group is the folder
// "User Presets" below the user root
//   $XDG_DATA_HOME (else ~/.local/share)/Quillbeck Software/Umbrix/Presets
// (read at every reloadData, created with its parents when missing).
//
// The groups are presented as one numbered list (N = built-in groups):
//   0 .. N-1  the built-in groups in the fixed order (titles: folder names)
//   N         "Favorites": every preset marked as favourite
//   N+1       the user's group "User Presets" ("" and no presets without one)
//   N+2       all presets, the user's first (beyond presetGroupsCount())
//
// Notifications (default centre, the manager as sender, no user info):
// QBPresetManagerDidAddPresetNotification after createPresetWithName made a
// preset, QBPresetManagerDidRemPresetNotification once per group that
// removePreset changed, QBPresetManagerDidReloadPresetsNotification at the
// end of every reloadData. The application calls reloadData each time it
// becomes active.
//
// Main thread only; sharedManager() itself may be called from any thread.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presets/QBPreset.h"
#include "presets/QBPresetGroup.h"

inline constexpr char QBPresetManagerDidAddPresetNotification[] = "QBPresetManagerDidAddPresetNotification";
inline constexpr char QBPresetManagerDidRemPresetNotification[] = "QBPresetManagerDidRemPresetNotification";
inline constexpr char QBPresetManagerDidReloadPresetsNotification[] = "QBPresetManagerDidReloadPresetsNotification";

// The user's one group.
inline constexpr char kQBUserPresetsGroupName[] = "User Presets";

class QBPresetManager {
public:
    struct Roots {
        std::filesystem::path builtIn;  // holds the built-in group folders
        std::filesystem::path user;     // holds "User Presets"
    };
    // <resources>/Presets and the user root above, as the environment says now.
    static Roots defaultRoots();

    // A manager of these roots; nothing is read before reloadData().
    explicit QBPresetManager(Roots roots = defaultRoots());
    QBPresetManager(const QBPresetManager&) = delete;
    QBPresetManager& operator=(const QBPresetManager&) = delete;

    // The process's manager, made and loaded once on first use.
    static QBPresetManager& sharedManager();

    // The fixed order of group folder names.
    static const std::vector<std::string>& orderedPresetGroupsNames();
    // Sorts stably by the place of each name in the fixed order; names
    // outside it follow, by name.
    static void sortGroupArray(std::vector<QBPresetGroupRef>& groups);

    // Loads the user's groups (again) and, the first time, the built-in ones;
    // makes sure "User Presets" exists; prunes the favourite marks.
    void reloadData();

    std::vector<QBPresetGroupRef> defaultPresetGroups() const { return defaults_; }
    std::vector<QBPresetGroupRef> customPresetGroups() const { return customs_; }

    std::size_t presetGroupsCount() const { return defaults_.size() + 2; }
    std::size_t favoritePresetsGroupIndex() const { return defaults_.size(); }
    std::size_t customPresetsGroupIndex() const { return defaults_.size() + 1; }

    std::vector<QBPresetRef> presetsForGroupIndex(std::size_t index) const;
    std::string nameForPresetGroupIndex(std::size_t index) const;

    // Title -> picture name ("cat_prev_" + the title in lower case, spaces as
    // "_"), made at first use for the indexes below presetGroupsCount().
    const std::map<std::string, std::string>& imageNamesForPresets();
    void setImageNamesForPresets(std::map<std::string, std::string> names);
    // The large picture's name of a group ("cat_prev_user_presets" when the
    // title has none) and the small one's (its name + "_sm"; none when the
    // title has no picture). The interface loads the pictures by these names.
    std::string imageNameForPresetGroupIndex(std::size_t index);
    std::optional<std::string> thimbNameForPresetGroupIndex(std::size_t index);

    // The favourite presets: the user's, then the built-in ones, in list
    // order, each equal preset once.
    std::vector<QBPresetRef> favoritePresets() const;

    // Writes a new preset into "User Presets" ("<name> 2" ... when the name's
    // file exists). Null with `error` when the group cannot be made, the name
    // cannot name a file ("This name cannot be used for a preset") or the file
    // cannot be written ("Unable to create preset").
    QBPresetRef createPresetWithName(const std::string& name, const QBPresetParameters& parameters,
                                     QBPresetError* error);
    bool createGroupWithName(const std::string& name, QBPresetError* error);
    bool createDefaultGroup(QBPresetError* error);
    // Removes every equal preset from the user's groups (deleting the given
    // preset's file when it lies directly in one). Built-in groups never change.
    void removePreset(const QBPresetRef& preset);

    // The first preset, over the indexes below presetGroupsCount(), whose
    // presetID and name both match; one with the identifier and another name
    // is reported ("Error: Inconsistency in preset names") and passed over.
    QBPresetRef presetWithName(const std::string& name, const std::string& presetID) const;
    QBPresetRef presetWithName(const std::string& name) const;
    // The group holding a preset of that name: built-in groups first.
    std::optional<std::string> groupNameForPreset(const QBPreset& preset) const;

    bool isItemEditable(const QBPresetGroup& group) const;
    bool isItemEditable(const QBPreset& preset) const;
    // Whether no preset of any group has this name, letters compared without
    // regard to case (simple case folding of code points).
    bool canAddPresetWithName(std::string_view name) const;
    // The comparison canAddPresetWithName makes between two names.
    static bool namesEqualIgnoringCase(std::string_view a, std::string_view b);
    void resetPresetsAmount();

    // The folder of "User Presets".
    std::filesystem::path presetsPath() const;

    // Writes the catalogue for host applications: an XML property list (1.0)
    // whose root array alternates group titles and arrays of {name, id}, the
    // built-in groups in the fixed order, then the user's groups by name.
    // Answers whether the file was written.
    bool storePresetsInfoToPath(const std::filesystem::path& path) const;

    bool movePreset(const QBPresetRef& preset, const QBPresetGroupRef& from, const QBPresetGroupRef& to,
                    QBPresetError* error);
    bool removeGroup(const QBPresetGroupRef& group, QBPresetError* error);

    const Roots& roots() const { return roots_; }

private:
    bool isBuiltIn(const QBPresetGroup& group) const;

    Roots roots_;
    std::vector<QBPresetGroupRef> defaults_;
    std::vector<QBPresetGroupRef> customs_;
    std::map<std::string, std::string> imageNames_;
    bool builtInRead_ = false;
};
