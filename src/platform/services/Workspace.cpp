/*
 * Finds desktop applications by bundle identifier, starts them on files and follows them until
 * they end. Lookup goes from entryFiles through readEntry to applicationFromEntry; commandLines
 * then expands the Exec line, and launchApplication gives each resulting argument list to spawn.
 * spawn hands the new process to watch, whose waiter thread stores the exit status in the shared
 * Reaper, wakes waitForTermination and calls the observers. The status, signal and descriptor
 * functions read that Reaper under its mutex. Failures to start give an empty result, with the
 * reason in `error` when the caller passed one.
 */
#include "platform/services/Workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/Settings.h"

extern char** environ;

namespace fs = std::filesystem;

namespace umbrix {

namespace {

// `error` may be null, so callers can report a reason without testing for it.
bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The escapes of a desktop entry's string values.
std::string unescapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // A single pass from left to right: an escaped backslash followed by "n" stays a backslash and
    // an "n" and does not become a line break.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            switch (next) {
                case 's': out += ' '; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '\\': out += '\\'; break;
                // Unknown escapes keep their backslash. splitList relies on this, since it runs on
                // unescaped text and must still find "\;".
                default: out += '\\'; out += next; break;
            }
        } else {
            out += value[i];
        }
    }
    return out;
}

// Trims the items and drops empty ones; a last item needs no closing semicolon. "a; b;;c\;d" gives
// "a", "b" and "c;d".
std::vector<std::string> splitList(std::string_view value) {
    std::vector<std::string> items;
    std::string current;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            current += ';';
            ++i;
        } else if (value[i] == ';') {
            if (auto t = trim(current); !t.empty()) items.push_back(std::move(t));
            current.clear();
        } else {
            current += value[i];
        }
    }
    if (auto t = trim(current); !t.empty()) items.push_back(std::move(t));
    return items;
}

struct Entry {
    std::map<std::string, std::string, std::less<>> keys;  // raw values of [Desktop Entry]
};

// None when the file cannot be opened or has no [Desktop Entry] group. Keys of other groups are
// skipped, so an action's own Exec cannot replace the application's.
std::optional<Entry> readEntry(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Entry entry;
    bool inMain = false;
    bool sawMain = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            inMain = t == "[Desktop Entry]";
            sawMain = sawMain || inMain;
            continue;
        }
        if (!inMain) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(std::string_view(t).substr(0, eq));
        if (key.empty() || key.find('[') != std::string::npos) continue;  // localized values: the plain one serves
        // try_emplace keeps the first value of a repeated key. Values are stored with their
        // escapes; the readers of text values undo them.
        entry.keys.try_emplace(std::move(key), trim(std::string_view(t).substr(eq + 1)));
    }
    if (!sawMain) return std::nullopt;
    return entry;
}

// A missing key and an empty value both read as an empty string.
std::string keyValue(const Entry& entry, std::string_view key) {
    auto it = entry.keys.find(key);
    return it == entry.keys.end() ? std::string() : it->second;
}

bool programExists(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty element in PATH stands for the current folder.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        // access alone also succeeds for a folder that may be entered, hence the test for a
        // regular file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos) return false;
        dirs.remove_prefix(colon + 1);
    }
}

// An application made from the entry at `file` (named `id`); none when the
// entry is not a usable, installed application.
std::optional<Workspace::Application> applicationFromEntry(const fs::path& file, const std::string& id) {
    auto entry = readEntry(file);
    if (!entry) return std::nullopt;
    if (keyValue(*entry, "Type") != "Application") return std::nullopt;
    // entryFiles keeps the first file of an ID, so a hidden entry in the user's folder also masks
    // a system entry of the same ID.
    if (keyValue(*entry, "Hidden") == "true") return std::nullopt;
    Workspace::Application app;
    app.exec = unescapeValue(keyValue(*entry, "Exec"));
    if (trim(app.exec).empty()) return std::nullopt;
    // An entry without TryExec sets no condition; one whose program is absent counts as not
    // installed.
    if (auto tryExec = unescapeValue(keyValue(*entry, "TryExec")); !tryExec.empty() && !programExists(tryExec))
        return std::nullopt;
    app.desktopFileId = id;
    app.desktopFile = file;
    app.name = unescapeValue(keyValue(*entry, "Name"));
    app.icon = unescapeValue(keyValue(*entry, "Icon"));
    app.workingFolder = unescapeValue(keyValue(*entry, "Path"));
    return app;
}

