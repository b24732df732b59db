#pragma once
// The one way this program replaces a file on disk.
//
// An AtomicFile writes to a temporary file in the target's own folder (so the
// final rename never crosses file systems), checks every write and the close,
// flushes the data to disk and only then renames the temporary over the
// target. Any failure, an abandoned writer (destroyed without commit()) or a
// SIGINT/SIGTERM while it is open removes the temporary and leaves the old
// file exactly as it was. A SIGKILL or a power cut can leave a stray
// temporary (named ".<name>-XXXXXX<ext>") but never a torn target.
//
//   AtomicFile out(path);
//   if (!out.ok() || !out.write(bytes) || !out.commit()) report(out.error());
//
// Encoders that open files by name write to temporaryPath() (it keeps the
// target's extension) and the caller commits once the encoder has closed it.
//
// The target must be a regular file or not exist yet; a symbolic link is
// followed and the file it names is replaced (the link stays). A new file
// gets the usual permissions (0666 less the umask); a replaced file keeps its
// permission bits.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace umbrix {

class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False once anything failed; error() then says what and why.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The file that will be replaced (links resolved) and the temporary.
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temp_; }
    // The open temporary's descriptor (-1 once closed or failed).
    int descriptor() const { return fd_; }

    // Appends to the temporary. False (and error() set) on any failure.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view data) { return write(data.data(), data.size()); }
    bool write(std::span<const std::byte> data) { return write(data.data(), data.size()); }

    // Records a failure found by the caller (an encoder's error): commit()
    // will then refuse and the temporary is removed.
    void fail(std::string message);

    // Flushes, closes and renames the temporary over the target. False (the
    // old file untouched, no temporary left) when anything failed before or
    // during the commit.
    bool commit();
    // Removes the temporary without touching the target. Idempotent.
    void abandon();

    bool committed() const { return committed_; }

private:
    void setError(std::string_view what, int err);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string error_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

// Tests only: makes one step of every writer from now on fail as if the
// system refused it (EIO), so a test can interrupt a save at each point.
// kNone (the default) turns it off.
enum class AtomicFileStep { kNone, kOpen, kWrite, kFlush, kClose, kRename };
void setAtomicFileFailingStep(AtomicFileStep step);

// Writes `data` as the whole new content of `target`. On failure answers
// false with the reason in `error` (when given) and leaves the old file.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view data,
                         std::string* error = nullptr);

// Runs `produce` with an open AtomicFile for `target` and commits when it
// answers true and nothing failed. `produce` may write through the object or
// have an encoder write to temporaryPath().
bool writeFileAtomically(const std::filesystem::path& target,
                         const std::function<bool(AtomicFile&)>& produce,
                         std::string* error = nullptr);

}  // namespace umbrix
