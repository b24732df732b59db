/*
 * Turns a path file or a desktop entry into the command to start. The path file is tried first;
 * when it gives no program, its reason is kept and the desktop entries are searched. The reasons
 * gathered on the way reach the caller only when both fail.
 */
#include "plugin/ApplicationLocator.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/services/Workspace.h"

namespace fs = std::filesystem;

namespace umbrix::plugin {

namespace {

// The program named by the path file, when it is an absolute path to a
// regular file we may run.
std::optional<fs::path> programFromPathFile(const fs::path& file, std::string* why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO; the fstat below then admits regular files
    // only. A file that cannot be opened adds no reason to `why`.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 4096) {
        text.resize(std::size_t(st.st_size));
        const ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? std::size_t(n) : 0);
    }
    ::close(fd);
    // Only the first line counts, with either line ending: "/opt/a/b\r\n" gives "/opt/a/b".
    if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const fs::path program(text);
    struct stat ps {};
    if (text.empty() || !program.is_absolute() || ::stat(program.c_str(), &ps) != 0 || !S_ISREG(ps.st_mode) ||
        ::access(program.c_str(), X_OK) != 0) {
        if (why) *why = file.string() + " does not name a program; ";
        return std::nullopt;
    }
    return program;
}

}  // namespace

fs::path pluginLibraryFolder() {
    Dl_info info{};
    // The address of this very function identifies the library that contains it.
    if (::dladdr(reinterpret_cast<void*>(&pluginLibraryFolder), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    const fs::path library = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path() : library.parent_path();
}

std::optional<LocatedApplication> locateApplication(const std::string& bundleIdentifier,
                                                    const fs::path& pathFileFolder, std::string* why) {
    std::string tried;
    if (!pathFileFolder.empty()) {
        if (auto program = programFromPathFile(pathFileFolder / kApplicationPathFile, &tried))
            return LocatedApplication{{program->string()}, {}};
    }
    // With null settings no user mapping is consulted, only the entries' own keys.
    Workspace workspace(nullptr);
    if (auto app = workspace.applicationForBundleIdentifier(bundleIdentifier)) {
        std::string error;
        auto lines = Workspace::commandLines(*app, {}, &error);
        if (lines && !lines->empty()) return LocatedApplication{lines->front(), app->workingFolder};
        tried += app->desktopFile.string() + ": " + error + "; ";
    }
    if (why) *why = tried + "no desktop entry serves " + bundleIdentifier;
    return std::nullopt;
}

}  // namespace umbrix::plugin
