/*
 * Makes, recognises and deletes the per-run folders. makeExchangeFolder first sweeps old folders
 * out of the chosen base and then creates a fresh one there. Both removal functions rely on
 * isExchangeFolder, so a folder that fails its test is left alone. Removal errors are swallowed,
 * so a caller cannot tell a refused or partial removal from a full one.
 */
#include "plugin/ExchangeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace fs = std::filesystem;

namespace umbrix::plugin {

namespace {

// An absolute folder this user can write into, from the environment.
std::optional<fs::path> usableBase(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/') return std::nullopt;
    struct stat st {};
    // stat follows links, so a base that is a link to a folder passes; making an entry in it takes
    // both write and search permission.
    if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(value, W_OK | X_OK) != 0) return std::nullopt;
    return fs::path(value);
}

}  // namespace

fs::path exchangeBaseFolder() {
    if (auto runtime = usableBase("XDG_RUNTIME_DIR")) return *runtime;
    if (auto tmp = usableBase("TMPDIR")) return *tmp;
    return "/tmp";
}

std::optional<fs::path> makeExchangeFolder(std::string* error) {
    const fs::path base = exchangeBaseFolder();
    removeStaleExchangeFolders(base);
    std::string pattern = (base / (std::string(kExchangeFolderPrefix) + "XXXXXX")).string();
    // mkdtemp fills in the X characters in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) {
        if (error) *error = "cannot make a folder in " + base.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return fs::path(pattern);
}

bool isExchangeFolder(const fs::path& folder) {
    if (folder.filename().string().rfind(kExchangeFolderPrefix, 0) != 0) return false;
    struct stat st {};
    // lstat examines the name itself, so a link to a folder fails S_ISDIR. The mask 07777 includes
    // the setuid, setgid and sticky bits, so 02700 is refused too.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

void removeExchangeFolder(const fs::path& folder) {
    if (!isExchangeFolder(folder)) return;
    std::error_code ec;
    fs::remove_all(folder, ec);  // links inside are removed, never followed
}

void removeStaleExchangeFolders(const fs::path& base, std::chrono::seconds age) {
    std::error_code ec;
    const std::time_t limit = std::time(nullptr) - std::time_t(age.count());
    for (fs::directory_iterator it(base, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path folder = it->path();
        if (!isExchangeFolder(folder)) continue;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && st.st_mtime < limit) removeExchangeFolder(folder);
    }
}

}  // namespace umbrix::plugin
