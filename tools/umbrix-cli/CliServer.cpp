#include "CliServer.h"

#include "CliServerWire.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace umbrix::cli {

namespace {

constexpr int kMaxSignal = 64;

// What a command's process starts from; kept in globals so that the strings
// handed to putenv() stay reachable for the whole life of the command.
struct Request {
    UmbrixCliRequest head {};
    int fds[3] = {-1, -1, -1};
    int cwd = -1;
    std::vector<char> payload;
};
Request gRequest;
std::vector<char*> gArgv;
struct sigaction gStartDispositions[kMaxSignal + 1];

void report(const char* what) { std::fprintf(stderr, "umbrix-cli --serve: %s: %s\n", what, std::strerror(errno)); }

int countThreads() {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++n;
    ::closedir(dir);
    return n;
}

// A fork copies only the calling thread. Some libraries the image libraries
// pull in start worker pools as soon as they are loaded; a child would wait
// for those workers forever when it exits. Stop the pools we know of (their
// libraries restart nothing afterwards) and refuse to serve if any other
// thread is left.
void stopLibraryThreads() {
    // The logging library some image plug-ins use: deinitialize() joins its pool.
    using Fn = void (*)();
    if (auto fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "_ZN9log4cplus12deinitializeEv"))) fn();
}

bool readFull(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void sendInt(int fd, int32_t value) {
    const char* p = reinterpret_cast<const char*>(&value);
    size_t left = sizeof value;
    while (left > 0) {
        const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void closeRequestFds(Request& r) {
    for (int& fd : r.fds)
        if (fd >= 0) ::close(fd), fd = -1;
    if (r.cwd >= 0) ::close(r.cwd), r.cwd = -1;
}

// Reads one request; the descriptors arrive close-on-exec.
bool readRequest(int conn, Request& r) {
    r = Request {};
    const uint32_t wanted = 4;  // at most three streams and the directory
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * wanted)];
    iovec iov {&r.head, sizeof r.head};
    msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = ::recvmsg(conn, &msg, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    while (n < 0 && errno == EINTR);
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    const auto drop = [&] {
        for (int fd : fds) ::close(fd);
        return false;
    };
    if (n != static_cast<ssize_t>(sizeof r.head) || (msg.msg_flags & MSG_CTRUNC)) return drop();
    if (r.head.magic != UMBRIX_CLI_WIRE_MAGIC || r.head.payloadSize > UMBRIX_CLI_WIRE_MAX_PAYLOAD ||
        (r.head.fdMask & ~7u) != 0)
        return drop();
    size_t expected = 1;
    for (int i = 0; i < 3; ++i) expected += (r.head.fdMask >> i) & 1u;
    if (fds.size() != expected) return drop();
    size_t next = 0;
    for (int i = 0; i < 3; ++i)
        if ((r.head.fdMask >> i) & 1u) r.fds[i] = fds[next++];
    r.cwd = fds[next];
    r.payload.resize(r.head.payloadSize);
    if (!readFull(conn, r.payload.data(), r.payload.size())) {
        closeRequestFds(r);
        return false;
    }
    // argc + envc strings, each NUL-terminated, filling the payload exactly.
    size_t strings = 0;
    for (char ch : r.payload) strings += ch == '\0';
    if (strings != size_t(r.head.argc) + r.head.envc || (!r.payload.empty() && r.payload.back() != '\0')) {
        closeRequestFds(r);
        return false;
    }
    return true;
}

// In the forked child: become the process the client would have started.
[[noreturn]] void runCommand(const std::vector<int>& serverFds, const char* programName,
                             const std::function<int(int, char**)>& run) {
    Request& r = gRequest;
    for (int fd : serverFds) ::close(fd);
    // Streams: move the received descriptors out of the way, then into 0-2.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        moved[i] = r.fds[i] >= 0 ? ::fcntl(r.fds[i], F_DUPFD_CLOEXEC, 10) : -1;
        if (r.fds[i] >= 0) ::close(r.fds[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (moved[i] >= 0) {
            ::dup2(moved[i], i);
            ::close(moved[i]);
        } else {
            ::close(i);
        }
    }
    if (::fchdir(r.cwd) != 0) {
        report("cannot enter the client's working directory");
        ::_exit(126);
    }
    ::close(r.cwd);
    ::umask(static_cast<mode_t>(r.head.umask));
    for (int i = 0; i < UMBRIX_CLI_WIRE_LIMITS && i < RLIM_NLIMITS; ++i) {
        rlimit lim {static_cast<rlim_t>(r.head.limitCur[i]), static_cast<rlim_t>(r.head.limitMax[i])};
        ::setrlimit(static_cast<__rlimit_resource_t>(i), &lim);  // a higher limit than ours may be refused
    }

    char* p = r.payload.data();
    gArgv.assign(1, const_cast<char*>(programName));
    for (uint32_t i = 0; i < r.head.argc; ++i, p += std::strlen(p) + 1) gArgv.push_back(p);
    gArgv.push_back(nullptr);
    ::clearenv();
    for (uint32_t i = 0; i < r.head.envc; ++i, p += std::strlen(p) + 1)
        if (std::strchr(p, '=')) ::putenv(p);

    // Signals as after exec: handlers the program installed while loading
    // stay, everything else is ignored where the client ignored it and
    // default otherwise; then the client's mask.
    for (int s = 1; s <= kMaxSignal; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        struct sigaction sa = gStartDispositions[s];
        const bool handler = (sa.sa_flags & SA_SIGINFO) || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN);
        if (!handler) {
            sa = {};
            sigemptyset(&sa.sa_mask);
            sa.sa_handler = ((r.head.ignoredSignals >> (s - 1)) & 1u) ? SIG_IGN : SIG_DFL;
        }
        ::sigaction(s, &sa, nullptr);
    }
    sigset_t mask;
    sigemptyset(&mask);
    for (int s = 1; s <= kMaxSignal; ++s)
        if ((r.head.blockedSignals >> (s - 1)) & 1u) sigaddset(&mask, s);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);

    std::exit(run(static_cast<int>(gArgv.size() - 1), gArgv.data()));
}

struct Job {
    pid_t pid;
    int conn;  // -1 once the client is gone
};

}  // namespace

