/*
 * Keeps an 8-bit mask either as one value or as bytes: a committed buffer with optional blend and
 * session buffers beside it. A change opens with openChange, writes the blend buffer, notes its
 * rectangle in the journal and closes with endGrouping, which takes the undo record from the still
 * unchanged committed bytes before the blend is copied over them. The unsettled rectangle limits
 * the seeding and the commit to pixels where the buffers may differ. First-layer mode marks a full
 * mask, which can be restored and archived without its bytes. Pixel changes run on the
 * image-processing queue, and notifications are posted to the main queue.
 */
#include "document/QBMask.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/dispatch/ProcessingQueues.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoContext.h"

using umbrix::ImageBuffer;
using umbrix::Point;
using umbrix::Rect;
using umbrix::Size;

namespace {

// Archived masks larger than the largest picture the engine opens are refused
// before anything is allocated.
constexpr std::size_t kMaxArchivedSide = 65535;
// A separate limit on the product, since two allowed sides can multiply to over four thousand
// million. At a width of 65535, a height of 3814 passes with 249,950,490 pixels and 3815 is
// refused.
constexpr std::size_t kMaxArchivedPixels = 250'000'000;
// The thumbnail goes through OpenCV's warp, which addresses pixels with
// 16-bit fixed-point coordinates.
constexpr double kMaxSnapshotSide = 32767;

// Gray of the first-layer placeholder (107/255).
constexpr std::uint8_t kPlaceholderGray = 107;

// Whole-buffer work is split into chunks of this many bytes.
constexpr std::size_t kChunk = std::size_t(1) << 18;

// Set by ExpectedSize and read by initWithCoder, which receives nothing but the decoder. Being per
// thread, it does not affect masks decoded elsewhere at the same time.
thread_local std::optional<Size> tExpectedSize;

// Width, height and their product for a mask of `size`: the truncated
// integer parts, at least 1 each.
bool pixelDimensions(Size size, std::size_t* w, std::size_t* h, std::size_t* n) {
    // Infinities and NaN are turned away before the casts, which are undefined for them. A size of
    // 640.9 x 480.2 gives 640, 480 and 307200, while 0.5 x 10 fails the next test.
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return false;
    if (!(size.width >= 1) || !(size.height >= 1)) return false;
    // Beyond this no buffer could exist; it also keeps the casts defined.
    constexpr double kLimit = 4294967296.0;
    if (size.width >= kLimit || size.height >= kLimit) return false;
    *w = static_cast<std::size_t>(size.width);
    *h = static_cast<std::size_t>(size.height);
    return umbrix::checkedMultiply(*w, *h, n);
}

// Rounds the number of chunks up and cuts the last one short. For n = 600000 there are three
// chunks, the last covering bytes 524288 to 599999; for n = 0 there are none.
void parallelCopy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    umbrix::parallelFor(chunks, [&](std::size_t c) {
        const std::size_t b = c * kChunk, e = std::min(n, b + kChunk);
        std::memcpy(dst + b, src + b, e - b);
    });
}

void parallelFill(std::uint8_t* dst, std::uint8_t value, std::size_t n) {
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    umbrix::parallelFor(chunks, [&](std::size_t c) {
        const std::size_t b = c * kChunk, e = std::min(n, b + kChunk);
        std::memset(dst + b, value, e - b);
    });
}

// The rows minY..maxY-1 of columns minX..maxX-1 of a buffer `width` bytes
// wide: copied from `src`, or (src null) set to `value`. Rows as wide as the
// buffer go as one run.
void parallelRect(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t value, std::size_t width,
                  std::size_t minX, std::size_t minY, std::size_t maxX, std::size_t maxY) {
    // Empty and inverted rectangles stop here. The subtractions below are unsigned and would wrap
    // to huge lengths.
    if (maxX <= minX || maxY <= minY) return;
    if (minX == 0 && maxX == width) {
        const std::size_t at = minY * width, n = (maxY - minY) * width;
        if (src) parallelCopy(dst + at, src + at, n);
        else parallelFill(dst + at, value, n);
        return;
    }
    const std::size_t w = maxX - minX;
    // Narrow rectangles get more rows per task so that each task moves about one chunk: a width of
    // 1000 gives 262 rows, and a width above the chunk size gives one.
    const int grain = static_cast<int>(std::max<std::size_t>(1, kChunk / w));
    umbrix::parallelForRows(
        static_cast<int>(minY), static_cast<int>(maxY),
        [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y) {
                const std::size_t at = std::size_t(y) * width + minX;
                if (src) std::memcpy(dst + at, src + at, w);
                else std::memset(dst + at, value, w);
            }
        },
        grain);
}

// Eight bytes at a time; 255 - v is the complement of a byte.
void invertBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        // Goes through memcpy because neither pointer has to be aligned to eight bytes. The last n
        // % 8 bytes are done singly below.
        std::memcpy(&word, src + i, 8);
        word = ~word;
        std::memcpy(dst + i, &word, 8);
    }
    for (; i < n; ++i) dst[i] = static_cast<std::uint8_t>(255 - src[i]);
}

// Whether all n bytes (n > 0) equal the first.
bool allEqual(const std::uint8_t* p, std::size_t n) {
    // Repeats the first byte eight times and compares whole words with it. Differences are
    // gathered over 64 bytes before the test, so a mixed buffer is left early without a branch per
    // word. Reading p[0] is why n must not be 0.
    std::uint64_t pattern;
    std::memset(&pattern, p[0], 8);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < 64; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i + k, 8);
            differ |= word ^ pattern;
        }
        if (differ) return false;
    }
    for (; i < n; ++i)
        if (p[i] != p[0]) return false;
    return true;
}

// Gathers the bits of the whole run and tests once at the end. An empty run counts as zero.
bool allZero(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    std::uint64_t any = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i) any |= p[i];
    return any == 0;
}

// One row of float A, R, G, B pixels to luminance bytes:
// (0.299 R + 0.587 G + 0.114 B) x 255 in single precision, evaluated in that
// order, clamped to 0..255 (NaN gives 0) and truncated. Four pixels at a time.
using v4sf = float __attribute__((vector_size(16)));
using v4si = std::int32_t __attribute__((vector_size(16)));

