// Large image buffers are kept when freed and handed to the next request they
// hold, their unused rest kept when large enough; a request none of them holds is
// made of their pages plus fresh ones. Kept blocks nobody takes return by
// themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/ImageBuffer.h"
#include "imaging/kernels/ScratchBuffer.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuse = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kReuse = false;
#else
constexpr bool kReuse = true;
#endif
#else
constexpr bool kReuse = true;
#endif

constexpr std::size_t kMB = std::size_t(1) << 20;

// The kept blocks stay until a test releases them (no background return).
struct KeepSpares : ::testing::Environment {
    void SetUp() override { umbrix::setSpareImageBufferIdleTime(std::chrono::hours(1)); }
};
const auto* const keepSpares = ::testing::AddGlobalTestEnvironment(new KeepSpares);

TEST(ImageBufferReuse, KeptBlocksServeTheNextRequestTheyHold) {
    if (!kReuse) GTEST_SKIP() << "every buffer goes through malloc under the address sanitizer";
    umbrix::releaseSpareImageBuffers();

    struct Step {
        const char* what;
        std::size_t request;      // bytes allocated (0: none)
        bool sameAddress;         // the request takes the block freed before it (false: not checked,
                                  // a fresh mapping may land on the same addresses)
        std::size_t spareBefore;  // kept bytes once the previous buffer is freed
    };
    // Sizes round up to 2 MB; a smaller request keeps only its own length.
    const Step steps[] = {
        {"first large buffer", 96 * kMB + 5, false, 0},
        {"smaller one reuses it", 80 * kMB, true, 98 * kMB},
        {"equal one reuses it", 80 * kMB, true, 80 * kMB},
        {"larger one takes it in", 200 * kMB, false, 80 * kMB},
    };
    void* previous = nullptr;
    umbrix::ImageBuffer held;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        held.reset();
        EXPECT_EQ(umbrix::spareImageBufferBytes(), s.spareBefore);
        held = umbrix::ImageBuffer::allocate(s.request);
        ASSERT_TRUE(held);
        EXPECT_EQ(umbrix::spareImageBufferBytes(), 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(held.data()) % (2 * kMB), 0u);
        if (s.sameAddress) {
            EXPECT_EQ(held.data(), previous);
        }
        std::memset(held.data(), 0x5a, s.request);  // the whole length is writable
        previous = held.data();
    }
    held.reset();
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 200 * kMB);

    // A zeroed request gets zeros even from a used block; the block's rest
    // stays kept.
    umbrix::ImageBuffer zeroed = umbrix::ImageBuffer::allocateZeroed(100 * kMB);
    EXPECT_EQ(zeroed.data(), previous);
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 100 * kMB);
    const auto* bytes = zeroed.bytes();
    for (std::size_t i = 0; i < 100 * kMB; i += 4093) ASSERT_EQ(bytes[i], 0) << i;
    zeroed.reset();

    // Kernel scratch memory goes the same way.
    umbrix::releaseSpareImageBuffers();
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 0u);
    { umbrix::kernels::ScratchBuffer<float> scratch(25 * kMB); }
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 100 * kMB);
    umbrix::releaseSpareImageBuffers();
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 0u);
}

TEST(ImageBufferReuse, ARequestNoKeptBlockHoldsIsMadeOfTheirPages) {
    if (!kReuse) GTEST_SKIP() << "every buffer goes through malloc under the address sanitizer";
    // Two kept blocks with known contents before each request (buffers are
    // not cleared on reuse, so the contents show where the new block's pages
    // came from; fresh pages read zero).
    struct Case {
        const char* what;
        std::size_t request;
        std::size_t from11, from22;  // bytes expected from each kept block, largest first
        std::size_t spareAfter;      // the second block's rest, kept from 32 MB
    };
    const Case cases[] = {
        {"both blocks and fresh pages", 100 * kMB, 48 * kMB, 36 * kMB, 0},
        {"the second block cut short", 60 * kMB, 48 * kMB, 12 * kMB, 0},
        {"the second block's rest kept", 50 * kMB, 48 * kMB, 2 * kMB, 34 * kMB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        umbrix::releaseSpareImageBuffers();
        {
            umbrix::ImageBuffer a = umbrix::ImageBuffer::allocate(48 * kMB);
            umbrix::ImageBuffer b = umbrix::ImageBuffer::allocate(36 * kMB);
            std::memset(a.data(), 0x11, 48 * kMB);
            std::memset(b.data(), 0x22, 36 * kMB);
        }
        ASSERT_EQ(umbrix::spareImageBufferBytes(), 84 * kMB);
        umbrix::ImageBuffer big = umbrix::ImageBuffer::allocate(c.request);
        ASSERT_TRUE(big);
        EXPECT_EQ(umbrix::spareImageBufferBytes(), c.spareAfter);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % (2 * kMB), 0u);
        const unsigned char* bytes = big.bytes();
        for (std::size_t i = 0; i < c.request; i += 4093) {
            const unsigned char want = i < c.from11 ? 0x11 : i < c.from11 + c.from22 ? 0x22 : 0x00;
            ASSERT_EQ(bytes[i], want) << i;
        }
        std::memset(big.data(), 0x5a, c.request);  // the whole length is writable
        big.reset();
        EXPECT_EQ(umbrix::spareImageBufferBytes(), c.request + c.spareAfter);
    }
    umbrix::releaseSpareImageBuffers();
}