// Reads the identifiers without checking that the entry is usable; applicationForBundleIdentifier
// does that afterwards, for matching entries.
std::vector<std::string> bundleIdentifiersOf(const fs::path& file) {
    auto entry = readEntry(file);
    if (!entry) return {};
    return splitList(unescapeValue(keyValue(*entry, "X-QB-BundleIdentifier")));
}

// Every entry file in precedence order, each desktop-file ID once (the first).
std::vector<std::pair<std::string, fs::path>> entryFiles() {
    std::vector<std::pair<std::string, fs::path>> files;
    std::set<std::string> seen;
    for (const fs::path& folder : Workspace::applicationFolders()) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::pair<std::string, fs::path>> here;
        // The error_code forms keep an unreadable folder from throwing: the walk of this folder
        // ends, what it found so far is kept, and the next folder follows.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            if (p.extension() != ".desktop") continue;
            std::error_code fec;
            if (!it->is_regular_file(fec)) continue;
            // The ID is the path below the folder with dashes for slashes: "office/writer.desktop"
            // becomes "office-writer.desktop".
            std::string id = p.lexically_relative(folder).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            here.emplace_back(std::move(id), p);
        }
        // Folders are listed in no fixed order. Sorting makes lookups repeatable, also when
        // "a/b.desktop" and "a-b.desktop" in one folder share an ID. The folders themselves keep
        // their precedence.
        std::sort(here.begin(), here.end());
        for (auto& item : here)
            if (seen.insert(item.first).second) files.push_back(std::move(item));
    }
    return files;
}

// The slash is let through as well, so that fileURL keeps the separators of a path.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// One token of an Exec line: its text and whether any of it was quoted.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits at blanks outside quotes. A backslash escapes only a quote, backquote, dollar sign or
// backslash, and only inside quotes; elsewhere it is an ordinary character.
std::optional<std::vector<Token>> splitExec(const std::string& exec, std::string* error) {
    std::vector<Token> tokens;
    Token current;
    bool started = false;
    bool inQuote = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (inQuote) {
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) {
                current.text += exec[++i];
            } else if (c == '"') {
                inQuote = false;
            } else {
                current.text += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (started) tokens.push_back(std::move(current));
            // A moved-from token has unspecified text, so a fresh one is needed; this also clears
            // `quoted`.
            current = Token();
            started = false;
        } else if (c == '"') {
            inQuote = true;
            // Marks the whole token, even when only part of it is in quotes, and commandLines
            // expands no file codes in such a token.
            current.quoted = true;
            // Set apart from the text, so that a pair of quotes with nothing between them still
            // gives an empty argument.
            started = true;
        } else {
            current.text += c;
            started = true;
        }
    }
    if (inQuote) {
        fail(error, "the Exec line has an unterminated quote");
        return std::nullopt;
    }
    if (started) tokens.push_back(std::move(current));
    if (tokens.empty()) {
        fail(error, "the Exec line names no program");
        return std::nullopt;
    }
    return tokens;
}

std::string asURL(const std::string& file) {
    // Anything with a scheme is a URL already.
    const auto colon = file.find(':');
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(file[0]))) {
        bool scheme = true;
        // A character that cannot stand in a scheme rules it out: "notes/a:b.png" has a slash
        // before its colon and is treated as a path.
        for (std::size_t i = 1; i < colon; ++i) {
            const char c = file[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') scheme = false;
        }
        if (scheme) return file;
    }
    return Workspace::fileURL(fs::absolute(file));
}

