#pragma once
// The mask of one layer: one byte a pixel at the full pixel size of the
// document's uncropped image, rows top first. 0 hides the layer's result, a
// higher byte lets more of it through.
//
// Up to three buffers of width x height bytes, each allocated once and never
// reallocated (pointers to them stay valid for the life of the mask):
//   committed  the mask as it stands (`data` in the archive); always there
//   session    the running stroke, or the pending gradient combined with the
//              mask; zero outside a stroke or gradient. Made (zero-filled) by
//              the first stroke or gradient; until then it reads as zero.
//   blend      committed mask combined with the running stroke; equals the
//              committed mask outside a change. Made by the first change;
//              until then the committed buffer stands in for it.
// A mask that is only shown and rendered (an opened document's, say) so holds
// one buffer instead of three.
//
// A mask whose bytes are all one value (a new mask, all 0; a mask in
// first-layer mode, all 255; an opened mask whose stored bytes are all equal)
// holds no buffer at all, only that value (uniformValue), until its bytes are
// needed: a change makes the committed buffer first, and so does the first
// call of data(), nonGradientData(), committedBytes() or blendBytes() (which
// throw std::bad_alloc when it cannot be allocated). Once made, the buffers
// stay until the mask goes, even when a change makes the mask uniform again.
//
// First-layer mode is the state of a mask nobody has painted: full (255
// everywhere) and archived without bytes. The first committed change ends it:
// a painting stroke starts from an empty mask, an erasing one from the full
// mask, and the undo of that change is `fillMask`, which returns to the mode.
//
// Threads. Every change of the buffers runs on the image-processing queue
// (runSynchronouslyOnImageProcessingQueue: inline when already there); the
// caller waits. `data()` and `nonGradientData()` answer the buffer pointers
// without waiting. Undo is registered with the current document's undo
// manager (umbrix::UndoContext) on the main thread: directly when the change
// runs on the main thread (or no main queue is installed), otherwise posted to
// the main queue. QBMaskDidChangeNotification (object: the mask) is always
// posted asynchronously on the main queue, so a main queue must be installed
// (umbrix::MainQueue) wherever masks change.
//
// Brush strokes, the linear gradient and the smart brush (QBMaskStroke.cpp)
// write the same buffers; their code runs on the image-processing queue only.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/Bitmap8.h"
#include "imaging/ImageBuffer.h"
#include "imaging/QBMaskSource.h"
#include "platform/archive/Archivable.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/Geometry.h"

class QBImage;
class QBCropDescription;

// Posted on the main queue after a change of the mask's bytes; object: the
// mask. Brush strokes add the user-info key "rect" (umbrix::Rect of the
// stroke's dirty rectangle in stored rows); every other sender adds nothing.
inline constexpr char QBMaskDidChangeNotification[] = "QBMaskDidChangeNotification";