TEST(ImageBufferReuse, RequestsFrom2MBUnderTheKeepingSizeGoThroughTheKeptBlocks) {
    if (!kReuse) GTEST_SKIP() << "every buffer goes through malloc under the address sanitizer";
    // Requests from 2 MB up to the keeping size take pages of a kept block
    // rather than fresh heap pages, and are kept themselves once freed; the
    // block a request came from is known by its address, and its rest stays
    // kept from 32 MB. Under 2 MB the heap serves them.
    struct Case {
        const char* what;
        std::vector<std::size_t> kept;  // blocks kept before the request, in MB
        std::size_t request;
        int fromBlock;               // index into `kept` of the block the request starts (-1: none of them)
        std::size_t spareWhileHeld;  // kept bytes while the request is held, in MB
        std::size_t spareAfter;      // kept bytes once it is freed, in MB
    };
    const Case cases[] = {
        {"the rest of a large block stays kept (sizes round up to 2 MB)", {100}, 8 * kMB + 1, 0, 90, 100},
        {"the smallest block that holds it", {100, 40}, 8 * kMB, 1, 132, 140},
        {"a rest under 32 MB returns", {40}, 30 * kMB, 0, 0, 30},
        {"a kept block too small for it is taken in", {8}, 12 * kMB, -1, 0, 12},
        {"no kept block", {}, 8 * kMB, -1, 0, 8},
        {"under 2 MB", {100}, kMB, -1, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        umbrix::releaseSpareImageBuffers();
        std::vector<void*> blocks;
        {
            std::vector<umbrix::ImageBuffer> held;
            for (std::size_t mb : c.kept) {
                held.push_back(umbrix::ImageBuffer::allocate(mb * kMB));
                blocks.push_back(held.back().data());
            }
        }
        umbrix::ImageBuffer small = umbrix::ImageBuffer::allocate(c.request);
        ASSERT_TRUE(small);
        if (c.fromBlock >= 0) {
            EXPECT_EQ(small.data(), blocks[std::size_t(c.fromBlock)]);
        } else {
            for (void* b : blocks) EXPECT_NE(small.data(), b);
        }
        EXPECT_EQ(umbrix::spareImageBufferBytes(), c.spareWhileHeld * kMB);
        std::memset(small.data(), 0x5a, c.request);  // the whole length is writable
        small.reset();
        EXPECT_EQ(umbrix::spareImageBufferBytes(), c.spareAfter * kMB);
    }
    umbrix::releaseSpareImageBuffers();
}

TEST(ImageBufferReuse, ThreadsAllocatingAtOnceGetTheirOwnBuffers) {
    constexpr int kThreads = 4;
    constexpr std::size_t kBytes = 64 * kMB;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < 4; ++round) {
                const std::size_t bytes = kBytes + std::size_t(round % 2) * 4 * kMB;
                umbrix::ImageBuffer b = umbrix::ImageBuffer::allocate(bytes);
                const auto mark = static_cast<unsigned char>(t * 16 + round);
                std::memset(b.data(), mark, bytes);
                std::this_thread::yield();
                for (std::size_t i = 0; i < bytes; i += 65521)
                    if (b.bytes()[i] != mark) ++faults[std::size_t(t)];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[std::size_t(t)], 0) << "thread " << t;
    umbrix::releaseSpareImageBuffers();
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 0u);
}

TEST(ImageBufferReuse, IdleKeptBlocksReturnToTheSystem) {
    if (!kReuse) GTEST_SKIP() << "every buffer goes through malloc under the address sanitizer";
    umbrix::releaseSpareImageBuffers();
    { umbrix::ImageBuffer b = umbrix::ImageBuffer::allocate(40 * kMB); }
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 40 * kMB);  // 32 MB and more are kept
    umbrix::releaseSpareImageBuffersIdleFor(std::chrono::hours(1));
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 40 * kMB);
    umbrix::releaseSpareImageBuffersIdleFor(std::chrono::milliseconds(0));
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 0u);

    // The background return: with no idle time allowed, a freed block goes
    // back shortly after it is kept (polled for up to a minute).
    umbrix::setSpareImageBufferIdleTime(std::chrono::milliseconds(0));
    { umbrix::ImageBuffer b = umbrix::ImageBuffer::allocate(40 * kMB); }
    for (int i = 0; i < 6000 && umbrix::spareImageBufferBytes() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(umbrix::spareImageBufferBytes(), 0u);
    umbrix::setSpareImageBufferIdleTime(std::chrono::hours(1));
}

// Large copies run in 2 MB pieces on several threads: every byte arrives,
// the last piece's short tail included, whatever the size.
TEST(ImageBufferCopy, LargeCopiesArriveWholeUpToTheLastByte) {
    for (const std::size_t bytes : {8 * kMB - 1, 8 * kMB, 8 * kMB + 1, 13 * kMB + 5, 64 * kMB + 3}) {
        std::vector<std::uint8_t> source(bytes);
        for (std::size_t i = 0; i < bytes; ++i) source[i] = std::uint8_t((i * 2654435761u) >> 13);
        const umbrix::ImageBuffer copy = umbrix::ImageBuffer::copyOf(source.data(), bytes);
        ASSERT_EQ(copy.size(), bytes);
        EXPECT_EQ(std::memcmp(copy.bytes(), source.data(), bytes), 0) << bytes << " bytes";
    }
}

}  // namespace
