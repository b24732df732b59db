#include "imaging/ImageBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

#if defined(__SANITIZE_ADDRESS__)
#define UMBRIX_IMAGE_BUFFER_REUSE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UMBRIX_IMAGE_BUFFER_REUSE 0
#endif
#endif
#ifndef UMBRIX_IMAGE_BUFFER_REUSE
#define UMBRIX_IMAGE_BUFFER_REUSE 1
#endif

namespace {

// Buffers from 2 MB are mapped from the system directly, and kept when freed
// so that the next request takes pages that are already resident: the
// kernel clears every fresh page, which costs as much as a pass over the
// pixels. A request takes the smallest kept block that holds it, and the rest
// of that block stays kept (or returns to the system when it is under
// kReuseBytes); a request that no kept block holds is made of the kept blocks'
// pages plus fresh ones for the rest. Smaller image buffers and scratch
// planes go the same way rather than through the heap: from the heap they
// would take fresh pages while a kept block sits idle, and the heap keeps
// what they free (its threshold for giving memory back rises with the largest
// block freed), which no later large request can use. Fresh pages are mapped
// only once every kept block is in use, so the process never holds more
// memory than it held before its last large free, and a render's groups
// reuse what the groups before them gave back. (Under the address sanitizer every buffer goes through malloc,
// which it checks.) Kept blocks nobody took back for a while return to the
// system on their own, so an idle program does not hold the working memory of
// its last render.
// What is left of a kept block after a request stays kept from this size.
constexpr std::size_t kReuseBytes = std::size_t(32) << 20;
using Clock = std::chrono::steady_clock;

struct Block {
    unsigned char* p = nullptr;
    std::size_t bytes = 0;  // mapped length, a multiple of kHugePage
    Clock::time_point keptSince{};
};

struct BlockCache {
    std::mutex mutex;
    std::condition_variable spareKept;
    bool trimmerRunning = false;
    Clock::duration spareIdle = std::chrono::seconds(2);
    std::vector<Block> live;
    std::vector<Block> spare;
};

BlockCache& blockCache() {
    static BlockCache* cache = new BlockCache;  // never destroyed: buffers may be freed during exit
    return *cache;
}

// Takes the kept blocks that have been kept for `idle` or longer out of the
// cache (the caller unmaps them outside the lock).
std::vector<Block> takeIdleSpares(BlockCache& cache, Clock::duration idle, Clock::time_point now) {
    std::vector<Block> idleBlocks;
    auto keep = cache.spare.begin();
    for (auto it = cache.spare.begin(); it != cache.spare.end(); ++it) {
        if (now - it->keptSince >= idle) {
            try {
                idleBlocks.push_back(*it);
                continue;
            } catch (...) {
                // No room to list it: it stays kept until the next pass.
            }
        }
        *keep++ = *it;
    }
    cache.spare.erase(keep, cache.spare.end());
    return idleBlocks;
}

// One background thread per process, started with the first kept block:
// it waits until the oldest kept block has been idle for the cache's idle
// time and returns the idle ones.
void trimSparesForever() {
    BlockCache& cache = blockCache();
    std::unique_lock<std::mutex> lock(cache.mutex);
    for (;;) {
        if (cache.spare.empty()) {
            cache.spareKept.wait(lock);
            continue;
        }
        Clock::time_point oldest = cache.spare.front().keptSince;
        for (const Block& b : cache.spare) oldest = std::min(oldest, b.keptSince);
        if (cache.spareKept.wait_until(lock, oldest + cache.spareIdle) == std::cv_status::no_timeout) continue;
        std::vector<Block> idle = takeIdleSpares(cache, cache.spareIdle, Clock::now());
        lock.unlock();
        for (const Block& b : idle) ::munmap(b.p, b.bytes);
        lock.lock();
    }
}

// With the cache locked: starts the trimmer once; answers false when no
// thread could be started (the caller then does not keep the block).
bool ensureTrimmer(BlockCache& cache) noexcept {
    if (cache.trimmerRunning) return true;
    try {
        std::thread(trimSparesForever).detach();
        cache.trimmerRunning = true;
    } catch (...) {
        return false;
    }
    return true;
}

// A fresh 2 MB-aligned mapping of `bytes`, not yet touched.
unsigned char* mapUntouched(std::size_t bytes) noexcept {
    const std::size_t length = bytes + kHugePage;
    void* raw = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto* base = static_cast<unsigned char*>(raw);
    auto* p = reinterpret_cast<unsigned char*>(roundUp(reinterpret_cast<std::uintptr_t>(base), kHugePage));
    if (p > base) ::munmap(base, std::size_t(p - base));
    if (base + length > p + bytes) ::munmap(p + bytes, std::size_t(base + length - (p + bytes)));
#ifdef MADV_HUGEPAGE
    ::madvise(p, bytes, MADV_HUGEPAGE);  // advisory; failure is harmless
#endif
    return p;
}

unsigned char* mapFresh(std::size_t bytes) noexcept {
    unsigned char* p = mapUntouched(bytes);
    if (p) prefault(p, bytes);
    return p;
}

// A block of `bytes` made of the kept blocks' pages, as far as they reach,
// and fresh pages for the rest. The kept pages move into the new range
// (the page tables move; nothing is copied or cleared), so a request larger
// than every kept block still spares the kernel clearing what the kept
// blocks hold. The largest blocks go first. On return `kept` holds what the
// request did not need: the rest of the last block it took from and the
// blocks it did not reach. (Blocks whose move failed are unmapped.)
unsigned char* mapGathered(std::size_t bytes, std::vector<Block>& kept) noexcept {
    std::sort(kept.begin(), kept.end(), [](const Block& a, const Block& b) { return a.bytes > b.bytes; });
    unsigned char* p = mapUntouched(bytes);
    std::size_t filled = 0;
    bool moving = p != nullptr;
    std::size_t left = 0;  // leftovers are written over the blocks already gone through
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Block b = kept[i];
        const std::size_t take = std::min(b.bytes, bytes - filled);
        if (moving && take > 0) {
            void* moved = ::mremap(b.p, take, take, MREMAP_MAYMOVE | MREMAP_FIXED, p + filled);
            if (moved != MAP_FAILED) {
                filled += take;
                if (take < b.bytes) kept[left++] = {b.p + take, b.bytes - take, b.keptSince};
                continue;
            }
            // The destination range may have lost its mapping: start over
            // with a wholly fresh block.
            ::munmap(p, bytes);
            p = mapUntouched(bytes);
            filled = 0;
            moving = false;
            ::munmap(b.p, b.bytes);
            continue;
        }
        kept[left++] = b;
    }
    kept.resize(left);
    if (p && filled < bytes) prefault(p + filled, bytes - filled);
    return p;
}

