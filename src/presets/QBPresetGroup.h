#pragma once
// A preset group: one folder of preset files ("<name>.qbp").
//
// The group lists the preset files in its folder and in its sub-folders (see
// PresetFolderWalk for the order and the limits of the walk), creates new
// preset files in it and deletes them. A reload keeps the existing object of
// every preset that is still equal to one it read (same name, same stored
// values), so its amount, flags and its identity as some layer's active
// preset survive.
//
// Made and owned by the preset manager; main thread only.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "presets/QBPreset.h"

// The extension of preset files (without the dot).
inline constexpr char kQBPresetFileExtension[] = "qbp";

class QBPresetGroup : public std::enable_shared_from_this<QBPresetGroup> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    QBPresetGroup(PrivateTag, std::filesystem::path path);

    // The group of the folder at `path`, read now; a missing folder is
    // created with its parents and the group starts empty. Null when the
    // folder cannot be made (a file is in the way, no permission).
    static std::shared_ptr<QBPresetGroup> initWithPath(const std::filesystem::path& path);

    // Re-reads the folder. The list stands in walk order afterwards; presets
    // whose files are gone are dropped without being marked deleted.
    void reloadData();

    // Writes a new preset file "<name>.qbp" (or "<name> 2.qbp", "<name> 3.qbp"
    // ... while a file of that name exists), appends it and sorts the list.
    // Null, keeping nothing, when the name cannot name a file or the file
    // cannot be written.
    std::shared_ptr<QBPreset> createPresetWithName(const std::string& name, const QBPresetParameters& parameters);

    // Deletes the preset's file when it lies directly in this folder (a file
    // in a sub-folder stays), drops every equal preset from the list and
    // marks `preset` deleted.
    void removePreset(const std::shared_ptr<QBPreset>& preset);

    // Orders the list by name, byte by byte.
    void sortPresets();

    std::vector<std::shared_ptr<QBPreset>> presets() const { return presets_; }
    const std::vector<std::shared_ptr<QBPreset>>& presetList() const { return presets_; }
    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }

    // Renames the folder: `name` (in-out) gets " 2", " 3", ... while a folder
    // of that name exists beside it. False with `error` when the name cannot
    // name a folder or the folder cannot be moved; then nothing changed.
    bool setName(std::string& name, QBPresetError* error);

    // Copies the file of a preset of another folder into this one (numbered
    // like a new preset when the name is taken); the object then stands for
    // the copy and joins the list. False with the copy's error.
    bool addPreset(const std::shared_ptr<QBPreset>& preset, QBPresetError* error);

    // Four names of presets of an earlier release.
    static std::vector<std::string> removePresetNames();

private:
    // "<base>.qbp", "<base> 2.qbp", ... : the first name whose file is free
    // (empty when a numbered name can no longer name a file).
    std::string freeFileName(const std::string& base, QBPresetError* error) const;

    std::filesystem::path path_;
    std::string name_;
    std::vector<std::shared_ptr<QBPreset>> presets_;
    bool expanded_ = false;
};

using QBPresetGroupRef = std::shared_ptr<QBPresetGroup>;