// The compositing step reads the mask through QBMaskSource (size, data,
// nonGradientData).
class QBMask : public umbrix::archive::Archivable,
               public QBMaskSource,
               public std::enable_shared_from_this<QBMask> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    // The dirty rectangle of the open change, and the rectangle of an undo
    // record: columns minX <= x < maxX, rows minY <= y < maxY (stored rows,
    // top first). Empty when maxX <= minX or maxY <= minY.
    struct DirtyRect {
        std::int32_t minX = 0;
        std::int32_t minY = 0;
        std::int32_t maxX = 0;
        std::int32_t maxY = 0;
        bool isEmpty() const { return maxX <= minX || maxY <= minY; }
        friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
    };

    // A mask of `size` pixels (width and height are the truncated integer
    // parts): all zero (held as that value), not in first-layer mode, undo on,
    // brush radius 125, opacity 1, softness 0.5. Null for a size without a
    // pixel (zero, negative or not finite).
    static std::shared_ptr<QBMask> create(umbrix::Size size);

    // A mask is only made with a size.
    QBMask() = delete;
    QBMask(PrivateTag, umbrix::Size size, std::size_t width, std::size_t height, umbrix::ImageBuffer data);
    ~QBMask() override;
    QBMask(const QBMask&) = delete;
    QBMask& operator=(const QBMask&) = delete;

    // ---- Size and settings (plain stores, no notification) -----------------
    umbrix::Size size() const override { return size_; }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }

    double brushRadius() const { return brushRadius_.load(); }
    void setBrushRadius(double v) { brushRadius_.store(v); }
    double opacity() const { return opacity_.load(); }
    void setOpacity(double v) { opacity_.store(v); }
    double softness() const { return softness_.load(); }
    void setSoftness(double v) { softness_.store(v); }
    bool penAdjustOpacity() const { return penAdjustOpacity_.load(); }
    void setPenAdjustOpacity(bool v) { penAdjustOpacity_.store(v); }
    bool penAdjustRadius() const { return penAdjustRadius_.load(); }
    void setPenAdjustRadius(bool v) { penAdjustRadius_.store(v); }
    bool eraseMode() const { return eraseMode_.load(); }
    void setEraseMode(bool v) { eraseMode_.store(v); }
    bool smartMode() const { return smartMode_.load(); }
    void setSmartMode(bool v) { smartMode_.store(v); }

    // The image whose pixels the luminosity mask and the smart brush read
    // (same pixel size as the mask). Not archived; shared by copies.
    std::shared_ptr<QBImage> originalImage() const;
    void setOriginalImage(std::shared_ptr<QBImage> image);

    bool firstLayerMode() const { return firstLayerMode_.load(); }
    // Turning it on fills the mask with 255 and posts the notification;
    // turning it off only clears the flag. Nothing when unchanged.
    void setFirstLayerMode(bool flag);

    bool isGrouping() const { return isGrouping_.load(); }
    bool gradientMode() const { return gradientMode_.load(); }
    bool prepareUndo() const { return prepareUndo_.load(); }
    // True during a brush stroke (a change is open and no gradient pending);
    // the main window blocks undo and redo meanwhile.
    bool isDrawing() const { return isGrouping() && !gradientMode(); }

    // ---- Reading (any thread) -----------------------------------------------
    // The session buffer while a gradient is pending, otherwise the blend
    // buffer: what the preview shows.
    const std::uint8_t* data() const override;
    // Always the blend buffer: a pending gradient never reaches full-size output.
    const std::uint8_t* nonGradientData() const override;
    // The value of every byte while the mask holds no buffer; nothing once
    // its bytes are made.
    std::optional<std::uint8_t> uniformValue() const override;

    // ---- Change journal ----------------------------------------------------------
    // Every change of the bytes data() answers counts once, with the rectangle
    // it touched when it touched one (a brush dab, an undone stroke). A render
    // that keeps what it made from the mask asks what changed since.
    std::uint64_t changeSerial() const;
    // The rectangle holding every change counted after `serial` (empty when
    // there was none); none when one of them may have touched any byte (a
    // fill, an inversion, a gradient, the start of a first stroke, bytes
    // written through committedBytes, blendBytes or sessionBytes) or when
    // they are too many to have been kept.
    std::optional<DirtyRect> changedRectSince(std::uint64_t serial) const;

    // ---- Changes (each waits for the image-processing queue) ----------------
    // Opens a change; nothing when one is open. In first-layer mode without
    // erase the committed mask is cleared first (a first stroke starts empty).
    void beginGrouping();
    // Commits the open change and registers its inverse; nothing when none is open.
    void endGrouping();
    // Writes a record (rows of rect packed without padding) back into the
    // mask as one change, registering the bytes it replaced (redo). A record
    // whose rectangle leaves the mask or whose length is not its area is ignored.
    void setUndoData(std::vector<std::uint8_t> record, DirtyRect rect);
    // Runs `block` with undo registration off.
    void runNoUndoBlock(const std::function<void()>& block);
    // The committed bytes of the dirty rectangle, rows packed; empty for an
    // empty rectangle.
    std::vector<std::uint8_t> getUndoData() const;
    // Sets the dirty rectangle to the bounding box of the non-zero committed
    // bytes (empty when there is none).
    void findMinMaxRect();

    // Whole mask 255 and first-layer mode on; undo writes the previous bytes back.
    void fillMask();
    // Whole mask 0; undo restores the bounding box of the non-zero bytes (or
    // fills, from first-layer mode).
    void clear();
    // Every byte v becomes 255 - v; undo inverts again (or fills, from
    // first-layer mode).
    void invert();
    // Replaces the mask by the luminance of originalImage:
    // (0.299 R + 0.587 G + 0.114 B) x 255 in single precision, truncated and
    // clamped to 0..255. Answers false, changing nothing, when there is no
    // original image of the mask's size.
    bool generateLuminanceMask();

    // ---- Copy and archive -------------------------------------------------------
    // Same size, the buffers and first-layer mode copied, the original image
    // shared; every other setting at its default.
    std::shared_ptr<QBMask> copy() const;

    // Archived as "QBMask": "_firstLayerMode" (bool), "_size" (size), "_data"
    // (width x height committed bytes, only outside first-layer mode).
    std::string archiveClassName() const override { return "QBMask"; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Refuses (fails the decode) a size without a pixel or above the largest
    // picture the engine opens, a size other than the expected one (see
    // ExpectedSize), and "_data" whose length is not width x height.
    static std::shared_ptr<QBMask> initWithCoder(umbrix::archive::Decoder& coder);
    // Adds "QBMask" to the archive registry (idempotent). Call before decoding.
    static void registerArchiveClass();

    // While alive on a thread, every mask decoded there must have this pixel
    // size; another size fails the decode before anything is allocated.
    class ExpectedSize {
    public:
        explicit ExpectedSize(umbrix::Size size);
        ~ExpectedSize();
        ExpectedSize(const ExpectedSize&) = delete;
        ExpectedSize& operator=(const ExpectedSize&) = delete;

    private:
        std::optional<umbrix::Size> previous_;
    };
    // For the owner's decoder: the mask under `key` (null when absent or nil),
    // which must have the pixel size `imageSize`; any other size fails the decode.
    static std::shared_ptr<QBMask> decodeMaskForImageSize(umbrix::archive::Decoder& coder, std::string_view key,
                                                         umbrix::Size imageSize);

    // ---- Thumbnail -------------------------------------------------------------
    // The mask cut to the crop, scaled to fit `target`, turned by the crop's
    // straightening angle and then by `degrees` (imageRotated), as an 8-bit
    // surface holding gray in R, G and B (X 255). A mask in first-layer mode
    // with no open change gives a gray (107) placeholder with a black
    // one-pixel frame. Null for an empty crop or target.
    std::shared_ptr<umbrix::Bitmap8> snapshotScaledToSize(umbrix::Size target, double degrees,
                                                          const std::shared_ptr<QBCropDescription>& crop) const;

    // ---- Brush strokes ----------------------------------------------------------
    // A stroke is beginGrouping, any number of updateAtRelativePoint and
    // endGrouping (one undo step). Points are relative to the mask: x from the
    // left edge, y from the BOTTOM edge, 0..1.
    //
    // One input point: the radius is brushRadius / min(w, h) / brushScale
    // (times pressure when penAdjustRadius), the opacity `opacity` (times
    // pressure when penAdjustOpacity). Returns at once; the dabs are placed
    // in order on the image-processing queue. A scale that is not positive
    // and finite, or a radius that comes out zero, places nothing.
    void updateAtRelativePoint(umbrix::Point p, double brushScale, double pressure);
    // The dab work of one input point with a relative radius (of min(w, h))
    // and an opacity 0..1: the first point of a stroke places one dab; later
    // points place dabs spaced by about 0.3 of the outer radius back towards
    // the previous one (nothing when the drag is shorter than the spacing),
    // then post QBMaskDidChangeNotification with the stroke's dirty rectangle
    // as "rect". Paint screens the dab over the stroke and the stroke over the
    // mask, never above the opacity; erase reduces the mask by the stroke;
    // smart mode weighs the dab by how close each pixel's hue of
    // originalImage is to the hue under the centre (plain paint when there is
    // no original image of the mask's size). Waits for the queue.
    void updateAtRelativePointWithRadius(umbrix::Point p, double relativeBrushRadius, double opacity);
    // How many dabs the last point placed.
    std::size_t lastUpdateDabCount() const { return lastUpdateDabs_.load(); }

    // ---- Linear gradient ----------------------------------------------------------
    // Draws (or redraws) the pending gradient: 0 at `length` x h pixels on one
    // side of the line through `centre` (relative, y from the bottom) to
    // `opacity` at the same distance on the other side, across the direction
    // turned by `tilt` radians (tilt 0: rising upwards), screened over the
    // mask. Length 0 gives a hard edge on the line. While it is pending,
    // data() shows it and nonGradientData() does not. Non-finite arguments
    // change nothing.
    void generateGradientAtRelativePoint(umbrix::Point centre, double tilt, double length, double opacity);
    // Commits the pending gradient as one undo step (no notification);
    // nothing when none is pending.
    void applyGradient();
    // Drops the pending gradient without an undo step; from first-layer mode
    // the full mask comes back.
    void discardGradient();

    // ---- Stroke and gradient support -------------------------------------------
    // For the brush, gradient and smart-brush code, on the image-processing
    // queue only, between beginGrouping and endGrouping (or the gradient's
    // apply/discard).
    // Both make the committed buffer of a mask held as one value first.
    // The three count as a change of any byte in the journal.
    std::uint8_t* committedBytes() {
        noteChange(std::nullopt);
        return committedBuffer();
    }
    // The blend buffer; before the first change, the committed buffer (which
    // it equals outside a change), so writing both outside a change stays
    // right without allocating.
    std::uint8_t* blendBytes() {
        noteChange(std::nullopt);
        return blendBuffer();
    }
    // Marks the session buffer as written, so committing clears it. Makes the
    // buffer when there is none yet (throws std::bad_alloc when it cannot).
    std::uint8_t* sessionBytes() {
        noteChange(std::nullopt);
        return sessionBuffer();
    }
    void setGradientMode(bool on) {
        noteChange(std::nullopt);
        gradientMode_.store(on);
    }
    // Closes the open change without committing (a dropped gradient).
    void abandonGrouping() { isGrouping_.store(false); }
    umbrix::Point lastPoint() const { return lastPoint_; }
    void setLastPoint(umbrix::Point p) { lastPoint_ = p; }
    DirtyRect dirtyRect() const { return dirty_; }
    void setDirtyRect(DirtyRect r) { dirty_ = r; }
    // Grows the dirty rectangle to include r.
    void includeInDirtyRect(DirtyRect r);
    // Posts QBMaskDidChangeNotification on the main queue, with "rect" when given.
    void postDidChange(std::optional<umbrix::Rect> rect = std::nullopt) const;
    // Registers `inverse(mask)` with the current document's undo manager on
    // the main thread (posted there when called on another thread).
    void registerUndoAction(std::function<void(QBMask&)> inverse) const;

private:
    struct Dab;
    // Places one dab centred at pixel (x, y), y counted from the bottom.
    void placeDab(double x, double y, const Dab& dab);

    // beginGrouping; `seedBlend` false when the caller rewrites every blend
    // byte, `withSession` when the change writes the session buffer. Throws
    // std::bad_alloc when the work buffers cannot be made.
    void openChange(bool seedBlend, bool withSession);
    // Makes the committed buffer of a mask held as one value, the blend
    // buffer (a copy of the committed mask when `seedBlend`) and, when asked,
    // the zero session buffer, where they are not there yet.
    // False when one cannot be allocated. On the image-processing queue.
    bool makeWorkBuffers(bool seedBlend, bool withSession) noexcept;
    // A mask of `size` whose committed buffer is not initialised; null as
    // create, and when the buffer cannot be allocated.
    static std::shared_ptr<QBMask> createUninitialised(umbrix::Size size);
    // A mask of `size` held as `value`, without a buffer; null as create.
    static std::shared_ptr<QBMask> createUniform(umbrix::Size size, std::uint8_t value);
    // The committed buffer, made and filled with the mask's value when the
    // mask is held as one value (throws std::bad_alloc when it cannot be).
    // Any thread.
    std::uint8_t* committedBuffer() const;
    bool holdsBytes() const { return blend_.load(std::memory_order_acquire) != nullptr; }
    // blendBytes and sessionBytes without the journal entry (for changes that
    // count their own rectangle).
    std::uint8_t* blendBuffer() {
        committedBuffer();
        return blend_.load(std::memory_order_acquire);
    }
    std::uint8_t* sessionBuffer();
    // Counts a change of the bytes data() answers: inside `rect`, or anywhere.
    // The same rectangle is where the blend buffer may now differ from the
    // committed one, or the session buffer hold non-zero bytes.
    void noteChange(std::optional<DirtyRect> rect) const;
    void fillBuffers255();
    // The committed bytes of the dirty rectangle, rows packed (empty for an
    // empty rectangle): getUndoData's bytes in a buffer of their own.
    umbrix::ImageBuffer undoRecord() const;
    // setUndoData with the record's bytes where they lie.
    void writeRecord(const std::uint8_t* record, std::size_t size, DirtyRect rect);
    // Opening a change: the blend buffer made equal to the committed one
    // where they may differ.
    void seedBlendFromCommitted();
    // Closing one: the blend buffer copied into the committed one, and the
    // session buffer cleared, where they may differ; the rest already agrees.
    void commitBlend();
    // The rectangle outside which the blend buffer equals the committed one
    // and the session buffer is zero (taken and emptied, under the journal's lock).
    DirtyRect takeUnsettledRect();

    // Empty while the mask is held as one value (then blend_ is null too).
    mutable umbrix::ImageBuffer data_;
    umbrix::ImageBuffer sessionData_;  // empty until the first stroke or gradient
    umbrix::ImageBuffer blendData_;    // empty until the first change
    // What readers use: the blend buffer, or the committed one while there is
    // no blend buffer; the session buffer or null. Published once each.
    mutable std::atomic<std::uint8_t*> blend_{nullptr};
    // The value of every byte while there is no buffer.
    std::atomic<std::uint8_t> uniformValue_{0};
    // Serialises making the committed buffer with changing the value.
    mutable std::mutex bytesMutex_;
    std::atomic<std::uint8_t*> session_{nullptr};
    umbrix::Size size_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::size_t count_ = 0;  // width x height
    umbrix::Point lastPoint_;
    std::atomic<bool> isGrouping_{false};
    std::atomic<bool> gradientMode_{false};
    std::atomic<bool> prepareUndo_{true};
    std::atomic<bool> sessionWritten_{false};
    std::atomic<std::size_t> lastUpdateDabs_{0};
    DirtyRect dirty_;
    std::atomic<bool> penAdjustOpacity_{false};
    std::atomic<bool> penAdjustRadius_{false};
    std::atomic<bool> firstLayerMode_{false};
    std::atomic<bool> eraseMode_{false};
    std::atomic<bool> smartMode_{false};
    std::atomic<double> brushRadius_{125.0};
    std::atomic<double> opacity_{1.0};
    std::atomic<double> softness_{0.5};
    mutable std::mutex originalImageMutex_;
    // The journal: changes after `journalKnownSince_` up to `journalSerial_`
    // each left their rectangle in the ring (serial, rectangle), newest last.
    static constexpr std::size_t kJournalSize = 64;
    mutable std::mutex journalMutex_;
    mutable std::uint64_t journalSerial_ = 0;
    mutable std::uint64_t journalKnownSince_ = 0;
    mutable std::array<DirtyRect, kJournalSize> journal_{};
    // Where the work buffers may disagree with the committed mask (blend
    // differing, session non-zero) since they last agreed: a stroke's dabs,
    // an undo record, or the whole mask after any whole-buffer write. Lets
    // opening and committing a change copy only that part of the mask.
    mutable DirtyRect unsettled_;
    std::shared_ptr<QBImage> originalImage_;
};