// The pidfd calls, through the system call numbers: the C library may be
// older than the kernel.
int openPidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int sendPidfdSignal(int pidfd, int signal) { return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

// What the waiter threads and the public functions share; `mutex` guards all of it, and `ended` is
// signalled after a status has been stored.
struct Reaper {
    std::mutex mutex;
    std::condition_variable ended;
    // Raw waitpid statuses, or -1 when the wait failed. They stay after being read, until watch
    // sees the same pid again.
    std::map<pid_t, int> statuses;
    std::set<pid_t> running;
    std::map<pid_t, int> pidfds;  // of the running programs that have one
    std::map<int, std::function<void(pid_t, int)>> observers;
    int nextToken = 1;
};

// Never destroyed: waiter threads may outlive static destruction.
Reaper& reaper() {
    static Reaper* r = new Reaper();
    return *r;
}

void watch(pid_t pid) {
    // Opened before the waiter can reap it: a zombie still has its pidfd.
    const int pidfd = openPidfd(pid);
    {
        std::lock_guard lock(reaper().mutex);
        reaper().running.insert(pid);
        // The system may give out a pid again; a status left from its earlier owner would make
        // waitForTermination return at once.
        reaper().statuses.erase(pid);
        // pidfd_open can fail, for instance on a kernel that lacks it. The program is then still
        // waited for, but signalProcess cannot reach it.
        if (pidfd >= 0) reaper().pidfds[pid] = pidfd;
    }
    // One detached thread per program blocks in waitpid, which also keeps the ended child from
    // staying a zombie. A signal that interrupts the wait just starts it again.
    std::thread([pid] {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        std::vector<std::function<void(pid_t, int)>> observers;
        {
            std::lock_guard lock(reaper().mutex);
            reaper().running.erase(pid);
            reaper().statuses[pid] = r == pid ? status : -1;
            // Closed and removed under the mutex, so signalProcess and terminationDescriptor
            // cannot pick up a descriptor number that is already closed or in use for something
            // else.
            if (auto it = reaper().pidfds.find(pid); it != reaper().pidfds.end()) {
                ::close(it->second);
                reaper().pidfds.erase(it);
            }
            // Copied so that the calls below run without the mutex, and an observer may add or
            // remove observers or ask for a status. They run on this waiter thread, not on the
            // thread that registered them.
            for (const auto& [token, fn] : reaper().observers) observers.push_back(fn);
        }
        // Waiters for different pids share one condition variable, so all are woken and each looks
        // for its own status.
        reaper().ended.notify_all();
        for (const auto& fn : observers) fn(pid, r == pid ? status : -1);
    }).detach();
}

}  // namespace

// `settings` may be null; lookups then skip the user's mapping.
Workspace::Workspace(Settings* settings) : settings_(settings) {}

Workspace& Workspace::shared() {
    static Workspace workspace(&Settings::standard());
    return workspace;
}