// With the cache locked: keeps what a request left of the kept blocks when it
// is large enough to be kept (it was resident already, so the process holds no
// more than before); a smaller rest returns to the system.
void keepTail(BlockCache& cache, const Block& tail) noexcept {
    if (tail.bytes >= kReuseBytes) {
        try {
            cache.spare.push_back(tail);
            cache.spareKept.notify_one();
            return;
        } catch (...) {
        }
    }
    ::munmap(tail.p, tail.bytes);
}

void* allocLarge(std::size_t rounded) noexcept {
    BlockCache& cache = blockCache();
    std::vector<Block> release;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto best = cache.spare.end();
        for (auto it = cache.spare.begin(); it != cache.spare.end(); ++it)
            if (it->bytes >= rounded && (best == cache.spare.end() || it->bytes < best->bytes)) best = it;
        if (best != cache.spare.end()) {
            Block b = *best;
            cache.spare.erase(best);
            if (b.bytes > rounded) keepTail(cache, {b.p + rounded, b.bytes - rounded, b.keptSince});
            b.bytes = rounded;
            try {
                cache.live.push_back(b);
            } catch (...) {
                ::munmap(b.p, b.bytes);
                return nullptr;
            }
            return b.p;
        }
        release.swap(cache.spare);
    }
    unsigned char* p = release.empty() ? mapFresh(rounded) : mapGathered(rounded, release);
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (const Block& b : release) keepTail(cache, b);
    if (!p) return nullptr;
    try {
        cache.live.push_back({p, rounded});
    } catch (...) {
        ::munmap(p, rounded);
        return nullptr;
    }
    return p;
}

// Keeps `p` for reuse when it is a large block; false otherwise.
bool freeLarge(void* p) noexcept {
    BlockCache& cache = blockCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = std::find_if(cache.live.begin(), cache.live.end(), [p](const Block& b) { return b.p == p; });
    if (it == cache.live.end()) return false;
    const Block b = *it;
    cache.live.erase(it);
    try {
        if (!ensureTrimmer(cache)) throw std::bad_alloc();
        cache.spare.push_back({b.p, b.bytes, Clock::now()});
        cache.spareKept.notify_one();
    } catch (...) {
        ::munmap(b.p, b.bytes);
    }
    return true;
}

}  // namespace

void releaseSpareImageBuffers() noexcept {
    std::vector<Block> release;
    {
        std::lock_guard<std::mutex> lock(blockCache().mutex);
        release.swap(blockCache().spare);
    }
    for (const Block& b : release) ::munmap(b.p, b.bytes);
}

void releaseSpareImageBuffersIdleFor(std::chrono::milliseconds idle) noexcept {
    std::vector<Block> release;
    {
        std::lock_guard<std::mutex> lock(blockCache().mutex);
        release = takeIdleSpares(blockCache(), idle, Clock::now());
    }
    for (const Block& b : release) ::munmap(b.p, b.bytes);
}

void setSpareImageBufferIdleTime(std::chrono::milliseconds idle) noexcept {
    BlockCache& cache = blockCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.spareIdle = idle;
    cache.spareKept.notify_one();
}

std::size_t spareImageBufferBytes() noexcept {
    std::lock_guard<std::mutex> lock(blockCache().mutex);
    std::size_t total = 0;
    for (const Block& b : blockCache().spare) total += b.bytes;
    return total;
}

static void* allocNoThrow(std::size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    if (bytes > (std::size_t(-1) >> 1)) return nullptr;
    if (UMBRIX_IMAGE_BUFFER_REUSE && bytes >= kHugePage) return allocLarge(roundUp(bytes, kHugePage));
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

void imageBufferFree(void* p) noexcept {
    if (!p) return;
    if (UMBRIX_IMAGE_BUFFER_REUSE && freeLarge(p)) return;
    std::free(p);
}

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
    if (!b.ptr_ || !src) return b;
    // A large copy runs on all cores in 2 MB pieces: one thread alone cannot
    // draw the memory bandwidth a picture copy needs.
    constexpr std::size_t kPiece = kHugePage;
    if (bytes < 4 * kPiece) {
        std::memcpy(b.ptr_, src, bytes);
        return b;
    }
    auto* d = static_cast<unsigned char*>(b.ptr_);
    const auto* s = static_cast<const unsigned char*>(src);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + kPiece - 1) / kPiece),
                      [=](const tbb::blocked_range<std::size_t>& r) {
                          const std::size_t from = r.begin() * kPiece, to = std::min(bytes, r.end() * kPiece);
                          std::memcpy(d + from, s + from, to - from);
                      });
    return b;
}

}  // namespace umbrix
