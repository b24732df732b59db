#pragma once
// An OpenImageIO output proxy over an AtomicFile: encoders write through it
// into the temporary, and every failed write is recorded instead of being
// reported to the encoder. Some encoder libraries end the process on a write
// error; this way they finish, and the caller finds the failure in error()
// and abandons the file.
#include <string>

#include <OpenImageIO/filesystem.h>

namespace umbrix {

class AtomicFile;

class AtomicFileIOProxy : public OIIO::Filesystem::IOProxy {
public:
    explicit AtomicFileIOProxy(AtomicFile& file);

    const char* proxytype() const override { return "umbrix-atomic"; }
    void close() override { m_mode = Closed; }
    size_t read(void* buf, size_t size) override;
    size_t write(const void* buf, size_t size) override;
    size_t pread(void* buf, size_t size, int64_t offset) override;
    size_t pwrite(const void* buf, size_t size, int64_t offset) override;
    size_t size() const override;

    // Places `bytes` in the file at `offset` of the encoder's stream: what the
    // encoder writes from there on lands after them (the encoder never sees
    // them). Used to add a chunk the encoder does not write (the EXIF block of
    // a PNG, right after its header). Call before the encoder writes.
    void insertAt(int64_t offset, const std::string& bytes);

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

private:
    AtomicFile& file_;
    int fd_;
    std::string failure_;
    int64_t insertOffset_ = -1;
    int64_t inserted_ = 0;

    size_t readPhysical(void* buf, size_t size, int64_t offset);
    size_t writePhysical(const void* buf, size_t size, int64_t offset);
};

}  // namespace umbrix