// The user's folder comes first, so its entries win over system ones with the same ID in
// entryFiles. A relative XDG_DATA_HOME is treated as unset and HOME is used.
std::vector<fs::path> Workspace::applicationFolders() {
    std::vector<fs::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && fs::path(dataHome).is_absolute()) {
        folders.push_back(fs::path(dataHome) / "applications");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folders.push_back(fs::path(home) / ".local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty XDG_DATA_DIRS counts as unset; relative folders in the list are ignored.
    std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share/:/usr/share/";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const fs::path dir(std::string(dirs.substr(0, colon)));
        if (dir.is_absolute()) folders.push_back(dir / "applications");
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return folders;
}

std::string Workspace::fileURL(const fs::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // The byte must be unsigned: a negative char shifted right would index outside `hex`.
    for (unsigned char c : path.string()) {
        if (isUnreserved(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

std::optional<Workspace::Application> Workspace::applicationForBundleIdentifier(std::string_view bundleIdentifier) const {
    if (bundleIdentifier.empty()) return std::nullopt;
    const auto files = entryFiles();
    // The user's own mapping first.
    if (settings_) {
        // The setting holds either the absolute path of an entry file or a desktop-file ID. If it
        // leads to no usable application, the search through the entries below still takes place.
        const std::string named = settings_->stringValue("WorkspaceApplication." + std::string(bundleIdentifier));
        if (!named.empty()) {
            std::optional<Application> app;
            if (fs::path(named).is_absolute()) {
                app = applicationFromEntry(named, fs::path(named).filename().string());
            } else {
                for (const auto& [id, file] : files)
                    if (id == named) {
                        app = applicationFromEntry(file, id);
                        break;
                    }
            }
            if (app) {
                app->bundleIdentifier = std::string(bundleIdentifier);
                return app;
            }
        }
    }
    for (const auto& [id, file] : files) {
        const auto ids = bundleIdentifiersOf(file);
        if (std::find(ids.begin(), ids.end(), bundleIdentifier) == ids.end()) continue;
        // An entry that claims the identifier but is unusable does not end the search; a later one
        // can still serve.
        if (auto app = applicationFromEntry(file, id)) {
            app->bundleIdentifier = std::string(bundleIdentifier);
            return app;
        }
    }
    return std::nullopt;
}

// Gives one argument list per instance to start, the program first. A bad Exec line fails as a
// whole, before anything has been started.
std::optional<std::vector<std::vector<std::string>>> Workspace::commandLines(const Application& application,
                                                                             const std::vector<std::string>& files,
                                                                             std::string* error) {
    auto tokens = splitExec(application.exec, error);
    if (!tokens) return std::nullopt;

    // Which file codes the line uses decides how many instances start.
    bool single = false;
    bool list = false;
    for (const Token& t : *tokens) {
        if (t.quoted) continue;
        for (std::size_t i = 0; i + 1 < t.text.size(); ++i) {
            if (t.text[i] != '%') continue;
            // Stepping over the code keeps "%%f" from being read as a percent sign followed by the
            // code "%f".
            const char code = t.text[++i];
            if (code == 'f' || code == 'u') single = true;
            if (code == 'F' || code == 'U') list = true;
        }
    }
    std::vector<std::vector<std::string>> instanceFiles;
    // With "%f" and three files the program starts three times with one file each; with "%F" once
    // with all three. When both kinds occur the list decides, and the single code gets the first
    // file. Without files there is still one instance.
    if (single && !list && files.size() > 1) {
        for (const auto& f : files) instanceFiles.push_back({f});
    } else {
        instanceFiles.push_back(files);
    }

    std::vector<std::vector<std::string>> lines;
    for (const auto& these : instanceFiles) {
        std::vector<std::string> args;
        for (const Token& t : *tokens) {
            if (t.quoted) {
                // Quoted text is literal; only "%%" is undone.
                std::string text;
                for (std::size_t i = 0; i < t.text.size(); ++i) {
                    text += t.text[i];
                    if (t.text[i] == '%' && i + 1 < t.text.size() && t.text[i + 1] == '%') ++i;
                }
                args.push_back(std::move(text));
                continue;
            }
            if (t.text.size() == 2 && t.text[0] == '%') {
                // A code standing alone becomes whole arguments.
                switch (t.text[1]) {
                    // The `continue` statements here go on to the next token, not just out of the
                    // switch. Without a file the code adds no argument at all, where an empty one
                    // could be taken for a file name.
                    case 'f':
                        if (!these.empty()) args.push_back(these.front());
                        continue;
                    case 'u':
                        if (!these.empty()) args.push_back(asURL(these.front()));
                        continue;
                    case 'F':
                        args.insert(args.end(), these.begin(), these.end());
                        continue;
                    case 'U':
                        for (const auto& f : these) args.push_back(asURL(f));
                        continue;
                    case 'i':
                        if (!application.icon.empty()) {
                            args.push_back("--icon");
                            args.push_back(application.icon);
                        }
                        continue;
                    // Other codes, such as "%c" or "%%", go on to the expansion inside text below.
                    default: break;
                }
            }
            std::string text;
            for (std::size_t i = 0; i < t.text.size(); ++i) {
                if (t.text[i] != '%') {
                    text += t.text[i];
                    continue;
                }
                if (i + 1 >= t.text.size()) {
                    fail(error, "the Exec line ends in a lone %");
                    return std::nullopt;
                }
                const char code = t.text[++i];
                switch (code) {
                    case '%': text += '%'; break;
                    case 'c': text += application.name; break;
                    case 'k': text += application.desktopFile.string(); break;
                    case 'f': if (!these.empty()) text += these.front(); break;
                    case 'u': if (!these.empty()) text += asURL(these.front()); break;
                    case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': break;  // deprecated: dropped
                    // Reached also by "%F", "%U" and "%i" inside a longer token: they stand for a
                    // number of arguments and cannot be put into one, as in "--files=%F".
                    default:
                        fail(error, std::string("the Exec line uses %") + code + " where it cannot stand");
                        return std::nullopt;
                }
            }
            // A token that expands to nothing, such as a dropped code or the name of a nameless
            // application, is left out and not passed as an empty argument.
            if (!text.empty() || t.text.empty()) args.push_back(std::move(text));
        }
        // A line without any file code still gets the files, as plain paths at the end: "viewer
        // --new" with /a.png becomes "viewer --new /a.png".
        if (!single && !list) args.insert(args.end(), these.begin(), these.end());
        if (args.empty() || args.front().empty()) {
            fail(error, "the Exec line names no program");
            return std::nullopt;
        }
        lines.push_back(std::move(args));
    }
    return lines;
}

std::optional<pid_t> Workspace::spawn(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                                      std::string* error) {
    if (arguments.empty() || arguments.front().empty()) {
        fail(error, "nothing to start");
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // posix_spawn wants pointers to non-const char. They point into `arguments`, which must stay
    // unchanged until the call returns.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child gets an empty input and does not compete for this process's terminal; its output
    // and error streams are inherited.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Takes effect in the child alone; this process keeps its own current folder.
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask would otherwise be inherited across exec, leaving the
    // new program with, say, an ignored SIGPIPE it does not expect.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // The two signal settings above count only with their flags set. SETSID gives the program its
    // own session, so Ctrl-C in this process's terminal does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    // A bare name is looked up in PATH; a name with a slash is used as it is.
    const bool searchPath = arguments.front().find('/') == std::string::npos;
    const int rc = searchPath ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                              : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number and does not promise to set errno, hence strerror(rc).
    if (rc != 0) {
        fail(error, "cannot start \"" + arguments.front() + "\": " + std::strerror(rc));
        return std::nullopt;
    }
    // Needed after each successful start: without it the child is not reaped, and no status is
    // ever recorded for its pid.
    watch(pid);
    return pid;
}

std::optional<pid_t> Workspace::launchApplication(const Application& application,
                                                  const std::vector<std::string>& files, std::string* error) {
    auto lines = commandLines(application, files, error);
    if (!lines) return std::nullopt;
    std::optional<pid_t> first;
    for (const auto& args : *lines) {
        auto pid = spawn(args, application.workingFolder, error);
        // Stops at the first failure. If an earlier instance did start, its pid is returned
        // although `error` has been set, so an empty result means that nothing runs.
        if (!pid) return first;
        if (!first) first = pid;
    }
    return first;
}

std::optional<pid_t> Workspace::openFile(const fs::path& path, std::string_view bundleIdentifier, std::string* error) {
    auto app = applicationForBundleIdentifier(bundleIdentifier);
    if (!app) {
        fail(error, "no application serves \"" + std::string(bundleIdentifier) + "\"");
        return std::nullopt;
    }
    // Made absolute because the application may start in another working folder, where a relative
    // path would name a different file.
    return launchApplication(*app, {fs::absolute(path).string()}, error);
}

std::optional<pid_t> Workspace::openURL(std::string_view url, std::string* error) {
    std::string target;
    if (!url.empty() && url.front() == '/') {
        target = fileURL(fs::path(std::string(url)));
    } else {
        const auto colon = url.find(':');
        // A scheme begins with a letter, so a target that passes cannot look like an option to
        // xdg-open, which gets it as its first argument.
        bool scheme = colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
        for (std::size_t i = 1; scheme && i < colon; ++i) {
            const char c = url[i];
            scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }
        const bool controls = std::any_of(url.begin(), url.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
        if (!scheme || controls) {
            fail(error, "\"" + std::string(url) + "\" is not a URL");
            return std::nullopt;
        }
        target = std::string(url);
    }
    // The pid is that of xdg-open and not of the application it opens, so its end says nothing
    // about that application's.
    return spawn({"xdg-open", target}, {}, error);
}

std::optional<pid_t> Workspace::revealInFileViewer(const fs::path& path, std::string* error) {
    const fs::path folder = fs::absolute(path).parent_path();
    return openURL(fileURL(folder), error);
}

// Returns the raw wait status, to be read with WIFEXITED and its companions: a program that exits
// with 3 gives 768 on Linux. None while it runs or when the pid was not started here.
std::optional<int> Workspace::terminationStatus(pid_t pid) {
    std::lock_guard lock(reaper().mutex);
    auto it = reaper().statuses.find(pid);
    if (it == reaper().statuses.end()) return std::nullopt;
    return it->second;
}

std::optional<int> Workspace::waitForTermination(pid_t pid, std::chrono::milliseconds timeout) {
    std::unique_lock lock(reaper().mutex);
    // The predicate is tested before sleeping, so an ended program is answered at once. For a pid
    // that was never watched the full timeout passes.
    reaper().ended.wait_for(lock, timeout, [&] { return reaper().statuses.count(pid) != 0; });
    auto it = reaper().statuses.find(pid);
    if (it == reaper().statuses.end()) return std::nullopt;
    return it->second;
}

int Workspace::addTerminationObserver(std::function<void(pid_t, int)> observer) {
    std::lock_guard lock(reaper().mutex);
    // The counter only goes up, so an old token cannot remove an observer added later.
    const int token = reaper().nextToken++;
    reaper().observers.emplace(token, std::move(observer));
    return token;
}

// An unknown token does nothing. A waiter that has already copied its list may still call the
// observer once after this returns, so what it uses must live long enough.
void Workspace::removeTerminationObserver(int token) {
    std::lock_guard lock(reaper().mutex);
    reaper().observers.erase(token);
}

// Gives a descriptor that becomes readable when the program ends, for use in a poll loop. The
// caller owns it and closes it; it is a duplicate because the waiter closes the original. -1 for
// an unknown pid or a running program without a pidfd.
int Workspace::terminationDescriptor(pid_t pid) {
    std::lock_guard lock(reaper().mutex);
    if (auto it = reaper().pidfds.find(pid); it != reaper().pidfds.end())
        return ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
    if (reaper().statuses.count(pid) == 0) return -1;
    // Ended already: a descriptor that is readable from the start.
    return ::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Signals through the pidfd, which stays tied to this one process, while a bare pid may by then
// belong to another. False once the program's end is recorded, or when it has no pidfd.
bool Workspace::signalProcess(pid_t pid, int signal) {
    std::lock_guard lock(reaper().mutex);
    auto it = reaper().pidfds.find(pid);
    if (it == reaper().pidfds.end()) return false;
    return sendPidfdSignal(it->second, signal) == 0;
}

}  // namespace umbrix
