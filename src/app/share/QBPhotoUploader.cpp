/*
 * Finds and checks the photo-sharing credentials, then copies a picture into the outbox folder. An
 * upload runs in a fixed order: the credentials must pass, the picture is read whole into memory,
 * the folder is made, a free name is chosen, and only then is anything written. The credentials
 * act as a gate here; their values are dropped once accepted. Each failure ends the upload with
 * false and a reason.
 */
#include "app/share/QBPhotoUploader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/files/AtomicFile.h"
#include "platform/services/PrivateFolder.h"

namespace fs = std::filesystem;

namespace {

// Always returns false, so a caller can set the reason and leave in one statement. A null `error`
// drops the message.
bool uploaderFail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Only an absolute path in the variable counts; a relative or empty one is ignored and the
// fallback under HOME is used. Without HOME the temporary folder is the last resort.
fs::path uploaderXdgFolder(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / fallback;
    return fs::temp_directory_path();
}

// Strips "\r" too, so a file with CRLF line ends reads the same: " key \r" gives "key". Text of
// blanks alone gives an empty string.
std::string uploaderTrimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The exact length is tested first, so a value that was never set fails here. The unsigned char
// matters: the character tests are undefined for negative values, which bytes above 127 could
// otherwise become.
bool uploaderAllOf(const std::string& text, std::size_t length, int (*accept)(int)) {
    if (text.size() != length) return false;
    for (unsigned char c : text)
        if (!accept(c)) return false;
    return true;
}

}  // namespace

QBPhotoUploader::~QBPhotoUploader() = default;

fs::path QBPhotoUploader::credentialsFile() {
    return uploaderXdgFolder("XDG_CONFIG_HOME", ".config") / "umbrix-rw" / "photo-sharing.conf";
}

std::optional<QBUploaderCredentials> QBPhotoUploader::readCredentials(const fs::path& file, std::string* error) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        uploaderFail(error, "the photo-sharing key file \"" + file.string() + "\" cannot be opened: " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read below even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        uploaderFail(error, "the photo-sharing key file \"" + file.string() + "\" is not a regular file");
        return std::nullopt;
    }
    // 0177 covers the owner's execute bit and all group and other bits: 0640 leaves 040 and is
    // refused, while 0600 and 0400 leave 0 and pass.
    if (st.st_uid != ::geteuid() || (st.st_mode & 0177) != 0) {
        ::close(fd);
        uploaderFail(error, "the photo-sharing key file \"" + file.string() +
                        "\" must belong to you and be readable by you only (mode 0600)");
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) text.append(buffer, std::size_t(n));
    ::close(fd);

    QBUploaderCredentials credentials;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string t = uploaderTrimmed(line);
        if (t.empty() || t[0] == '#') continue;
        // Splits at the first "=", so later ones stay in the value. Lines without one and unknown
        // keys are skipped, and a repeated key takes its last value.
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = uploaderTrimmed(t.substr(0, eq));
        if (key == "key") credentials.key = uploaderTrimmed(t.substr(eq + 1));
        else if (key == "secret") credentials.secret = uploaderTrimmed(t.substr(eq + 1));
    }
    if (!uploaderAllOf(credentials.key, 32, [](int c) { return std::isalnum(c); })) {
        uploaderFail(error, "the photo-sharing key file \"" + file.string() + "\" needs a key of 32 letters and digits");
        return std::nullopt;
    }
    if (!uploaderAllOf(credentials.secret, 32, [](int c) { return std::isxdigit(c); })) {
        uploaderFail(error, "the photo-sharing key file \"" + file.string() + "\" needs a secret of 32 hexadecimal digits");
        return std::nullopt;
    }
    return credentials;
}

QBOutboxUploader::QBOutboxUploader(fs::path outbox, fs::path credentialsFile)
    : outbox_(std::move(outbox)), credentialsFile_(std::move(credentialsFile)) {}

fs::path QBOutboxUploader::defaultOutbox() {
    return uploaderXdgFolder("XDG_DATA_HOME", ".local/share") / "umbrix-rw" / "outbox";
}

bool QBOutboxUploader::upload(const fs::path& image, const std::string& name, std::string* error) {
    if (!readCredentials(credentialsFile_, error)) return false;
    std::ifstream in(image, std::ios::binary);
    if (!in) return uploaderFail(error, "cannot read \"" + image.string() + "\"");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::error_code ec;
    fs::create_directories(outbox_, ec);
    if (ec) return uploaderFail(error, "cannot make the outbox \"" + outbox_.string() + "\": " + ec.message());
    ::chmod(outbox_.c_str(), 0700);

    const std::string extension = image.extension().string();
    // The 8 bytes reserved beside the extension leave room for the number added below; the
    // longest, " 99999", takes 6.
    const std::string base = umbrix::safeFileName(name, 200, extension.size() + 8);
    fs::path target = outbox_ / (base + extension);
    // symlink_status looks at the entry itself, so a dangling link also counts as a taken name.
    // With "a.tiff" and "a 2.tiff" present, the picture becomes "a 3.tiff".
    for (int n = 2; fs::exists(fs::symlink_status(target)) && n < 100000; ++n)
        target = outbox_ / (base + " " + std::to_string(n) + extension);
    std::string writeError;
    if (!umbrix::writeFileAtomically(target, bytes, &writeError)) return uploaderFail(error, writeError);
    // Set only after a successful write, so a failed upload leaves the previous path in place.
    lastUpload_ = target;
    return true;
}
