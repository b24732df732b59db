#pragma once
// Owner of large pixel buffers. Buffers of 2 MB or more are aligned to 2 MB
// and advised for transparent huge pages; smaller ones are 64-byte aligned.
// Buffers of 2 MB or more are kept for reuse when freed (see
// releaseSpareImageBuffers); kept ones nobody takes back within two
// seconds return to the system by themselves.
// Contents are uninitialised unless allocateZeroed is used.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>

namespace umbrix {

// Raw allocator behind ImageBuffer, for pools that manage memory themselves.
// Returns null for size 0; throws std::bad_alloc when memory is exhausted.
void* imageBufferAlloc(std::size_t bytes);
void imageBufferFree(void* p) noexcept;
// Large buffers are kept for reuse when freed; this returns the kept ones to
// the system (at the end of a render, say).
void releaseSpareImageBuffers() noexcept;
// Returns the kept blocks that have been waiting for `idle` or longer.
void releaseSpareImageBuffersIdleFor(std::chrono::milliseconds idle) noexcept;
// How long a kept block waits for a taker before it returns to the system by
// itself (2 s unless changed).
void setSpareImageBufferIdleTime(std::chrono::milliseconds idle) noexcept;
// Bytes of the large blocks kept for reuse.
std::size_t spareImageBufferBytes() noexcept;

class ImageBuffer {
public:
    ImageBuffer() noexcept = default;
    // Uninitialised buffer of `bytes` bytes; throws std::bad_alloc.
    static ImageBuffer allocate(std::size_t bytes);
    static ImageBuffer allocateZeroed(std::size_t bytes);
    // Like allocate, but answers an empty buffer instead of throwing.
    static ImageBuffer tryAllocate(std::size_t bytes) noexcept;
    // A new buffer holding a copy of `bytes` bytes of `src` (copied on all
    // cores when large).
    static ImageBuffer copyOf(const void* src, std::size_t bytes);

    ImageBuffer(ImageBuffer&& o) noexcept : ptr_(o.ptr_), size_(o.size_) {
        o.ptr_ = nullptr;
        o.size_ = 0;
    }
    ImageBuffer& operator=(ImageBuffer&& o) noexcept {
        if (this != &o) {
            reset();
            ptr_ = o.ptr_;
            size_ = o.size_;
            o.ptr_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ~ImageBuffer() { reset(); }

    void reset() noexcept {
        imageBufferFree(ptr_);
        ptr_ = nullptr;
        size_ = 0;
    }

    void* data() noexcept { return ptr_; }
    const void* data() const noexcept { return ptr_; }
    std::uint8_t* bytes() noexcept { return static_cast<std::uint8_t*>(ptr_); }
    const std::uint8_t* bytes() const noexcept { return static_cast<const std::uint8_t*>(ptr_); }
    float* floats() noexcept { return static_cast<float*>(ptr_); }
    const float* floats() const noexcept { return static_cast<const float*>(ptr_); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return ptr_ == nullptr; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
    void* ptr_ = nullptr;
    std::size_t size_ = 0;
};

// Overflow-checked product of the arguments; false when it does not fit.
bool checkedMultiply(std::size_t a, std::size_t b, std::size_t* out) noexcept;

}  // namespace umbrix
