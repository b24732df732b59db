/* umbrix-cli-client: runs one umbrix-cli command on a resident
 * `umbrix-cli --serve` (socket in UMBRIX_CLI_SOCKET) and ends as the command
 * ended: same exit code, or killed by the same signal. Takes the same
 * arguments as umbrix-cli. The signals it receives (hang-up, interrupt, quit,
 * terminate, alarm, user) go to the command; if the client itself is killed,
 * the server kills the command.
 *
 * Without a server to connect to, it runs the program named in
 * UMBRIX_CLI_PROGRAM directly, so a script works either way.
 *
 * Plain C with nothing but the C library: starting it costs about a
 * millisecond, which is the point. */
#define _GNU_SOURCE
#include "../CliServerWire.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

static const int kForwarded[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2};
static volatile sig_atomic_t gChild = 0;
static volatile sig_atomic_t gPending[65];

static void forward(int sig) {
    if (gChild > 0)
        kill((pid_t)gChild, sig);
    else
        gPending[sig] = 1;
}

static void runDirectly(char** argv) {
    const char* program = getenv("UMBRIX_CLI_PROGRAM");
    if (!program || !*program) {
        fprintf(stderr, "umbrix-cli-client: no server at UMBRIX_CLI_SOCKET and no UMBRIX_CLI_PROGRAM\n");
        exit(127);
    }
    argv[0] = (char*)program;
    execv(program, argv);
    fprintf(stderr, "umbrix-cli-client: %s: %s\n", program, strerror(errno));
    exit(127);
}

static int connectServer(void) {
    const char* path = getenv("UMBRIX_CLI_SOCKET");
    struct sockaddr_un addr;
    if (!path || !*path || strlen(path) >= sizeof addr.sun_path) return -1;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int writeFull(int fd, const char* p, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

/* 1 with the value, 0 at end of stream or on error. */
static int readInt(int fd, int32_t* value) {
    char* p = (char*)value;
    size_t left = sizeof *value;
    while (left > 0) {
        ssize_t n = read(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        p += n;
        left -= (size_t)n;
    }
    return 1;
}

int main(int argc, char** argv) {
    int conn = connectServer();
    if (conn < 0) runDirectly(argv);

    struct UmbrixCliRequest head;
    memset(&head, 0, sizeof head);
    head.magic = UMBRIX_CLI_WIRE_MAGIC;
    int fds[4];
    int nfds = 0;
    for (int i = 0; i < 3; ++i)
        if (fcntl(i, F_GETFD) != -1) {
            head.fdMask |= 1u << i;
            fds[nfds++] = i;
        }
    int cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cwd < 0) {
        fprintf(stderr, "umbrix-cli-client: cannot open the working directory: %s\n", strerror(errno));
        return 126;
    }
    fds[nfds++] = cwd;
    mode_t mask = umask(0);
    umask(mask);
    head.umask = (uint32_t)mask;

    sigset_t blocked;
    sigprocmask(SIG_BLOCK, NULL, &blocked);
    for (int s = 1; s <= 64; ++s) {
        struct sigaction sa;
        if (sigaction(s, NULL, &sa) == 0 && !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN)
            head.ignoredSignals |= 1ull << (s - 1);
        if (sigismember(&blocked, s) == 1) head.blockedSignals |= 1ull << (s - 1);
    }
    for (int i = 0; i < UMBRIX_CLI_WIRE_LIMITS && i < RLIM_NLIMITS; ++i) {
        struct rlimit lim;
        if (getrlimit(i, &lim) != 0) lim.rlim_cur = lim.rlim_max = RLIM_INFINITY;
        head.limitCur[i] = lim.rlim_cur;
        head.limitMax[i] = lim.rlim_max;
    }

    size_t size = 0;
    for (int i = 1; i < argc; ++i) size += strlen(argv[i]) + 1;
    for (char** e = environ; *e; ++e) size += strlen(*e) + 1, ++head.envc;
    head.argc = (uint32_t)(argc - 1);
    head.payloadSize = (uint32_t)size;
    if (size > UMBRIX_CLI_WIRE_MAX_PAYLOAD) {
        close(conn);
        runDirectly(argv);
    }
    char* payload = malloc(size ? size : 1);
    char* p = payload;
    for (int i = 1; i < argc; ++i) p = stpcpy(p, argv[i]) + 1;
    for (char** e = environ; *e; ++e) p = stpcpy(p, *e) + 1;

    /* Signals that arrive from here on reach the command (or wait for it). */
    for (size_t i = 0; i < sizeof kForwarded / sizeof kForwarded[0]; ++i) {
        const int s = kForwarded[i];
        if ((head.ignoredSignals >> (s - 1)) & 1u) continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = forward;
        sigfillset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(s, &sa, NULL);
    }

    char control[CMSG_SPACE(sizeof fds)];
    memset(control, 0, sizeof control);
    struct iovec iov = {&head, sizeof head};
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * (size_t)nfds);
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * (size_t)nfds);
    memcpy(CMSG_DATA(c), fds, sizeof(int) * (size_t)nfds);
    ssize_t sent;
    do sent = sendmsg(conn, &msg, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    int32_t pid = 0;
    if (sent != (ssize_t)sizeof head || writeFull(conn, payload, size) != 0 || !readInt(conn, &pid) || pid <= 0) {
        /* Nothing was started: the server refused or dropped the request. */
        fprintf(stderr, "umbrix-cli-client: the server did not take the command; running it directly\n");
        close(conn);
        runDirectly(argv);
    }
    close(cwd);
    free(payload);

    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    gChild = pid;
    for (int s = 1; s <= 64; ++s)
        if (gPending[s]) kill(pid, s);
    sigprocmask(SIG_SETMASK, &old, NULL);

    int32_t status = 0;
    if (!readInt(conn, &status)) {
        fprintf(stderr, "umbrix-cli-client: lost the server while the command ran\n");
        kill(pid, SIGKILL);
        return 125;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        /* Die of the same signal (the command already left any core dump). */
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        sigprocmask(SIG_UNBLOCK, &one, NULL);
        raise(sig);
        return 128 + sig;
    }
    return 125;
}
