/*
 * Turns preset files into objects and back, and ties a favourite mark to what a preset is called
 * and holds. File bytes pass a size check, are unarchived, checked by readEntry and handed to
 * setParameters, which encodes them again through makeStored. The result is a Stored snapshot that
 * save, presetID, archiveEquals and hash read through stored(), so they agree with one another.
 * Because the mark's key is built from the name and the snapshot's digest, code that changes
 * either one must read the mark before the change and write it back afterwards.
 */
#include "presets/QBPreset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <system_error>

#include "effects/model/QBStringHash.h"
#include "imaging/QBMD5.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/files/AtomicFile.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"

namespace fs = std::filesystem;
using umbrix::archive::Data;
using umbrix::archive::Dictionary;
using umbrix::archive::Object;

namespace {

// std::size counts the closing NUL of this array, so the length check in isUsableName subtracts
// one to get 4.
constexpr char kExtension[] = ".qbp";

QBPresetError makeError(std::string_view text) { return QBPresetError{umbrix::localized(text), -1}; }

// Callers may pass null when they want no reason; the value is then dropped.
void report(QBPresetError* error, QBPresetError value) {
    if (error) *error = std::move(value);
}

// Follows symbolic links, so a link to a regular file counts. A path that cannot be examined
// counts as no regular file.
bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The whole file, or nothing when it cannot be read or exceeds the limit.
std::optional<Data> readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Data> result;
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it concerns the very file that
    // is read below even if the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= kQBPresetMaxFileBytes) {
        // One byte more than the size: a file that grew beyond the limit since
        // is refused, one that grew within it is read whole.
        Data bytes(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t got = 0;
        bool failed = false;
        // For a 10-byte file the buffer holds 11: one read brings 10, the next returns 0 and ends
        // the loop with got at 10. If the file has grown and all 11 arrive, the buffer is enlarged
        // and reading goes on.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // A read interrupted by a signal has delivered nothing and is tried again; it must not
            // count as a failure or as the end of the file.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            // Doubling stops at one byte above the limit. Once that last byte is filled, got
            // equals the buffer size, the loop ends, and the test below refuses the file.
            if (got == bytes.size() && got <= kQBPresetMaxFileBytes) bytes.resize(std::min(2 * got, kQBPresetMaxFileBytes + 1));
        }
        if (!failed && got <= kQBPresetMaxFileBytes) {
            // Cuts off the spare space, so the result holds exactly the bytes read.
            bytes.resize(got);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

// The parameter dictionary of an archive's root entry: nullopt when the
// entry is neither absent, the older list, nor a dictionary of dictionaries
// of parameters; an empty optional-inside when there are no parameters.
struct ReadEntry {
    // Stays false on each early return for a malformed archive. Callers must test it first, since
    // parameters may be partly filled by then.
    bool ok = false;
    bool present = false;
    QBPresetParameters parameters;
};

ReadEntry readEntry(const Object& root) {
    ReadEntry r;
    if (!root.isDictionary()) return r;
    const Object* entry = root.dictionaryValue().find(QBPresetParametersKey);
    if (!entry || entry->isNull() || entry->isArray()) {
        r.ok = true;  // no parameters (or the older list form)
        return r;
    }
    if (!entry->isDictionary()) return r;
    const Dictionary& groups = entry->dictionaryValue();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!groups.values[g].isDictionary()) return r;
        const Dictionary& inner = groups.values[g].dictionaryValue();
        QBPresetGroupParameters stored;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            auto parameter = inner.values[i].as<QBParameter>();
            // One value of another type refuses the whole archive; a preset is not loaded with
            // some of its parameters missing.
            if (!parameter) return r;
            stored[inner.keys[i]] = std::move(parameter);
        }
        r.parameters[groups.keys[g]] = std::move(stored);
    }
    r.ok = true;
    r.present = true;
    return r;
}

// Favourite marks: a list of "<hash>=YES" / "<hash>=NO" entries under
// QBPresetFavoriteKey.
std::string favoriteKey(std::uint64_t hash) { return std::to_string(hash); }

// The first entry with this key decides, and a value other than exactly "YES" reads as false.
// Nullopt means that the list has no entry for the key.
std::optional<bool> favoriteEntry(const umbrix::Settings::List& list, const std::string& key) {
    for (const std::string& e : list) {
        const auto eq = e.find('=');
        if (eq != std::string::npos && std::string_view(e).substr(0, eq) == key) return e.substr(eq + 1) == "YES";
    }
    return std::nullopt;
}

// Reads up to 16 hex digits, first digit highest, which fills 64 bits: "1f" gives 1, then 1 * 16 +
// 15 = 31. The digits must be lower case, because an upper-case letter would take the branch for
// '0' to '9'.
std::uint64_t digestPrefix(const std::string& hex) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 16 && i < hex.size(); ++i) {
        const char c = hex[i];
        v = (v << 4) | std::uint64_t(c >= 'a' ? c - 'a' + 10 : c - '0');
    }
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Stored parameters and their archive

