/*
 * Finds or makes a folder for this user under the runtime folder, or under the cache folder when
 * the runtime one is not usable. The application's level is checked by ensurePrivate before the
 * named level is made inside it, and a failure at either ends the call with a message in the
 * optional `error`. File names are cleaned separately by safeFileName.
 */
#include "platform/services/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace umbrix {

namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Makes `dir` (its parent must exist) or checks the one there: a folder of
// ours, left with mode 0700.
bool ensurePrivate(const fs::path& dir, std::string* error) {
    // EEXIST is accepted because the checks below decide whether what is already there may be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error, "cannot make \"" + dir.string() + "\": " + std::strerror(errno));
    struct stat st {};
    // lstat looks at a link itself, so a link to a folder fails the folder test instead of being
    // followed.
    if (::lstat(dir.c_str(), &st) != 0) return fail(error, "cannot read \"" + dir.string() + "\": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(error, "\"" + dir.string() + "\" is not a folder");
    if (st.st_uid != ::geteuid()) return fail(error, "\"" + dir.string() + "\" belongs to another user");
    // The mask covers the group's and others' bits: 0755 leaves 055 and is narrowed, 0700 leaves 0
    // and needs no chmod.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return fail(error, "cannot make \"" + dir.string() + "\" private: " + std::strerror(errno));
    return true;
}

bool usableRuntimeFolder(const char* value) {
    if (!value || value[0] != '/') return false;
    struct stat st {};
    return ::stat(value, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           ::access(value, W_OK | X_OK) == 0;
}

}  // namespace

std::optional<fs::path> privateUserFolder(std::string_view name, std::string* error) {
    fs::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); usableRuntimeFolder(runtime)) {
        base = runtime;
    } else {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        if (cache && cache[0] == '/') {
            base = cache;
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            base = fs::path(home) / ".cache";
        } else {
            fail(error, "there is no runtime or cache folder");
            return std::nullopt;
        }
        // The cache folder may lack several levels, which mkdir in ensurePrivate would not make.
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) {
            fail(error, "cannot make \"" + base.string() + "\": " + ec.message());
            return std::nullopt;
        }
    }
    const fs::path app = base / "umbrix-rw";
    if (!ensurePrivate(app, error)) return std::nullopt;
    const fs::path folder = app / std::string(name);
    if (!ensurePrivate(folder, error)) return std::nullopt;
    return folder;
}

std::string safeFileName(std::string_view name, std::size_t maxBytes, std::size_t reserve) {
    std::string out;
    out.reserve(name.size());
    // Read as unsigned, the bytes of UTF-8 characters are 0x80 and above; as negative chars they
    // would pass for control characters and become "_".
    for (unsigned char c : name) out += (c < 0x20 || c == 0x7f || c == '/') ? '_' : static_cast<char>(c);
    if (out.empty()) out = "Untitled";
    if (out == "." || out == "..") out = "_";
    // With 200 and a reserve of 20 the limit is 180; the test keeps the unsigned subtraction from
    // wrapping when the reserve is larger.
    const std::size_t limit = maxBytes > reserve ? maxBytes - reserve : 1;
    if (out.size() > limit) {
        // For example, "abc" and a two-byte character with a limit of 4: byte 4 is a continuation
        // byte, so the cut moves to 3 and "abc" remains.
        std::size_t cut = limit;
        // Back up to the start of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

}  // namespace umbrix