CliServer::CliServer(const char* socketPath, const char* programName, std::function<int(int, char**)> run)
    : _socketPath(socketPath), _programName(programName), _run(std::move(run)) {}

int CliServer::serve() {
    for (int s = 1; s <= kMaxSignal; ++s) ::sigaction(s, nullptr, &gStartDispositions[s]);
    stopLibraryThreads();
    // A joined thread may linger a moment before it is gone from the list.
    int threads = countThreads();
    for (int tries = 0; threads != 1 && tries < 100; ++tries) {
        ::usleep(10000);
        threads = countThreads();
    }
    if (threads != 1) {
        std::fprintf(stderr, "umbrix-cli --serve: %d threads are running; a forked command would lose them\n",
                     threads);
        return 1;
    }

    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string path = _socketPath;
    const std::string building = path + ".new";
    if (building.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "umbrix-cli --serve: socket path too long: %s\n", _socketPath);
        return 1;
    }
    std::memcpy(addr.sun_path, building.c_str(), building.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return report("socket"), 1;
    ::unlink(building.c_str());
    // The socket runs commands as this user: only this user may connect
    // (owner-only socket file, and each peer's credentials checked below).
    const mode_t previousMask = ::umask(0177);
    const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(previousMask);
    if (!bound || ::listen(listener, 64) != 0) {
        report(building.c_str());
        return 1;
    }
    // Appears under its name only once it accepts connections.
    if (::rename(building.c_str(), path.c_str()) != 0) {
        report(_socketPath);
        ::unlink(building.c_str());
        return 1;
    }

    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, s);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);
    // Whoever started us going away ends the server too.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (signals < 0) return report("signalfd"), 1;

    std::vector<Job> jobs;
    const auto finish = [&](int status) {
        for (const Job& j : jobs) ::kill(j.pid, SIGKILL);
        ::unlink(path.c_str());
        std::fflush(stderr);
        // Not exit(): the libraries' exit-time teardown is not needed here.
        ::_exit(status);
    };
    for (;;) {
        std::vector<pollfd> fds {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
        for (const Job& j : jobs)
            if (j.conn >= 0) fds.push_back({j.conn, POLLRDHUP, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            report("poll");
            finish(1);
        }
        // A client that went away takes its command with it.
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
            for (Job& j : jobs)
                if (j.conn == fds[i].fd) {
                    ::kill(j.pid, SIGKILL);
                    ::close(j.conn);
                    j.conn = -1;
                }
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            if (::read(signals, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD) finish(0);
            int status;
            for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
                for (auto it = jobs.begin(); it != jobs.end(); ++it) {
                    if (it->pid != pid) continue;
                    if (it->conn >= 0) {
                        sendInt(it->conn, status);
                        ::close(it->conn);
                    }
                    jobs.erase(it);
                    break;
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) continue;
            ucred peer {};
            socklen_t peerSize = sizeof peer;
            if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::geteuid()) {
                ::close(conn);
                continue;
            }
            // A client that stalls while sending must not hold up the others.
            const timeval timeout {10, 0};
            ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            if (!readRequest(conn, gRequest)) {
                ::close(conn);
                continue;
            }
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                std::vector<int> mine {listener, signals, conn};
                for (const Job& j : jobs)
                    if (j.conn >= 0) mine.push_back(j.conn);
                runCommand(mine, _programName, _run);
            }
            closeRequestFds(gRequest);
            gRequest.payload.clear();
            if (pid < 0) {
                report("fork");
                ::close(conn);
                continue;
            }
            sendInt(conn, pid);
            jobs.push_back({pid, conn});
        }
    }
}

}  // namespace umbrix::cli
