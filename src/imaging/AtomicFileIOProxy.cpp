/*
 * Gives an encoder a positioned stream over an AtomicFile's descriptor, with one optional run of
 * bytes hidden in it. Sequential calls go through the positional ones at m_pos; those map encoder
 * offsets to file offsets around the insertion, and readPhysical and writePhysical make the system
 * calls. The first write error is kept in failure_ and passed to the AtomicFile, after which
 * writes are dropped but still report their full size.
 */
#include "imaging/AtomicFileIOProxy.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"

namespace umbrix {

AtomicFileIOProxy::AtomicFileIOProxy(AtomicFile& file)
    : IOProxy(file.temporaryPath().string(), Write), file_(file), fd_(file.descriptor()) {}

size_t AtomicFileIOProxy::read(void* buf, size_t size) {
    const size_t n = pread(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
}

size_t AtomicFileIOProxy::write(const void* buf, size_t size) {
    const size_t n = pwrite(buf, size, m_pos);
    m_pos += static_cast<int64_t>(n);
    return n;
}

void AtomicFileIOProxy::insertAt(int64_t offset, const std::string& bytes) {
    // The offset mapping can hold one gap, so a second insertion is ignored. With 100 bytes at
    // offset 33, encoder byte 32 stays at file byte 32 and byte 33 lands at 133.
    if (bytes.empty() || inserted_ > 0) return;
    writePhysical(bytes.data(), bytes.size(), offset);
    insertOffset_ = offset;
    inserted_ = static_cast<int64_t>(bytes.size());
}

// The encoder's offsets skip the inserted bytes: a range that starts before
// the insertion point and runs past it is split there.
size_t AtomicFileIOProxy::pread(void* buf, size_t size, int64_t offset) {
    if (inserted_ == 0 || offset + static_cast<int64_t>(size) <= insertOffset_) return readPhysical(buf, size, offset);
    if (offset >= insertOffset_) return readPhysical(buf, size, offset + inserted_);
    const size_t head = static_cast<size_t>(insertOffset_ - offset);
    const size_t got = readPhysical(buf, head, offset);
    // A short head means end of file or an error; reading on would leave a hole in buf that the
    // returned count hides.
    if (got < head) return got;
    return got + readPhysical(static_cast<char*>(buf) + head, size - head, insertOffset_ + inserted_);
}

size_t AtomicFileIOProxy::pwrite(const void* buf, size_t size, int64_t offset) {
    if (inserted_ == 0 || offset + static_cast<int64_t>(size) <= insertOffset_) return writePhysical(buf, size, offset);
    if (offset >= insertOffset_) return writePhysical(buf, size, offset + inserted_);
    const size_t head = static_cast<size_t>(insertOffset_ - offset);
    writePhysical(buf, head, offset);
    writePhysical(static_cast<const char*>(buf) + head, size - head, insertOffset_ + inserted_);
    return size;
}

size_t AtomicFileIOProxy::readPhysical(void* buf, size_t size, int64_t offset) {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < size) {
        const ssize_t n = ::pread(fd_, p + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t AtomicFileIOProxy::writePhysical(const void* buf, size_t size, int64_t offset) {
    if (failed()) return size;  // already lost: let the encoder finish quietly
    size_t done = 0;
    const auto* p = static_cast<const char*>(buf);
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, p + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A pwrite that returns 0 sets no errno, so it is reported as a full disk; retrying it
            // could loop forever.
            const int err = n < 0 ? errno : ENOSPC;
            failure_ = "cannot write \"" + file_.target().string() + "\": " + std::strerror(err);
            file_.fail(failure_);
            return size;
        }
        done += static_cast<size_t>(n);
    }
    return size;
}

size_t AtomicFileIOProxy::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    // The encoder must see its own length, without the inserted bytes.
    const int64_t logical = static_cast<int64_t>(st.st_size) - inserted_;
    return logical > 0 ? static_cast<size_t>(logical) : 0;
}

}  // namespace umbrix