std::shared_ptr<const QBPreset::Stored> QBPreset::makeStored(std::shared_ptr<const QBPresetParameters> parameters,
                                                             bool present) {
    auto s = std::make_shared<Stored>();
    // A null dictionary is replaced by an empty one, which lets parameters() promise a non-null
    // result.
    s->parameters = parameters ? std::move(parameters) : std::make_shared<const QBPresetParameters>();
    s->present = present;
    Dictionary root;
    // An empty dictionary with present set still writes the entry, so its archive and digest
    // differ from those of a preset without parameters.
    if (present) {
        Dictionary groups;
        for (const auto& [group, stored] : *s->parameters) {
            Dictionary inner;
            for (const auto& [identifier, parameter] : stored) inner.set(identifier, Object(parameter));
            groups.set(group, Object::dictionary(std::move(inner)));
        }
        root.set(QBPresetParametersKey, Object::dictionary(std::move(groups)));
    }
    auto data = umbrix::archive::KeyedArchiver::archivedData(Object::dictionary(std::move(root)));
    // When archiving fails the archive stays empty. The digest is then that of no bytes, and save
    // refuses to write.
    if (data) s->archive = std::move(*data);
    s->digest = umbrix::MD5OfData(s->archive);
    return s;
}

std::shared_ptr<const QBPreset::Stored> QBPreset::stored() const {
    // The lock covers just the copy of the pointer. The caller's copy keeps the snapshot alive,
    // even if setParameters puts another in its place meanwhile.
    std::lock_guard<std::mutex> lock(lock_);
    return stored_;
}

// ---------------------------------------------------------------------------
// Reading and writing

void QBPreset::setPathAndName(const fs::path& path) {
    path_ = path;
    // Drops the last extension alone: "Soft.Look.qbp" gives the name "Soft.Look".
    name_ = path.stem().string();
}

std::shared_ptr<QBPreset> QBPreset::initWithData(const std::uint8_t* bytes, std::size_t size) {
    if (size > kQBPresetMaxFileBytes) return nullptr;
    umbrix::archive::Limits limits;
    limits.maxBytes = kQBPresetMaxFileBytes;
    auto root = umbrix::archive::KeyedUnarchiver::unarchive(bytes, size, limits);
    if (!root) return nullptr;
    ReadEntry entry = readEntry(*root);
    if (!entry.ok) return nullptr;
    auto preset = std::make_shared<QBPreset>(PrivateTag{});
    if (entry.present) {
        // The new object has no snapshot yet, so setParameters skips the favourite mark and
        // reading a file writes nothing to the settings. One of these two branches must set
        // stored_, because the other methods use it without a null test.
        preset->setParameters(entry.parameters);
    } else {
        preset->stored_ = makeStored(nullptr, false);
    }
    return preset;
}

std::optional<Data> QBPreset::readFileBytes(const fs::path& path) { return readFile(path); }

std::shared_ptr<QBPreset> QBPreset::initWithFileData(const fs::path& path, const Data& bytes) {
    auto preset = initWithData(bytes.data(), bytes.size());
    if (!preset) return nullptr;
    preset->setPathAndName(path);
    preset->amount_ = 100;
    return preset;
}

std::shared_ptr<QBPreset> QBPreset::initWithPath(const fs::path& path) {
    std::shared_ptr<QBPreset> preset;
    if (isRegularFile(path)) {
        const std::optional<Data> bytes = readFile(path);
        if (!bytes) return nullptr;
        return initWithFileData(path, *bytes);
    } else {
        std::error_code ec;
        const auto status = fs::status(path, ec);
        // A missing path or a folder falls through to an empty preset. Anything else that exists
        // is refused here, so save does not replace it.
        if (fs::exists(status) && !fs::is_directory(status)) return nullptr;  // a device, a pipe...
        preset = std::make_shared<QBPreset>(PrivateTag{});
        preset->stored_ = makeStored(nullptr, false);
    }
    preset->setPathAndName(path);
    preset->amount_ = 100;
    return preset;
}

bool QBPreset::save() const {
    if (path_.empty()) return true;
    const auto s = stored();
    // Without this test a failed encoding would replace a good file with an empty one.
    if (s->archive.empty()) return false;
    umbrix::AtomicFile file(path_);
    return file.ok() && file.write(s->archive.data(), s->archive.size()) && file.commit();
}

Data QBPreset::archivedData() const { return stored()->archive; }

bool QBPreset::archiveEquals(const Data& bytes) const { return stored()->archive == bytes; }

std::string QBPreset::presetID() const { return stored()->digest; }

std::shared_ptr<const QBPresetParameters> QBPreset::parameters() const { return stored()->parameters; }

bool QBPreset::hasParameters() const { return stored()->present; }