inline std::uint8_t luminanceByte(float r, float g, float b) {
    const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
    // The argument order handles NaN: std::min returns its first argument, the NaN, and std::max
    // then returns its first, 0. A gray of 0.5 in all three channels gives 127.5, stored as 127.
    const float v = std::max(0.0f, std::min(luma * 255.0f, 255.0f));
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

void luminanceRow(const float* px, std::uint8_t* out, std::size_t w) {
    const v4sf wr = {0.299f, 0.299f, 0.299f, 0.299f};
    const v4sf wg = {0.587f, 0.587f, 0.587f, 0.587f};
    const v4sf wb = {0.114f, 0.114f, 0.114f, 0.114f};
    const v4sf k255 = {255.0f, 255.0f, 255.0f, 255.0f};
    const v4sf zero = {0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t x = 0;
    for (; x + 4 <= w; x += 4) {
        v4sf p0, p1, p2, p3;
        std::memcpy(&p0, px + 4 * x, 16);
        std::memcpy(&p1, px + 4 * x + 4, 16);
        std::memcpy(&p2, px + 4 * x + 8, 16);
        std::memcpy(&p3, px + 4 * x + 12, 16);
        // Shuffle indices 0 to 3 pick from the first vector and 4 to 7 from the second. Together
        // the shuffles turn four A, R, G, B pixels into one vector per colour, and alpha is left
        // out.
        const v4sf t0 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);  // A0 A1 R0 R1
        const v4sf t1 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);  // A2 A3 R2 R3
        const v4sf t2 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);  // G0 G1 B0 B1
        const v4sf t3 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);  // G2 G3 B2 B3
        const v4sf r = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        const v4sf g = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        const v4sf b = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
        v4sf v = (wr * r + wg * g + wb * b) * k255;
        // Both limits are applied before the conversion, since a float outside the integer range,
        // or NaN, has no defined integer value.
        v = v > zero ? v : zero;  // NaN fails the test and gives 0
        v = v < k255 ? v : k255;
        const v4si i = __builtin_convertvector(v, v4si);
        out[x] = static_cast<std::uint8_t>(i[0]);
        out[x + 1] = static_cast<std::uint8_t>(i[1]);
        out[x + 2] = static_cast<std::uint8_t>(i[2]);
        out[x + 3] = static_cast<std::uint8_t>(i[3]);
    }
    // The one to three pixels left over use the scalar form of the same formula. Index 4 * x is
    // alpha and is skipped.
    for (; x < w; ++x) out[x] = luminanceByte(px[4 * x + 1], px[4 * x + 2], px[4 * x + 3]);
}

// Rows handed to one task: about 64 KiB of mask.
int rowGrain(std::size_t width) { return static_cast<int>(std::max<std::size_t>(1, (std::size_t(1) << 16) / width)); }

// Rectangles are half open: maxX and maxY lie one past the last pixel. The sides are capped
// because the rectangle stores 32-bit numbers.
QBMask::DirtyRect wholeRect(std::size_t w, std::size_t h) {
    return {0, 0, static_cast<std::int32_t>(std::min<std::size_t>(w, INT32_MAX)),
            static_cast<std::int32_t>(std::min<std::size_t>(h, INT32_MAX))};
}

// `r` cut to a mask of w x h pixels.
QBMask::DirtyRect clampedRect(QBMask::DirtyRect r, std::size_t w, std::size_t h) {
    const QBMask::DirtyRect all = wholeRect(w, h);
    r.minX = std::clamp(r.minX, 0, all.maxX);
    r.maxX = std::clamp(r.maxX, 0, all.maxX);
    r.minY = std::clamp(r.minY, 0, all.maxY);
    r.maxY = std::clamp(r.maxY, 0, all.maxY);
    return r;
}

