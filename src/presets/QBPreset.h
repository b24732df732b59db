#pragma once
// One preset: a named set of effect-parameter values kept in a file of its
// own ("<name>.qbp") inside a preset-group folder.
//
// File: a keyed archive whose root is a dictionary with at most one entry,
// "QBPresetParametersKey" -> { group identifier -> { parameter identifier ->
// parameter } }, left out when the preset has no parameters. An older form
// holds a list there and reads as a preset without parameters. Nothing else
// is stored: the name is the file name; the favourite mark lives in the
// settings; amount, deleted and expanded live in memory.
//
// Reading is strict: a file over 4 MiB, an archive the reader refuses, a
// root that is no dictionary, or an entry that is neither the older list nor
// a dictionary of dictionaries of parameters gives no preset.
//
// presetID is the lowercase MD5 of the bytes `save` would write now; hash()
// combines the name's hash with the first 64 bits of that digest, and two
// presets are equal when their names and identifiers are. The favourite mark
// is kept under the hash, so it follows a preset whatever folder it is in.
//
// Main thread only, except parameters(), which any thread may read (the
// dictionary is replaced as a whole, never changed in place).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "document/QBPresetSource.h"
#include "platform/archive/Archivable.h"

// The settings key of the favourite marks.
inline constexpr char QBPresetFavoriteKey[] = "QBPresetFavoriteKey";
// The root dictionary's one key.
inline constexpr char QBPresetParametersKey[] = "QBPresetParametersKey";
// The largest preset file read.
inline constexpr std::size_t kQBPresetMaxFileBytes = std::size_t(4) << 20;

// A failed preset operation: a localized text and the code (-1).
struct QBPresetError {
    std::string message;
    int code = -1;
};

class QBPreset : public QBPresetSource, public std::enable_shared_from_this<QBPreset> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    explicit QBPreset(PrivateTag) {}

    // The preset of the file at `path`; an empty preset (no parameters) when
    // nothing or a folder is there, so that `save` creates the file. Null when
    // the file cannot be read as a preset.
    static std::shared_ptr<QBPreset> initWithPath(const std::filesystem::path& path);
    // A preset read from bytes (for the fuzz target and tests): null when
    // refused. Its name and path stay empty.
    static std::shared_ptr<QBPreset> initWithData(const std::uint8_t* bytes, std::size_t size);
    // The preset of the file at `path` whose bytes the caller has read
    // already (with readFileBytes): null when they are no preset.
    static std::shared_ptr<QBPreset> initWithFileData(const std::filesystem::path& path,
                                                      const umbrix::archive::Data& bytes);
    // The bytes of a preset file; nullopt when it cannot be read or is larger
    // than kQBPresetMaxFileBytes.
    static std::optional<umbrix::archive::Data> readFileBytes(const std::filesystem::path& path);

    // Writes the file atomically; true without writing when there is no path.
    bool save() const;
    // The archive `save` writes (empty when the parameters cannot be archived).
    umbrix::archive::Data archivedData() const;
    // Whether `bytes` are exactly the archive `save` would write now.
    bool archiveEquals(const umbrix::archive::Data& bytes) const;
    // 32 lowercase hexadecimal digits: the MD5 of archivedData().
    std::string presetID() const;

    // Never null: an empty dictionary when the preset has none.
    std::shared_ptr<const QBPresetParameters> parameters() const override;
    bool hasParameters() const;
    // Stores copies of every parameter; the favourite mark follows.
    void setParameters(const QBPresetParameters& parameters);

    bool favorite() const;
    void setFavorite(bool favorite);

    // Renames the file: `name` (in-out) gets " 2", " 3", ... while a file of
    // that name exists in the folder. False with `error` for a name that
    // cannot be a file name or when the file cannot be moved; then nothing
    // changed.
    bool setName(std::string& name, QBPresetError* error);
    // Copies (or moves) the file to `target` and makes the preset stand for
    // it. "Preset name conflict" when a file is there already.
    bool copyToPath(const std::filesystem::path& target, bool removeOld, QBPresetError* error);
    // Replaces the name in memory only; the favourite mark follows.
    void setNameInMemory(std::string name);

    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }

    double amount() const override { return amount_; }
    void setAmount(double amount) { amount_ = amount; }
    bool deleted() const override { return deleted_; }
    void setDeleted(bool deleted) { deleted_ = deleted; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded) { expanded_ = expanded; }

    std::uint64_t hash() const;
    bool isEqual(const QBPreset& other) const;
    // "<QBPreset 0x...> ::: name: N ::: favorite: YES|NO".
    std::string description() const;

    // Whether `name` can name a preset file in a folder: not empty, no "/",
    // NUL or control character, no leading ".", at most 255 bytes with
    // ".qbp". `error` gets "This name cannot be used for a preset".
    static bool isUsableName(std::string_view name, QBPresetError* error = nullptr);

private:
    struct Stored {
        std::shared_ptr<const QBPresetParameters> parameters;
        bool present = false;
        umbrix::archive::Data archive;  // what save writes
        std::string digest;             // its MD5, lowercase hex
    };
    static std::shared_ptr<const Stored> makeStored(std::shared_ptr<const QBPresetParameters> parameters,
                                                    bool present);
    std::shared_ptr<const Stored> stored() const;
    void setPathAndName(const std::filesystem::path& path);

    mutable std::mutex lock_;
    std::shared_ptr<const Stored> stored_;
    std::string name_;
    std::filesystem::path path_;
    double amount_ = 100;
    bool deleted_ = false;
    bool expanded_ = false;
};

using QBPresetRef = std::shared_ptr<QBPreset>;