void QBPreset::setParameters(const QBPresetParameters& parameters) {
    const auto current = stored();
    // The caller passed back the dictionary this preset already holds, so there is nothing to copy
    // or encode.
    if (current && current->parameters.get() == &parameters) return;
    // The mark is looked up under the present digest, so it has to be read before the snapshot
    // changes.
    const bool mark = current ? favorite() : false;
    auto copy = std::make_shared<QBPresetParameters>();
    // Parameters are copied, so later changes to the caller's objects do not reach the snapshot or
    // make its digest stale. Null parameters are skipped, while a group left empty by that is
    // kept.
    for (const auto& [group, stored] : parameters) {
        QBPresetGroupParameters inner;
        for (const auto& [identifier, parameter] : stored)
            if (parameter) inner[identifier] = parameter->copy();
        (*copy)[group] = std::move(inner);
    }
    // Encoding and hashing happen before the lock is taken, so readers on other threads wait for a
    // pointer swap at most.
    auto next = makeStored(std::move(copy), true);
    {
        std::lock_guard<std::mutex> lock(lock_);
        stored_ = std::move(next);
    }
    // Writes the mark under the new hash. The entry for the old hash stays in the settings until
    // the manager's reload finds no preset for it.
    if (current) setFavorite(mark);
}

// ---------------------------------------------------------------------------
// Identity and favourite mark

std::uint64_t QBPreset::hash() const {
    const std::uint64_t n = qbStringHash(name_);
    const std::uint64_t d = digestPrefix(stored()->digest);
    // Mixes name and digest, with unsigned overflow wrapping by design. Changing this formula
    // would cut stored favourite marks off from their presets.
    return n ^ (d + 0x9e3779b97f4a7c15ull + (n << 6) + (n >> 2));
}

bool QBPreset::isEqual(const QBPreset& other) const {
    // Compares the full digest, not hash(), so two presets whose hashes collide are still told
    // apart.
    return name_ == other.name_ && presetID() == other.presetID();
}

std::string QBPreset::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<QBPreset: ") + address + "> ::: name: " + name_ +
           " ::: favorite: " + (favorite() ? "YES" : "NO");
}

bool QBPreset::favorite() const {
    const auto list = umbrix::Settings::standard().listValue(QBPresetFavoriteKey);
    return favoriteEntry(list, favoriteKey(hash())).value_or(false);
}

void QBPreset::setFavorite(bool favorite) {
    umbrix::Settings& settings = umbrix::Settings::standard();
    auto list = settings.listValue(QBPresetFavoriteKey);
    const std::string key = favoriteKey(hash());
    const std::string entry = key + (favorite ? "=YES" : "=NO");
    bool replaced = false;
    // Goes on after a match, so duplicate entries for one key end up with the same value and
    // favoriteEntry may stop at the first.
    for (std::string& e : list) {
        const auto eq = e.find('=');
        if (eq != std::string::npos && std::string_view(e).substr(0, eq) == key) {
            e = entry;
            replaced = true;
        }
    }
    if (!replaced) list.push_back(entry);
    settings.set(QBPresetFavoriteKey, list);
}

// ---------------------------------------------------------------------------
// Names and files

bool QBPreset::isUsableName(std::string_view name, QBPresetError* error) {
    // Lengths are in bytes, not characters: with the 4 bytes of the extension, a name of 251 bytes
    // passes and one of 252 does not.
    bool usable = !name.empty() && name.front() != '.' && name.size() + std::size(kExtension) - 1 <= 255;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7f) usable = false;
    }
    if (!usable) report(error, makeError("This name cannot be used for a preset"));
    return usable;
}

void QBPreset::setNameInMemory(std::string name) {
    const bool mark = favorite();
    name_ = std::move(name);
    setFavorite(mark);
}

bool QBPreset::setName(std::string& name, QBPresetError* error) {
    if (!isUsableName(name, error)) return false;
    const fs::path folder = path_.parent_path();
    const std::string extension = path_.extension().string();
    std::string candidate = name;
    // With "Soft" and "Soft 2" taken, the candidate becomes "Soft 3". Each numbered name is
    // checked again, since the suffix can push it over the length limit.
    for (int n = 2; isRegularFile(folder / (candidate + extension)); ++n) {
        candidate = name + " " + std::to_string(n);
        if (!isUsableName(candidate, error)) return false;
    }
    const fs::path target = folder / (candidate + extension);
    if (!copyToPath(target, true, error)) return false;
    name = candidate;
    return true;
}

bool QBPreset::copyToPath(const fs::path& target, bool removeOld, QBPresetError* error) {
    if (isRegularFile(target)) {
        report(error, makeError("Preset name conflict"));
        return false;
    }
    // The copy is written like every file: complete or not at all.
    const std::optional<Data> bytes = readFile(path_);
    if (!bytes) {
        report(error, QBPresetError{"“" + path_.string() + "” " + umbrix::localized("could not be read."), -1});
        return false;
    }
    umbrix::AtomicFile file(target);
    if (!file.ok() || !file.write(bytes->data(), bytes->size()) || !file.commit()) {
        report(error, QBPresetError{file.error(), -1});
        return false;
    }
    const bool mark = favorite();
    if (removeOld) {
        // Clears the mark under the old name's hash, and must run before the name changes. If the
        // name stays the same, the call at the end sets the same entry again. After a plain copy
        // the old entry is left alone, because the original file still exists.
        setFavorite(false);
        std::error_code ec;
        fs::remove(path_, ec);  // a file left behind does not undo the copy
    }
    setPathAndName(target);
    setFavorite(mark);
    return true;
}
