#pragma once
// Typed views over the raw pixel buffers the pixel kernels work on.
//
// Buffer layouts
// --------------
// Every float buffer is a packed array of rows, top row first, with no
// padding between rows:
//
//   view                      one pixel                       elements per row
//   PlaneF / ConstPlaneF      one float                       width
//   ImageARGBF / ConstImageARGBF
//                             four floats in the order A,R,G,B 4 x width
//
// 8-bit buffers may carry a row stride (in bytes):
//
//   ImageARGB8 / ConstImageARGB8   four bytes A,R,G,B, rowBytes >= 4 x width
//   ByteChannel / ConstByteChannel one byte of an interleaved byte image,
//                                  addressed as base + y*rowStride + x*pixelStride
//
// Float values are nominally 0..1; a kernel clamps only when it says so. The
// alpha lane of an ARGB float buffer is held at 1.0 and carries no meaning;
// each kernel states what it writes there.
//
// Const and mutable views
// -----------------------
// Every view exists as a mutable form (PlaneF) and a read-only form
// (ConstPlaneF). A mutable view converts implicitly to its read-only form, never
// the other way round, and views are only built from raw pointers explicitly.
// Kernels take the destination as a mutable view and the source as a read-only
// view, so passing a read-only source where the destination goes does not
// compile.
//
// Argument order of the kernels
// -----------------------------
// Destination first, then source, then the kernel's parameters. The width and
// height travel inside the views; a kernel that needs destination and source
// of equal size checks it. The few kernels that take the source first say so
// in their declaration: fast_blur / fast_blur_argb, the edge masks, and the
// bilateral grid, detail pyramid and guided filters.
//
// A radius is an integer number of pixels; a Gaussian width sigma is a float.
// Kernels are synchronous, keep no state between calls and may run on any
// thread; the caller serialises access to its own buffers.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace umbrix::kernels {

// A packed buffer of `Lanes` elements of type T per pixel (T may be const).
template <typename T, int Lanes>
class PackedView {
public:
    using element_type = T;
    using value_type = std::remove_const_t<T>;
    static constexpr int kLanes = Lanes;

    constexpr PackedView() noexcept = default;
    constexpr explicit PackedView(T* data, int32_t width, int32_t height) noexcept
        : data_(data), width_(width), height_(height) {}

    // Mutable -> read-only (the only implicit conversion).
    template <typename U>
        requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>)
    constexpr PackedView(const PackedView<U, Lanes>& other) noexcept
        : data_(other.data()), width_(other.width()), height_(other.height()) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr int32_t width() const noexcept { return width_; }
    constexpr int32_t height() const noexcept { return height_; }
    constexpr bool empty() const noexcept { return data_ == nullptr || width_ <= 0 || height_ <= 0; }

    // Elements (floats) per row and in the whole buffer.
    constexpr std::size_t rowLength() const noexcept { return std::size_t(width_) * Lanes; }
    constexpr std::size_t rowBytes() const noexcept { return rowLength() * sizeof(T); }
    constexpr std::size_t pixelCount() const noexcept { return std::size_t(width_) * std::size_t(height_); }
    constexpr std::size_t elementCount() const noexcept { return pixelCount() * Lanes; }
    constexpr std::size_t byteCount() const noexcept { return elementCount() * sizeof(T); }

    // First element of row y / of pixel (x, y). No bounds checks.
    constexpr T* row(int32_t y) const noexcept { return data_ + std::size_t(y) * rowLength(); }
    constexpr T* pixel(int32_t x, int32_t y) const noexcept { return row(y) + std::size_t(x) * Lanes; }

    // Rows y0 .. y0 + count - 1 as a view of their own (still packed).
    constexpr PackedView rows(int32_t y0, int32_t count) const noexcept {
        return PackedView(row(y0), width_, count);
    }

    constexpr bool sameSize(const PackedView<const value_type, Lanes>& other) const noexcept {
        return width_ == other.width() && height_ == other.height();
    }

private:
    T* data_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

using PlaneF = PackedView<float, 1>;
using ConstPlaneF = PackedView<const float, 1>;
using ImageARGBF = PackedView<float, 4>;
using ConstImageARGBF = PackedView<const float, 4>;
// A packed 8-bit plane (one byte per pixel, row length = width).
using Plane8 = PackedView<std::uint8_t, 1>;
using ConstPlane8 = PackedView<const std::uint8_t, 1>;

// An A,R,G,B float image seen as a plane of 4 x width floats per row (the way
// the planar conversions treat interleaved buffers).
template <typename T>
constexpr PackedView<T, 1> asPlanar(const PackedView<T, 4>& image) noexcept {
    return PackedView<T, 1>(image.data(), image.width() * 4, image.height());
}

// Lane indices of an ARGB pixel (float or 8-bit).
enum ARGBLane : int { kLaneA = 0, kLaneR = 1, kLaneG = 2, kLaneB = 3 };