// Restores the undo switch when a no-undo block ends, also by an exception.
struct PrepareUndoRestorer {
    // Refers to the live switch and remembers what it held before, so a no-undo block inside
    // another puts back false and only the outer one puts back the first value.
    std::atomic<bool>& flag;
    bool previous;
    ~PrepareUndoRestorer() { flag.store(previous); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Creation

std::shared_ptr<QBMask> QBMask::createUninitialised(Size size) {
    // The pixels hold no defined values on return, so the caller must write every one before the
    // mask is read. Null means either a size without pixels or no memory.
    std::size_t w = 0, h = 0, n = 0;
    if (!pixelDimensions(size, &w, &h, &n)) return nullptr;
    ImageBuffer data = ImageBuffer::tryAllocate(n);
    if (!data) return nullptr;
    return std::make_shared<QBMask>(PrivateTag{}, size, w, h, std::move(data));
}

std::shared_ptr<QBMask> QBMask::createUniform(Size size, std::uint8_t value) {
    std::size_t w = 0, h = 0, n = 0;
    if (!pixelDimensions(size, &w, &h, &n)) return nullptr;
    // No pixel memory is taken here. The empty buffer leaves the mask held as one value until
    // committedBuffer is asked for bytes.
    auto mask = std::make_shared<QBMask>(PrivateTag{}, size, w, h, ImageBuffer());
    mask->uniformValue_.store(value);
    return mask;
}

std::shared_ptr<QBMask> QBMask::create(Size size) { return createUniform(size, 0); }

QBMask::QBMask(PrivateTag, Size size, std::size_t width, std::size_t height, ImageBuffer data)
    : data_(std::move(data)), size_(size), width_(width), height_(height), count_(width * height) {
    // Without a blend buffer, blend_ points at the committed bytes, so readers need no second
    // case. A null blend_ is the sign that no bytes exist yet.
    blend_.store(data_.bytes(), std::memory_order_release);
}

// Returns the committed bytes, making them from the single value on first use. It may be called
// from several threads: each can prepare a buffer, but only the first to take the lock installs
// its own. Throws std::bad_alloc when there is no memory.
std::uint8_t* QBMask::committedBuffer() const {
    if (blend_.load(std::memory_order_acquire)) return data_.bytes();
    // Made and filled outside the lock: a large allocation and the fill run
    // parallel work, which must not wait on a lock this thread holds.
    ImageBuffer bytes = ImageBuffer::tryAllocate(count_);
    if (!bytes) {
        // Another thread may have installed its buffer while this allocation failed, in which case
        // there is nothing to report.
        if (blend_.load(std::memory_order_acquire)) return data_.bytes();
        throw std::bad_alloc();
    }
    const std::uint8_t value = uniformValue_.load();
    parallelFill(bytes.bytes(), value, count_);
    std::lock_guard<std::mutex> lock(bytesMutex_);
    // Tested again under the lock, because another thread may have got here first. Its buffer then
    // stays, and the one made here is freed on return.
    if (!blend_.load(std::memory_order_acquire)) {
        // The value changed meanwhile (the mask was filled): refill on this thread.
        if (const std::uint8_t now = uniformValue_.load(); now != value) std::memset(bytes.bytes(), now, count_);
        // The buffer is in place before the pointer is published. The release store pairs with the
        // acquire loads of the readers, which therefore see filled bytes.
        data_ = std::move(bytes);
        blend_.store(data_.bytes(), std::memory_order_release);
    }
    return data_.bytes();
}

// Makes whichever buffers are lacking and returns false when memory runs out. Buffers made before
// the failure stay and are used by the next call.
bool QBMask::makeWorkBuffers(bool seedBlend, bool withSession) noexcept {
    // A mask held as one value gets its committed buffer first.
    if (!holdsBytes()) {
        try {
            committedBuffer();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (!blendData_) {
        ImageBuffer blend = ImageBuffer::tryAllocate(count_);
        if (!blend) return false;
        // A blend buffer is either copied from the committed bytes here or, with the whole mask
        // marked unsettled, left for seedBlendFromCommitted or a full rewrite to set.
        if (seedBlend) {
            parallelCopy(blend.bytes(), data_.bytes(), count_);
        } else {
            std::lock_guard lock(journalMutex_);
            unsettled_ = wholeRect(width_, height_);
        }
        blendData_ = std::move(blend);
        blend_.store(blendData_.bytes(), std::memory_order_release);
    }
    if (withSession && !sessionData_) {
        ImageBuffer session = ImageBuffer::tryAllocate(count_);
        if (!session) return false;
        // The session must start at zero, because commitBlend clears it only inside the unsettled
        // rectangle and only after it was handed out.
        parallelFill(session.bytes(), 0, count_);
        sessionData_ = std::move(session);
        session_.store(sessionData_.bytes(), std::memory_order_release);
    }
    return true;
}

QBMask::~QBMask() = default;

std::shared_ptr<QBImage> QBMask::originalImage() const {
    // The lock covers just the pointer. The caller gets its own reference, so the image outlives a
    // replacement made right afterwards.
    std::lock_guard<std::mutex> lock(originalImageMutex_);
    return originalImage_;
}

void QBMask::setOriginalImage(std::shared_ptr<QBImage> image) {
    std::lock_guard<std::mutex> lock(originalImageMutex_);
    originalImage_ = std::move(image);
}

// ---------------------------------------------------------------------------
// Readers

const std::uint8_t* QBMask::data() const {
    // Makes sure bytes exist before a pointer is returned, so reading a mask held as one value
    // allocates its buffer and can throw std::bad_alloc.
    committedBuffer();
    if (gradientMode_.load()) {
        // A gradient makes the session buffer before it turns the mode on.
        if (const std::uint8_t* session = session_.load(std::memory_order_acquire)) return session;
    }
    return blend_.load(std::memory_order_acquire);
}

// Returns the blend view even while a gradient is pending, where data() would give the session
// buffer.
const std::uint8_t* QBMask::nonGradientData() const {
    committedBuffer();
    return blend_.load(std::memory_order_acquire);
}

std::optional<std::uint8_t> QBMask::uniformValue() const {
    // Once the mask has bytes the answer is empty, even if they are all equal; nothing is scanned
    // here.
    if (holdsBytes()) return std::nullopt;
    return uniformValue_.load();
}

std::uint8_t* QBMask::sessionBuffer() {
    if (!sessionData_ && !makeWorkBuffers(true, true)) throw std::bad_alloc();
    // Marked as written on handing it out, since writes through the pointer cannot be seen. The
    // next commit then clears the session again.
    sessionWritten_.store(true);
    return sessionData_.bytes();
}

// ---------------------------------------------------------------------------
// Change journal

void QBMask::noteChange(std::optional<DirtyRect> rect) const {
    // Gives the change a serial number and widens the unsettled rectangle by it. Without a
    // rectangle the whole mask counts as changed, and questions about earlier serials can no
    // longer be answered from the journal.
    std::lock_guard lock(journalMutex_);
    const std::uint64_t serial = ++journalSerial_;
    if (!rect) {
        journalKnownSince_ = serial;
        unsettled_ = wholeRect(width_, height_);
        return;
    }
    // An empty rectangle still uses up a serial but must not widen the union, because its corners
    // carry no position.
    if (!rect->isEmpty()) {
        if (unsettled_.isEmpty()) {
            unsettled_ = *rect;
        } else {
            unsettled_.minX = std::min(unsettled_.minX, rect->minX);
            unsettled_.minY = std::min(unsettled_.minY, rect->minY);
            unsettled_.maxX = std::max(unsettled_.maxX, rect->maxX);
            unsettled_.maxY = std::max(unsettled_.maxY, rect->maxY);
        }
    }
    // The journal is a ring. If it held 8 entries, serial 9 would overwrite serial 1 and the known
    // range would start at 1: asking since 1 needs entries 2 to 9, which are there, while asking
    // since 0 fails.
    journal_[serial % kJournalSize] = *rect;
    // The entry written over is no longer known.
    if (serial - journalKnownSince_ > kJournalSize) journalKnownSince_ = serial - kJournalSize;
}

std::uint64_t QBMask::changeSerial() const {
    std::lock_guard lock(journalMutex_);
    return journalSerial_;
}

// Unites the rectangles of the changes after the given serial. An empty optional means the journal
// cannot tell, so the caller has to assume that everything changed; an empty rectangle means
// nothing did.
std::optional<QBMask::DirtyRect> QBMask::changedRectSince(std::uint64_t serial) const {
    std::lock_guard lock(journalMutex_);
    if (serial > journalSerial_ || serial < journalKnownSince_) return std::nullopt;
    // Starts inverted, with the minima at the top of the range and the maxima at 0, so the first
    // rectangle united with it sets all four sides.
    DirtyRect u{INT32_MAX, INT32_MAX, 0, 0};
    for (std::uint64_t s = serial + 1; s <= journalSerial_; ++s) {
        const DirtyRect& r = journal_[s % kJournalSize];
        if (r.isEmpty()) continue;
        u.minX = std::min(u.minX, r.minX);
        u.minY = std::min(u.minY, r.minY);
        u.maxX = std::max(u.maxX, r.maxX);
        u.maxY = std::max(u.maxY, r.maxY);
    }
    return u.isEmpty() ? DirtyRect{} : u;
}

// ---------------------------------------------------------------------------
// Undo and notification plumbing

void QBMask::postDidChange(std::optional<Rect> rect) const {
    // A weak reference, so a queued notification does not keep the mask alive; if the mask is gone
    // by then, nothing is posted.
    std::weak_ptr<const QBMask> weak = weak_from_this();
    umbrix::postToMainQueue([weak, rect] {
        auto mask = weak.lock();
        if (!mask) return;
        umbrix::UserInfo info;
        if (rect) info.set("rect", *rect);
        umbrix::NotificationCenter::defaultCenter().post(QBMaskDidChangeNotification, mask.get(), std::move(info));
    });
}

void QBMask::registerUndoAction(std::function<void(QBMask&)> inverse) const {
    // The undo action also holds the mask weakly and does nothing once it has been destroyed. The
    // cast is needed because the method is const while the inverse changes the mask.
    std::weak_ptr<QBMask> weak = std::const_pointer_cast<QBMask>(shared_from_this());
    std::function<void()> action = [weak, inverse = std::move(inverse)] {
        if (auto mask = weak.lock()) inverse(*mask);
    };
    // The undo manager belongs to the main thread; a change running elsewhere
    // (the luminosity mask is computed off the main thread) hands its
    // registration over.
    if (!umbrix::MainQueue::current() || umbrix::isMainThread()) {
        umbrix::registerUndo(std::move(action));
        return;
    }
    // The registration takes effect when the main queue reaches it, not before this method
    // returns.
    umbrix::postToMainQueue([action = std::move(action)]() mutable { umbrix::registerUndo(std::move(action)); });
}

// ---------------------------------------------------------------------------
// Grouping

void QBMask::includeInDirtyRect(DirtyRect r) {
    // Cutting to the mask comes first, so a stroke wholly outside becomes empty and leaves the
    // dirty rectangle alone.
    r = clampedRect(r, width_, height_);
    if (r.isEmpty()) return;
    dirty_.minX = std::min(dirty_.minX, r.minX);
    dirty_.minY = std::min(dirty_.minY, r.minY);
    dirty_.maxX = std::max(dirty_.maxX, r.maxX);
    dirty_.maxY = std::max(dirty_.maxY, r.maxY);
}

// Opens a change for strokes: the blend buffer matches the committed bytes and a session buffer is
// present.
void QBMask::beginGrouping() { openChange(true, true); }

void QBMask::openChange(bool seedBlend, bool withSession) {
    runSynchronouslyOnImageProcessingQueue([this, seedBlend, withSession] {
        // A change that is already open is joined and keeps its dirty rectangle. The inner
        // operation therefore must not expect a fresh start.
        if (isGrouping_.load()) return;
        // The copy below seeds a new blend buffer.
        if (!makeWorkBuffers(false, withSession)) throw std::bad_alloc();
        // A first stroke starts from an empty mask; an erasing one from the full mask.
        if (firstLayerMode_.load() && !eraseMode_.load()) {
            // Zeroing the committed bytes and noting the whole mask makes the seeding below carry
            // the zeros into the blend buffer too.
            parallelFill(data_.bytes(), 0, count_);
            noteChange(std::nullopt);
        }
        // An inverted, empty rectangle, which includeInDirtyRect widens. Callers that know their
        // rectangle assign it after openChange, since this line would wipe it.
        dirty_ = {INT32_MAX, INT32_MAX, 0, 0};
        isGrouping_.store(true);
        lastPoint_ = Point{};
        // Whole-mask changes that rewrite every blend byte skip the copy.
        if (seedBlend) seedBlendFromCommitted();
    });
}

// Reads and resets the rectangle under one lock, so a change noted by another thread falls either
// into this result or into the next one.
QBMask::DirtyRect QBMask::takeUnsettledRect() {
    std::lock_guard lock(journalMutex_);
    const DirtyRect r = unsettled_;
    unsettled_ = DirtyRect{};
    return clampedRect(r, width_, height_);
}

// Copies committed bytes into the blend buffer where the two may differ. After an earlier commit
// the rectangle is usually empty and the copy costs nothing.
void QBMask::seedBlendFromCommitted() {
    DirtyRect r;
    {
        std::lock_guard lock(journalMutex_);
        r = clampedRect(unsettled_, width_, height_);
    }
    // With the session all zero the buffers agree everywhere after the copy;
    // otherwise the rectangle stays for the commit to clear the session in.
    if (!sessionWritten_.load()) r = takeUnsettledRect();
    if (r.isEmpty() || !blendData_) return;
    parallelRect(blendData_.bytes(), data_.bytes(), 0, width_, std::size_t(r.minX), std::size_t(r.minY),
                 std::size_t(r.maxX), std::size_t(r.maxY));
}

void QBMask::commitBlend() {
    // Clearing the session changes what a pending gradient shows.
    if (gradientMode_.load()) noteChange(std::nullopt);
    // Outside the unsettled rectangle the blend buffer already equals the
    // committed one and the session is zero: a dab's stroke copies its own
    // rectangle, not the whole mask.
    const DirtyRect r = takeUnsettledRect();
    // Read and reset in one step, so the session is cleared once per use and skipped for changes
    // that did not touch it.
    const bool clearSession = sessionWritten_.exchange(false);
    if (r.isEmpty() || !blendData_) return;
    const auto x0 = std::size_t(r.minX), y0 = std::size_t(r.minY), x1 = std::size_t(r.maxX), y1 = std::size_t(r.maxY);
    // For a stroke with a rectangle of 40 x 40 pixels in a mask of 6000 x 4000, this moves 1600
    // bytes and not 24,000,000.
    parallelRect(data_.bytes(), blendData_.bytes(), 0, width_, x0, y0, x1, y1);
    if (clearSession && sessionData_) parallelRect(sessionData_.bytes(), nullptr, 0, width_, x0, y0, x1, y1);
}

void QBMask::endGrouping() {
    runSynchronouslyOnImageProcessingQueue([this] {
        // Does nothing without an open change, so an extra call neither commits nor registers
        // anything.
        if (!isGrouping_.load()) return;
        isGrouping_.store(false);
        if (firstLayerMode_.load()) {
            // The mask was full before this change: filling restores it.
            firstLayerMode_.store(false);
            // The earlier state needs no record, since every byte was 255. fillMask also turns
            // first-layer mode back on.
            registerUndoAction([](QBMask& mask) { mask.fillMask(); });
            commitBlend();
            return;
        }
        const bool undo = prepareUndo_.load();
        // Copied for the undo action, because the next change resets the member.
        const DirtyRect rect = dirty_;
        // The record of a large stroke is a large block: made as image
        // buffers are (large pages, touched in parallel), not page by page.
        std::shared_ptr<const ImageBuffer> record;
        // Has to be taken before commitBlend, while the committed buffer still holds the bytes
        // from before the change. It is shared because std::function requires a closure that can
        // be copied.
        if (undo) record = std::make_shared<const ImageBuffer>(undoRecord());
        commitBlend();
        if (undo) {
            // Undoing writes the record as a change of its own, which ends here again and
            // registers the bytes it replaces. That is how redo comes about.
            registerUndoAction([record = std::move(record), rect](QBMask& mask) {
                mask.writeRecord(record->bytes(), record->size(), rect);
            });
        }
    });
}

std::vector<std::uint8_t> QBMask::getUndoData() const {
    std::vector<std::uint8_t> record;
    runSynchronouslyOnImageProcessingQueue([&] {
        const ImageBuffer bytes = undoRecord();
        record.assign(bytes.bytes(), bytes.bytes() + bytes.size());
    });
    return record;
}

// Packs the committed bytes of the dirty rectangle row by row without gaps. For x 10 to 14 and y 5
// to 8, ends excluded, the record has 12 bytes, and its row j comes from mask row 5 + j, starting
// at column 10.
ImageBuffer QBMask::undoRecord() const {
    ImageBuffer record;
    runSynchronouslyOnImageProcessingQueue([&] {
        const DirtyRect r = dirty_;
        const std::int64_t w = std::int64_t(r.maxX) - r.minX, h = std::int64_t(r.maxY) - r.minY;
        // Without a recorded change the rectangle is still inverted, its width and height come out
        // negative, and the record stays empty.
        if (w <= 0 || h <= 0) return;
        record = ImageBuffer::allocate(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        // A mask held as one value has no bytes to read, so the record is filled with that value
        // and no committed buffer is made.
        if (!holdsBytes()) {
            parallelFill(record.bytes(), uniformValue_.load(), record.size());
            return;
        }
        const std::uint8_t* src = data_.bytes();
        std::uint8_t* dst = record.bytes();
        umbrix::parallelForRows(
            0, static_cast<int>(h),
            [&](int r0, int r1) {
                for (int j = r0; j < r1; ++j) {
                    std::memcpy(dst + std::size_t(j) * std::size_t(w),
                                src + (std::size_t(r.minY) + std::size_t(j)) * width_ + std::size_t(r.minX),
                                static_cast<std::size_t>(w));
                }
            },
            rowGrain(static_cast<std::size_t>(w)));
    });
    return record;
}

void QBMask::setUndoData(std::vector<std::uint8_t> record, DirtyRect rect) {
    writeRecord(record.data(), record.size(), rect);
}

void QBMask::writeRecord(const std::uint8_t* record, std::size_t size, DirtyRect rect) {
    // Records come from this mask's own changes; anything that does not fit
    // the mask is dropped rather than written out of bounds.
    if (rect.isEmpty()) {
        // An empty rectangle goes only with an empty record. That pair passes and makes a change
        // that touches no pixel, as happens when clearing an already empty mask is undone.
        if (size != 0) return;
    } else {
        if (rect.minX < 0 || rect.minY < 0 || std::size_t(rect.maxX) > width_ || std::size_t(rect.maxY) > height_)
            return;
        const std::size_t w = std::size_t(rect.maxX - rect.minX), h = std::size_t(rect.maxY - rect.minY);
        if (size != w * h) return;
    }
    runSynchronouslyOnImageProcessingQueue([&] {
        // Seeding is needed because only the rectangle is written below. No stroke is built up
        // here, so no session buffer is asked for.
        openChange(true, false);
        // Set after openChange, which empties it. endGrouping saves the bytes under this rectangle
        // as the record for the opposite step.
        dirty_ = rect;
        if (size != 0) {
            const std::size_t w = std::size_t(rect.maxX - rect.minX);
            std::uint8_t* dst = blendData_.bytes();
            umbrix::parallelForRows(
                rect.minY, rect.maxY,
                [&](int r0, int r1) {
                    for (int y = r0; y < r1; ++y) {
                        std::memcpy(dst + std::size_t(y) * width_ + std::size_t(rect.minX),
                                    record + std::size_t(y - rect.minY) * w, w);
                    }
                },
                rowGrain(w));
            // Puts the rectangle into the unsettled one; without this, commitBlend would not copy
            // the new bytes.
            noteChange(rect);
        }
        // Undoing fillMask arrives here in first-layer mode, so endGrouping registers fillMask as
        // the redo and keeps no record.
        endGrouping();
    });
    postDidChange();
}

void QBMask::runNoUndoBlock(const std::function<void()>& block) {
    // The exchange switches undo off and yields the earlier state for the restorer in the same
    // step.
    PrepareUndoRestorer restore{prepareUndo_, prepareUndo_.exchange(false)};
    if (block) block();
}

// Sets the dirty rectangle to the box around the non-zero committed bytes. Each task finds the box
// of its own rows, and these are united under the mutex.
void QBMask::findMinMaxRect() {
    runSynchronouslyOnImageProcessingQueue([this] {
        std::mutex combineMutex;
        DirtyRect box{INT32_MAX, INT32_MAX, 0, 0};
        if (!holdsBytes()) {
            // One value covers every pixel, so the box is either the whole mask or empty.
            dirty_ = uniformValue_.load() != 0 ? wholeRect(width_, height_) : box;
            return;
        }
        const std::uint8_t* d = data_.bytes();
        const std::size_t w = width_;
        umbrix::parallelForRows(
            0, static_cast<int>(height_),
            [&](int r0, int r1) {
                DirtyRect local{INT32_MAX, INT32_MAX, 0, 0};
                for (int y = r0; y < r1; ++y) {
                    const std::uint8_t* row = d + std::size_t(y) * w;
                    // This test is also what ends the two scans below: they have no bounds check
                    // and rely on the row holding a byte that is not zero.
                    if (allZero(row, w)) continue;
                    std::size_t first = 0;
                    while (row[first] == 0) ++first;
                    std::size_t last = w - 1;
                    while (row[last] == 0) --last;
                    local.minX = std::min(local.minX, static_cast<std::int32_t>(first));
                    // One past the last column, as the half-open rectangle wants: non-zero bytes
                    // in columns 3 to 7 give minX 3 and maxX 8.
                    local.maxX = std::max(local.maxX, static_cast<std::int32_t>(last + 1));
                    local.minY = std::min(local.minY, y);
                    local.maxY = std::max(local.maxY, y + 1);
                }
                if (local.isEmpty()) return;
                std::lock_guard<std::mutex> lock(combineMutex);
                box.minX = std::min(box.minX, local.minX);
                box.minY = std::min(box.minY, local.minY);
                box.maxX = std::max(box.maxX, local.maxX);
                box.maxY = std::max(box.maxY, local.maxY);
            },
            rowGrain(w));
        dirty_ = box;
    });
}

// ---------------------------------------------------------------------------
// Whole-mask changes

void QBMask::fillBuffers255() {
    noteChange(std::nullopt);
    {
        // The same lock as in committedBuffer. Either the new value is stored before that method
        // looks at it again, or the bytes are already installed and get filled below.
        std::lock_guard<std::mutex> lock(bytesMutex_);
        if (!holdsBytes()) {
            uniformValue_.store(255);
            return;
        }
    }
    // The blend and committed buffers are both written, since this works without an open change
    // and no commit follows to bring them together.
    if (blendData_) parallelFill(blendData_.bytes(), 255, count_);
    parallelFill(data_.bytes(), 255, count_);
    // Both buffers now agree; with no stroke in the session, everywhere.
    if (!sessionWritten_.load()) takeUnsettledRect();
}

void QBMask::fillMask() {
    runSynchronouslyOnImageProcessingQueue([this] {
        const DirtyRect whole = wholeRect(width_, height_);
        dirty_ = whole;
        const bool undo = prepareUndo_.load();
        std::shared_ptr<const ImageBuffer> previous;
        // Taken before the fill overwrites the bytes. With the dirty rectangle set to the whole
        // mask, the record has one byte per pixel.
        if (undo) previous = std::make_shared<const ImageBuffer>(undoRecord());
        fillBuffers255();
        // Turned on last, since the mode promises a mask full of 255. The next change that opens
        // starts from zero because of it, unless erase mode is on.
        firstLayerMode_.store(true);
        if (undo) {
            registerUndoAction(
                [previous = std::move(previous), whole](QBMask& mask) {
                    mask.writeRecord(previous->bytes(), previous->size(), whole);
                });
        }
    });
    postDidChange();
}

void QBMask::setFirstLayerMode(bool flag) {
    if (flag == firstLayerMode_.load()) return;
    if (flag) {
        // Unlike fillMask this registers no undo. Turning the mode off only drops the flag and
        // leaves the bytes at 255.
        runSynchronouslyOnImageProcessingQueue([this] { fillBuffers255(); });
        firstLayerMode_.store(true);
        postDidChange();
    } else {
        firstLayerMode_.store(false);
    }
}

void QBMask::clear() {
    runSynchronouslyOnImageProcessingQueue([this] {
        // No seeding, because every blend byte is set to zero below.
        openChange(false, false);
        noteChange(std::nullopt);
        parallelFill(blendData_.bytes(), 0, count_);
        // Looks at the committed bytes, which still hold the old mask, and narrows the undo record
        // to the part that had content. A mask with content in 100 x 50 pixels needs 5000 bytes,
        // whatever its size.
        findMinMaxRect();
        endGrouping();
    });
    postDidChange();
}

void QBMask::invert() {
    bool wasFirstLayer = false;
    runSynchronouslyOnImageProcessingQueue([&] {
        // The mode is taken off before openChange, which would otherwise zero the committed bytes
        // and turn the result into a full mask. It also keeps endGrouping from registering
        // fillMask by itself.
        wasFirstLayer = firstLayerMode_.exchange(false);
        openChange(false, false);
        noteChange(std::nullopt);
        const std::uint8_t* src = data_.bytes();
        std::uint8_t* dst = blendData_.bytes();
        const std::size_t n = count_;
        const std::size_t chunks = (n + kChunk - 1) / kChunk;
        umbrix::parallelFor(chunks, [&](std::size_t c) {
            const std::size_t b = c * kChunk, e = std::min(n, b + kChunk);
            invertBytes(dst + b, src + b, e - b);
        });
        // Inverting twice gives back the same bytes, so no record is kept; the inverse is
        // registered below as an action without data.
        runNoUndoBlock([this] { endGrouping(); });
    });
    postDidChange();
    // From first-layer mode the undo is fillMask, which brings back the mode as well as the bytes;
    // inverting again would restore only the bytes.
    if (prepareUndo_.load()) {
        if (wasFirstLayer)
            registerUndoAction([](QBMask& mask) { mask.fillMask(); });
        else
            registerUndoAction([](QBMask& mask) { mask.invert(); });
    }
}

bool QBMask::generateLuminanceMask() {
    const std::shared_ptr<QBImage> image = originalImage();
    // The image must match the mask pixel for pixel, as the loop below reads both with the same
    // width. On a mismatch the mask is left untouched and no notification is posted.
    if (!image || !image->hasData() || image->imageWidth() != width_ || image->imageHeight() != height_) return false;
    runSynchronouslyOnImageProcessingQueue([&] {
        openChange(false, false);
        noteChange(std::nullopt);
        // The whole mask is marked because each byte is rewritten, so the undo record covers all
        // of it.
        dirty_ = wholeRect(width_, height_);
        const float* src = image->data();
        std::uint8_t* dst = blendData_.bytes();
        const std::size_t w = width_;
        umbrix::parallelForRows(
            0, static_cast<int>(height_),
            [&](int r0, int r1) {
                for (int y = r0; y < r1; ++y) {
                    // The image is read as rows of w pixels without gaps, four floats each, so row
                    // y begins y * w * 4 floats in.
                    const float* px = src + std::size_t(y) * w * 4;
                    std::uint8_t* out = dst + std::size_t(y) * w;
                    luminanceRow(px, out, w);
                }
            },
            rowGrain(w));
        // Commits and registers the previous bytes of the whole mask, or
        // fillMask from first-layer mode.
        endGrouping();
    });
    postDidChange();
    return true;
}

// ---------------------------------------------------------------------------
// Copy and archive

std::shared_ptr<QBMask> QBMask::copy() const {
    std::shared_ptr<QBMask> other;
    runSynchronouslyOnImageProcessingQueue([&] {
        // A mask held as one value has no change open: the copy is that value.
        if (!holdsBytes()) {
            other = createUniform(size_, uniformValue_.load());
            other->firstLayerMode_.store(firstLayerMode_.load());
            return;
        }
        // The bytes are undefined until the copy on the lines below. When memory is short the
        // method returns null.
        other = createUninitialised(size_);
        if (!other) return;
        parallelCopy(other->data_.bytes(), data_.bytes(), count_);
        // The work buffers only where this mask has them: a missing blend
        // buffer is the committed one, a missing session buffer is zero.
        if (blendData_ || sessionData_) {
            // This marks the whole copy as unsettled; the rectangle taken over further down
            // replaces that, once the buffers really match those of this mask.
            if (!other->makeWorkBuffers(false, bool(sessionData_))) {
                other = nullptr;
                return;
            }
            // Reads through blend_, which points at the committed bytes when this mask has a
            // session buffer but no blend buffer.
            parallelCopy(other->blendData_.bytes(), blend_.load(), count_);
            if (sessionData_) parallelCopy(other->sessionData_.bytes(), sessionData_.bytes(), count_);
        }
        other->sessionWritten_.store(sessionWritten_.load());
        other->firstLayerMode_.store(firstLayerMode_.load());
        {
            std::lock_guard lock(journalMutex_);
            other->unsettled_ = unsettled_;
        }
    });
    // The original image is shared with the copy, not duplicated.
    if (other) other->setOriginalImage(originalImage());
    return other;
}

void QBMask::encodeWithCoder(umbrix::archive::Encoder& coder) const {
    bool firstLayer = false;
    // A snapshot of the committed mask, handed to the archive without another
    // copy: it lives as long as the archive's pieces (a saved document's
    // masks go from here to the file).
    std::shared_ptr<ImageBuffer> snapshot;
    // Failure is only noted inside the block and reported to the coder after the queue has been
    // left.
    bool allocated = true;
    runSynchronouslyOnImageProcessingQueue([&] {
        firstLayer = firstLayerMode_.load();
        // In first-layer mode the flag and the size are enough, since initWithCoder rebuilds the
        // mask as the value 255.
        if (firstLayer) return;
        snapshot = std::make_shared<ImageBuffer>(ImageBuffer::tryAllocate(count_));
        if (!*snapshot) {
            allocated = false;
            return;
        }
        if (holdsBytes())
            parallelCopy(snapshot->bytes(), data_.bytes(), count_);
        else
            parallelFill(snapshot->bytes(), uniformValue_.load(), count_);
    });
    if (!allocated) {
        coder.fail("QBMask: no memory to store the mask");
        return;
    }
    coder.encodeBool(firstLayer, "_firstLayerMode");
    coder.encodeSize(size_, "_size");
    if (!firstLayer) {
        // The pointer is taken before the snapshot is moved into the owner argument, as the
        // moved-from pointer could no longer supply it.
        const std::uint8_t* bytes = snapshot->bytes();
        coder.encodeData(bytes, count_, std::shared_ptr<const void>(std::move(snapshot)), "_data");
    }
}

std::shared_ptr<QBMask> QBMask::initWithCoder(umbrix::archive::Decoder& coder) {
    // An archive without this key counts as an ordinary mask, which must then bring its bytes.
    const bool firstLayer = coder.decodeBool("_firstLayerMode").value_or(false);
    const std::optional<Size> size = coder.decodeSize("_size");
    if (coder.failed()) return nullptr;
    std::size_t w = 0, h = 0, n = 0;
    if (!size || !pixelDimensions(*size, &w, &h, &n)) {
        coder.fail("QBMask: \"_size\" holds no pixel");
        return nullptr;
    }
    if (w > kMaxArchivedSide || h > kMaxArchivedSide || n > kMaxArchivedPixels) {
        coder.fail("QBMask: \"_size\" is larger than any picture");
        return nullptr;
    }
    // Compared in whole pixels, so 640.4 and 640.0 agree. An expected size that holds no pixel
    // fails the mask as well.
    if (tExpectedSize) {
        std::size_t ew = 0, eh = 0, en = 0;
        if (!pixelDimensions(*tExpectedSize, &ew, &eh, &en) || ew != w || eh != h) {
            coder.fail("QBMask: the mask's size differs from its image's");
            return nullptr;
        }
    }
    // Read where it lies in the archive: copied once, into the mask.
    std::optional<std::span<const std::uint8_t>> bytes;
    if (!firstLayer) {
        bytes = coder.decodeDataBytes("_data");
        if (coder.failed()) return nullptr;
        // The exact length is required, since the copy below reads n bytes from the archive. The
        // bytes are not even looked up in first-layer mode.
        if (!bytes || bytes->size() != n) {
            coder.fail("QBMask: \"_data\" does not hold width x height bytes");
            return nullptr;
        }
    }
    // A full mask in first-layer mode, or stored bytes all of one value, are
    // held as that value.
    if (firstLayer || allEqual(bytes->data(), n)) {
        // allEqual is skipped in first-layer mode, where no bytes were read. Otherwise n is at
        // least 1, so the first byte exists.
        auto mask = createUniform(*size, firstLayer ? 255 : (*bytes)[0]);
        mask->firstLayerMode_.store(firstLayer);
        return mask;
    }
    // Every byte is written below: no zero fill first.
    auto mask = createUninitialised(*size);
    if (!mask) {
        coder.fail("QBMask: no memory for the mask");
        return nullptr;
    }
    // Writes straight into the committed buffer, which is enough because a new mask has no blend
    // buffer that could differ.
    parallelCopy(mask->data_.bytes(), bytes->data(), n);
    return mask;
}

void QBMask::registerArchiveClass() {
    umbrix::archive::registerClass(
        "QBMask", {"QBMask", "NSObject"},
        [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
            return initWithCoder(coder);
        });
}

// Keeps the size that was in force before, so scopes can be nested: the inner one ends and the
// outer size applies again.
QBMask::ExpectedSize::ExpectedSize(Size size) : previous_(tExpectedSize) { tExpectedSize = size; }

QBMask::ExpectedSize::~ExpectedSize() { tExpectedSize = previous_; }

std::shared_ptr<QBMask> QBMask::decodeMaskForImageSize(umbrix::archive::Decoder& coder, std::string_view key,
                                                       Size imageSize) {
    std::shared_ptr<QBMask> mask;
    {
        // The inner braces end the expectation right after the decode, so masks read later on this
        // thread are not held to it.
        ExpectedSize expected(imageSize);
        mask = coder.decodeObjectOfClass<QBMask>(key);
    }
    // Returns null without failing the coder here; whether the key was absent or the decode failed
    // has to be asked of the coder.
    if (!mask) return nullptr;
    // The same mask may have been decoded earlier in the archive, outside this check.
    std::size_t ew = 0, eh = 0, en = 0;
    if (!pixelDimensions(imageSize, &ew, &eh, &en) || ew != mask->width_ || eh != mask->height_) {
        coder.fail("QBMask: the mask's size differs from its image's");
        return nullptr;
    }
    return mask;
}

// ---------------------------------------------------------------------------
// Thumbnail

std::shared_ptr<umbrix::Bitmap8> QBMask::snapshotScaledToSize(Size target, double degrees,
                                                              const std::shared_ptr<QBCropDescription>& crop) const {
    const Size reference = crop ? crop->cropRect().size : size_;
    if (!(reference.width > 0) || !(reference.height > 0)) return nullptr;
    // The smaller ratio makes the picture fit both sides. A mask of 6000 x 4000 in a target of 300
    // x 300 gets min(0.05, 0.075) = 0.05 and comes out at 300 x 200.
    const double scale = std::min(target.width / reference.width, target.height / reference.height);
    if (!std::isfinite(scale) || !(scale > 0)) return nullptr;
    const double W = std::round(double(width_) * scale), H = std::round(double(height_) * scale);
    double cx = 0, cy = 0, cw = W, ch = H, angle = 0;
    if (crop) {
        const Size image = crop->imageSize();
        if (!(image.width > 0) || !(image.height > 0)) return nullptr;
        const Rect r = crop->cropRect();
        // The crop is given in image units and is carried over as a share of the scaled mask. For
        // an image and mask 6000 wide, a crop at x 1500 with width 3000 and a scale of 0.1 gives W
        // = 600, cx = 150 and cw = 300.
        cx = std::round(r.origin.x / image.width * W);
        cy = std::round(r.origin.y / image.height * H);
        cw = std::round(r.size.width / image.width * W);
        ch = std::round(r.size.height / image.height * H);
        angle = crop->rotation();
    }
    // Written so that NaN fails as well. It runs before the casts to integers and keeps the sides
    // within what the warp can address.
    auto side = [](double v) { return v >= 1 && v <= kMaxSnapshotSide; };
    if (!side(W) || !side(H) || !side(cw) || !side(ch)) return nullptr;
    if (!std::isfinite(cx) || !std::isfinite(cy) || std::abs(cx) > 1e9 || std::abs(cy) > 1e9 || !std::isfinite(angle))
        return nullptr;
    const auto outW = static_cast<std::size_t>(cw), outH = static_cast<std::size_t>(ch);

    std::shared_ptr<umbrix::Bitmap8> bitmap;
    const auto sw = static_cast<std::size_t>(W), sh = static_cast<std::size_t>(H);
    std::size_t scaledBytes = 0;
    if (!umbrix::checkedMultiply(sw, sh, &scaledBytes)) return nullptr;
    ImageBuffer scaled;
    bool placeholder = false;

    // The bytes are sampled on the image-processing queue, so a change that
    // is running cannot tear the thumbnail.
    runSynchronouslyOnImageProcessingQueue([&] {
        // While a stroke is open the real bytes are shown, since openChange has already replaced
        // the full mask by the stroke's starting state.
        placeholder = firstLayerMode_.load() && !isGrouping_.load();
        if (placeholder) return;
        scaled = ImageBuffer::tryAllocate(scaledBytes);
        if (!scaled) return;
        if (!holdsBytes()) {
            std::memset(scaled.bytes(), uniformValue_.load(), scaledBytes);
            return;
        }
        // The source column of each output column is worked out once and used for every row.
        // Sampling takes the nearest pixel at or below the position: at a scale of 0.05, output
        // column 3 reads mask column 60.
        std::vector<std::size_t> column(sw);
        for (std::size_t i = 0; i < sw; ++i)
            column[i] = std::min(static_cast<std::size_t>(std::floor(double(i) / scale)), width_ - 1);
        const std::uint8_t* committed = data_.bytes();
        std::uint8_t* out = scaled.bytes();
        for (std::size_t j = 0; j < sh; ++j) {
            const std::size_t row = std::min(static_cast<std::size_t>(std::floor(double(j) / scale)), height_ - 1);
            const std::uint8_t* src = committed + row * width_;
            std::uint8_t* dst = out + j * sw;
            for (std::size_t i = 0; i < sw; ++i) dst[i] = src[column[i]];
        }
    });

    bitmap = CreateARGBBitmapContext(outW, outH);
    if (!bitmap) return nullptr;

    if (placeholder) {
        for (std::size_t y = 0; y < outH; ++y) {
            for (std::size_t x = 0; x < outW; ++x) {
                // The placeholder is gray with a black border one pixel wide. It uses the size of
                // the crop but not its rotation.
                const bool edge = x == 0 || y == 0 || x + 1 == outW || y + 1 == outH;
                const std::uint8_t g = edge ? 0 : kPlaceholderGray;
                std::uint8_t* p = bitmap->pixel(x, y);
                // Byte 0 of a pixel is alpha, and the three colour bytes follow with equal values.
                p[0] = 255;
                p[1] = p[2] = p[3] = g;
            }
        }
        return imageRotated(bitmap, static_cast<float>(degrees));
    }
    // Tested after the placeholder, which leaves this buffer empty on purpose. Here an empty
    // buffer means the allocation failed.
    if (!scaled) return nullptr;

    // The crop rectangle of the scaled mask, turned by -angle about its centre
    // (y-up drawing coordinates), lands on the cw x ch surface. The matrix
    // maps each surface pixel back to the scaled mask.
    const double c = std::cos(angle), s = std::sin(angle);
    // The halves move between pixel corners and pixel centres. Without rotation tx becomes cx and
    // ty becomes H - cy - ch: with H = 400, cy = 50 and ch = 200, the top output row reads scaled
    // row 150, because cy counts from the bottom.
    const double tx = cx + cw / 2 + c * (0.5 - cw / 2) + s * (0.5 - ch / 2) - 0.5;
    const double ty = H - cy - ch / 2 - s * (0.5 - cw / 2) + c * (0.5 - ch / 2) - 0.5;
    cv::Matx23d M(c, s, tx,  //
                  -s, c, ty);
    // Wraps the scaled bytes without copying them, so that buffer has to stay alive until the warp
    // is done.
    cv::Mat src(static_cast<int>(sh), static_cast<int>(sw), CV_8UC1, scaled.data());
    cv::Mat gray(static_cast<int>(outH), static_cast<int>(outW), CV_8UC1, cv::Scalar(0));
    // The inverse flag tells OpenCV that the matrix already leads from output to source. Output
    // pixels that fall outside the scaled mask become 0.
    cv::warpAffine(src, gray, M, gray.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
    for (std::size_t y = 0; y < outH; ++y) {
        const std::uint8_t* g = gray.ptr<std::uint8_t>(static_cast<int>(y));
        std::uint8_t* p = bitmap->row(y);
        for (std::size_t x = 0; x < outW; ++x) {
            p[4 * x] = 255;
            p[4 * x + 1] = p[4 * x + 2] = p[4 * x + 3] = g[x];
        }
    }
    // This turn by the caller's angle is separate from the crop's own rotation, which the warp has
    // already applied.
    return imageRotated(bitmap, static_cast<float>(degrees));
}
