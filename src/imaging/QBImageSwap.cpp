// Swap to disk for QBImage. Nothing calls it today; it is kept so that big
// images can be parked on disk. Files are created exclusively (mkstemp, mode
// 0600) in a private per-user cache folder, never in a shared temporary
// folder under a guessable name, and are deleted at their last release and
// when the process exits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "imaging/QBImage.h"

namespace {

struct SwapTable {
    std::mutex mutex;
    std::map<std::string, int> counts;
};

void removeAllSwapFiles();

SwapTable& swapTable() {
    static SwapTable* table = [] {
        auto* t = new SwapTable;  // outlives static destructors; removed at exit below
        std::atexit(removeAllSwapFiles);
        return t;
    }();
    return *table;
}

void removeAllSwapFiles() {
    SwapTable& t = swapTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& [path, count] : t.counts) ::unlink(path.c_str());
    t.counts.clear();
}

// Creates `dir` as a private folder, or checks that an existing one is a real
// folder owned by us and not reachable by others.
bool ensurePrivateDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

std::string swapDirectory() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
        if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
    } else {
        return {};
    }
    std::string app = base + "/umbrix-rw";
    if (!ensurePrivateDir(app)) return {};
    std::string dir = app + "/swap";
    if (!ensurePrivateDir(dir)) return {};
    return dir;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

void QBImage::registerSwapPath(const std::string& path) {
    if (path.empty()) return;
    SwapTable& t = swapTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.counts[path];
}

void QBImage::unregisterSwapPath(const std::string& path) {
    if (path.empty()) return;
    SwapTable& t = swapTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.counts.find(path);
    if (it == t.counts.end()) return;
    if (--it->second <= 0) {
        t.counts.erase(it);
        ::unlink(path.c_str());
    }
}

bool QBImage::swapAndClearData(bool clear) {
    if (!_swapPath.empty()) {
        if (clear) _data.reset();
        return true;
    }
    if (_data.empty()) return false;
    const std::size_t bytes = dataSize();
    if (bytes == 0 || bytes > _data.size()) return false;

    const std::string dir = swapDirectory();
    if (dir.empty()) return false;
    std::string path = dir + "/image-XXXXXX";
    int fd = ::mkstemp(path.data());  // O_CREAT|O_EXCL, mode 0600
    if (fd < 0) return false;
    const bool ok = writeAll(fd, _data.bytes(), bytes);
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        ::unlink(path.c_str());
        return false;
    }
    registerSwapPath(path);
    _swapPath = path;
    if (clear) _data.reset();
    return true;
}

std::shared_ptr<QBImage> QBImage::swapAndReturnCopy() {
    if (_data.empty() || !swapAndClearData(false)) return nullptr;
    auto c = copyNoData();
    c->_data = std::move(_data);
    return c;
}

bool QBImage::load() {
    if (!_data.empty()) return true;
    if (_swapPath.empty()) return false;
    const std::size_t bytes = dataSize();
    if (bytes == 0) return false;
    int fd = ::open(_swapPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::size_t>(st.st_size) == bytes;
    umbrix::ImageBuffer buf;
    if (ok) {
        buf = umbrix::ImageBuffer::tryAllocate(bytes);
        ok = buf && readAll(fd, buf.bytes(), bytes);
    }
    ::close(fd);
    if (!ok) return false;
    _data = std::move(buf);
    unregisterSwapPath(_swapPath);
    _swapPath.clear();
    return true;
}