// True when both views start at the same address (a kernel called in place).
template <typename A, typename B, int L>
constexpr bool sameBuffer(const PackedView<A, L>& a, const PackedView<B, L>& b) noexcept {
    return static_cast<const void*>(a.data()) == static_cast<const void*>(b.data());
}

// True when the byte ranges of the two views intersect.
template <typename A, typename B, int L>
inline bool overlaps(const PackedView<A, L>& a, const PackedView<B, L>& b) noexcept {
    auto a0 = reinterpret_cast<std::uintptr_t>(a.data());
    auto b0 = reinterpret_cast<std::uintptr_t>(b.data());
    return a0 < b0 + b.byteCount() && b0 < a0 + a.byteCount();
}

// One 8-bit channel of an interleaved byte image: the byte of pixel (x, y) is
// at base + y * rowStride + x * pixelStride (both in bytes).
template <typename T>
class StridedByteView {
public:
    static_assert(std::is_same_v<std::remove_const_t<T>, std::uint8_t>);

    constexpr StridedByteView() noexcept = default;
    constexpr explicit StridedByteView(T* base, int32_t width, int32_t height, std::ptrdiff_t rowStride,
                                       std::ptrdiff_t pixelStride) noexcept
        : base_(base), width_(width), height_(height), rowStride_(rowStride), pixelStride_(pixelStride) {}

    template <typename U>
        requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>)
    constexpr StridedByteView(const StridedByteView<U>& other) noexcept
        : base_(other.base()), width_(other.width()), height_(other.height()),
          rowStride_(other.rowStride()), pixelStride_(other.pixelStride()) {}

    constexpr T* base() const noexcept { return base_; }
    constexpr int32_t width() const noexcept { return width_; }
    constexpr int32_t height() const noexcept { return height_; }
    constexpr std::ptrdiff_t rowStride() const noexcept { return rowStride_; }
    constexpr std::ptrdiff_t pixelStride() const noexcept { return pixelStride_; }
    constexpr bool empty() const noexcept { return base_ == nullptr || width_ <= 0 || height_ <= 0; }

    constexpr T* row(int32_t y) const noexcept { return base_ + std::ptrdiff_t(y) * rowStride_; }
    constexpr T& at(int32_t x, int32_t y) const noexcept { return row(y)[std::ptrdiff_t(x) * pixelStride_]; }

private:
    T* base_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::ptrdiff_t rowStride_ = 0;
    std::ptrdiff_t pixelStride_ = 1;
};

using ByteChannel = StridedByteView<std::uint8_t>;
using ConstByteChannel = StridedByteView<const std::uint8_t>;

// Interleaved 8-bit A,R,G,B with a row stride in bytes (4 x width when packed).
template <typename T>
class ARGB8View {
public:
    static_assert(std::is_same_v<std::remove_const_t<T>, std::uint8_t>);

    constexpr ARGB8View() noexcept = default;
    constexpr explicit ARGB8View(T* data, int32_t width, int32_t height) noexcept
        : data_(data), width_(width), height_(height), rowBytes_(std::ptrdiff_t(width) * 4) {}
    constexpr explicit ARGB8View(T* data, int32_t width, int32_t height, std::ptrdiff_t rowBytes) noexcept
        : data_(data), width_(width), height_(height), rowBytes_(rowBytes) {}

    template <typename U>
        requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>)
    constexpr ARGB8View(const ARGB8View<U>& other) noexcept
        : data_(other.data()), width_(other.width()), height_(other.height()), rowBytes_(other.rowBytes()) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr int32_t width() const noexcept { return width_; }
    constexpr int32_t height() const noexcept { return height_; }
    constexpr std::ptrdiff_t rowBytes() const noexcept { return rowBytes_; }
    constexpr bool empty() const noexcept { return data_ == nullptr || width_ <= 0 || height_ <= 0; }
    constexpr bool packed() const noexcept { return rowBytes_ == std::ptrdiff_t(width_) * 4; }

    constexpr T* row(int32_t y) const noexcept { return data_ + std::ptrdiff_t(y) * rowBytes_; }
    constexpr T* pixel(int32_t x, int32_t y) const noexcept { return row(y) + std::ptrdiff_t(x) * 4; }

    // One lane (kLaneA..kLaneB) as a strided channel.
    constexpr StridedByteView<T> channel(int lane) const noexcept {
        return StridedByteView<T>(data_ + lane, width_, height_, rowBytes_, 4);
    }

private:
    T* data_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::ptrdiff_t rowBytes_ = 0;
};

using ImageARGB8 = ARGB8View<std::uint8_t>;
using ConstImageARGB8 = ARGB8View<const std::uint8_t>;

// A packed 8-bit A,R,G,B image seen as a plane of 4 x width bytes per row.
// Precondition: image.packed().
template <typename T>
constexpr PackedView<T, 1> asPlanar(const ARGB8View<T>& image) noexcept {
    return PackedView<T, 1>(image.data(), image.width() * 4, image.height());
}

}  // namespace umbrix::kernels
