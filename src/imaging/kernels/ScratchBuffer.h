#pragma once
// Scratch memory of the pixel kernels: an aligned array owned by the kernel for
// the length of one call. Buffers of 2 MB and more are aligned to 2 MB and
// advised to use transparent huge pages; smaller ones are 64-byte aligned
// (cache line, and enough for any vector width the loops use). The memory
// comes from the image buffer allocator, which reuses large blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "imaging/ImageBuffer.h"

namespace umbrix::kernels {

template <typename T>
class ScratchBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    ScratchBuffer() noexcept = default;
    // `count` elements, uninitialised unless `zeroed`.
    explicit ScratchBuffer(std::size_t count, bool zeroed = false) { allocate(count, zeroed); }
    ~ScratchBuffer() { umbrix::imageBufferFree(data_); }

    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ScratchBuffer(ScratchBuffer&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr; o.size_ = 0; }
    ScratchBuffer& operator=(ScratchBuffer&& o) noexcept {
        if (this != &o) {
            umbrix::imageBufferFree(data_);
            data_ = o.data_;
            size_ = o.size_;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }

    T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    void allocate(std::size_t count, bool zeroed) {
        if (count == 0) return;
        if (count > (SIZE_MAX - kHugePage) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        data_ = static_cast<T*>(umbrix::imageBufferAlloc(bytes));
        if (zeroed) std::memset(static_cast<void*>(data_), 0, bytes);
        size_ = count;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace umbrix::kernels
