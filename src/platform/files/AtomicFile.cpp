#include "platform/files/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace umbrix {
namespace {

std::atomic<AtomicFileStep> gFailingStep{AtomicFileStep::kNone};

// Whether the step is to fail; sets errno like the system call would.
bool failing(AtomicFileStep step) {
    if (gFailingStep.load(std::memory_order_relaxed) != step) return false;
    errno = EIO;
    return true;
}

// Temporaries that are open right now, so a SIGINT or SIGTERM can remove them
// before the process ends. Slots are claimed and released with atomics only;
// the handler reads them without locks (unlink is async-signal-safe).
constexpr int kSlots = 128;
struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 live
    char path[PATH_MAX];
};
Slot gSlots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM};

void removeTemporaries() {
    for (auto& slot : gSlots)
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
}

extern "C" void onTerminatingSignal(int sig) {
    const int saved = errno;
    removeTemporaries();
    // Then die of the signal as the process would have without us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

// Installs the cleanup for signals that would end the process by default;
// a program with its own handler (or ignoring the signal) keeps it, and its
// writers are abandoned normally when it unwinds.
void installSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kSignals) {
            struct sigaction current {};
            if (::sigaction(sig, nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
            struct sigaction sa {};
            sa.sa_handler = onTerminatingSignal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

int claimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (gSlots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
            gSlots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;  // more than kSlots writes at once: this one just is not cleaned on a signal
}

void releaseSlot(int slot) {
    if (slot >= 0) gSlots[slot].state.store(0, std::memory_order_release);
}

// Permissions of a new file: 0666 less the process umask (read without
// changing it, which umask() alone cannot do).
mode_t newFileMode() {
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

void syncFolder(const fs::path& dir) {
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);  // best effort: the rename itself has already happened
    ::close(dfd);
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& target) : target_(target) {
    if (target.empty() || target.filename().empty()) {
        error_ = "cannot write \"" + target.string() + "\": not a file name";
        return;
    }
    // Follow a symbolic link so the file it names is replaced, not the link.
    struct stat st {};
    std::error_code ec;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target_ = resolved;
    }
    const fs::path dir = target_.parent_path();
    mode_t mode = 0;
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            error_ = "cannot write \"" + target.string() + "\": not a regular file";
            return;
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        setError("cannot write", errno);
        return;
    } else {
        struct stat dst {};
        if (::stat(dir.empty() ? "." : dir.c_str(), &dst) != 0) {
            error_ = "cannot write \"" + target.string() + "\": the folder \"" + dir.string() +
                     "\" does not exist";
            return;
        }
        if (!S_ISDIR(dst.st_mode)) {
            error_ = "cannot write \"" + target.string() + "\": \"" + dir.string() + "\" is not a folder";
            return;
        }
        mode = newFileMode();
    }

    installSignalCleanup();
    const std::string ext = target_.extension().string();
    std::string name = (dir / ("." + target_.filename().string() + "-XXXXXX" + ext)).string();
    fd_ = failing(AtomicFileStep::kOpen) ? -1 : ::mkostemps(name.data(), static_cast<int>(ext.size()), O_CLOEXEC);
    if (fd_ < 0) {
        setError("cannot create a file beside", errno);
        return;
    }
    temp_ = name;
    slot_ = claimSlot(name);
    if (::fchmod(fd_, mode) != 0) setError("cannot set permissions of", errno);
}

AtomicFile::~AtomicFile() {
    if (!committed_) abandon();
}

void AtomicFile::setError(std::string_view what, int err) {
    if (!error_.empty()) return;  // keep the first reason
    error_ = std::string(what) + " \"" + target_.string() + "\": " + std::strerror(err);
}

void AtomicFile::fail(std::string message) {
    if (error_.empty()) error_ = message.empty() ? "cannot write \"" + target_.string() + "\"" : std::move(message);
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (!ok() || fd_ < 0) {
        if (ok()) error_ = "cannot write \"" + target_.string() + "\": already closed";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = failing(AtomicFileStep::kWrite) ? -1 : ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError("cannot write", errno);
            return false;
        }
        if (n == 0) {
            setError("cannot write", ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::commit() {
    if (committed_) return true;
    if (ok() && fd_ < 0) error_ = "cannot write \"" + target_.string() + "\": already abandoned";
    if (ok() && (failing(AtomicFileStep::kFlush) || ::fsync(fd_) != 0)) setError("cannot flush", errno);
    if (fd_ >= 0) {
        // close() can report a delayed write error (network and some local
        // file systems): it counts.
        if ((::close(fd_) != 0 || failing(AtomicFileStep::kClose)) && ok()) setError("cannot close", errno);
        fd_ = -1;
    }
    if (ok() && (failing(AtomicFileStep::kRename) || ::rename(temp_.c_str(), target_.c_str()) != 0))
        setError("cannot replace", errno);
    if (!ok()) {
        abandon();
        return false;
    }
    releaseSlot(slot_);
    slot_ = -1;
    committed_ = true;
    syncFolder(target_.parent_path());
    return true;
}

void AtomicFile::abandon() {
    if (committed_) return;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        releaseSlot(slot_);
        slot_ = -1;
        temp_.clear();
    }
    if (error_.empty()) error_ = "writing \"" + target_.string() + "\" was abandoned";
}

void setAtomicFileFailingStep(AtomicFileStep step) { gFailingStep.store(step); }

bool writeFileAtomically(const fs::path& target, std::string_view data, std::string* error) {
    AtomicFile out(target);
    const bool done = out.write(data) && out.commit();
    if (!done && error) *error = out.error();
    return done;
}

bool writeFileAtomically(const fs::path& target, const std::function<bool(AtomicFile&)>& produce,
                         std::string* error) {
    AtomicFile out(target);
    bool done = out.ok();
    if (done) {
        done = produce(out);
        if (!done) out.fail({});
    }
    done = done && out.commit();
    if (!done) {
        out.abandon();
        if (error) *error = out.error();
    }
    return done;
}

}  // namespace umbrix
