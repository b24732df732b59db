#include "imaging/ImageBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace umbrix {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kSmallAlignment = 64;

std::size_t roundUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// Buffers this large are made resident on all cores at once: the kernel
// clears every fresh page on its first touch, which would otherwise fall on
// whoever writes the buffer first, often one thread (a decoder, a copy).
constexpr std::size_t kPrefaultBytes = std::size_t(64) << 20;

void prefault(unsigned char* p, std::size_t bytes) noexcept {
    try {
        constexpr std::size_t kPage = 4096;
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bytes / kHugePage),
                          [p](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin() * kHugePage; i < r.end() * kHugePage; i += kPage)
                                  p[i] = 0;
                          });
    } catch (...) {
        // Only an optimisation: the pages fault in when they are written.
    }
}
}  // namespace

bool checkedMultiply(std::size_t a, std::size_t b, std::size_t* out) noexcept {
    std::size_t r;
    if (__builtin_mul_overflow(a, b, &r)) return false;
    *out = r;
    return true;
}

static void* allocNoThrow(std::size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    if (bytes > (std::size_t(-1) >> 1)) return nullptr;
    if (bytes >= kHugePage) {
        const std::size_t rounded = roundUp(bytes, kHugePage);
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (p) {
#ifdef MADV_HUGEPAGE
            ::madvise(p, rounded, MADV_HUGEPAGE);  // advisory; failure is harmless
#endif
            if (rounded >= kPrefaultBytes) prefault(static_cast<unsigned char*>(p), rounded);
        }
        return p;
    }
    return std::aligned_alloc(kSmallAlignment, roundUp(bytes, kSmallAlignment));
}

void* imageBufferAlloc(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = allocNoThrow(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void imageBufferFree(void* p) noexcept { std::free(p); }

ImageBuffer ImageBuffer::allocate(std::size_t bytes) {
    ImageBuffer b;
    b.ptr_ = imageBufferAlloc(bytes);
    b.size_ = b.ptr_ ? bytes : 0;
    return b;
}

ImageBuffer ImageBuffer::allocateZeroed(std::size_t bytes) {
    ImageBuffer b = allocate(bytes);
    if (b.ptr_) std::memset(b.ptr_, 0, bytes);
    return b;
}

ImageBuffer ImageBuffer::tryAllocate(std::size_t bytes) noexcept {
    ImageBuffer b;
    b.ptr_ = allocNoThrow(bytes);
    b.size_ = b.ptr_ ? bytes : 0;
    return b;
}

ImageBuffer ImageBuffer::copyOf(const void* src, std::size_t bytes) {
    ImageBuffer b = allocate(bytes);
    if (b.ptr_ && src) std::memcpy(b.ptr_, src, bytes);
    return b;
}

}  // namespace umbrix
