#pragma once
// Three-dimensional grid of cells stored contiguously, cell (x, y, z) at
// index (x * ny + y) * nz + z. A new grid is all zeros. Allocation failure
// leaves an empty grid (valid() is false) instead of throwing, so the filter
// can fall back to a copy.
#include <cstdlib>
#include <type_traits>
#include <utility>

template <typename T>
class Array_3D {
    static_assert(std::is_trivially_copyable_v<T>, "grid cells are zero-filled raw memory");

public:
    Array_3D() = default;
    Array_3D(int nx, int ny, int nz) : nx_(nx), ny_(ny), nz_(nz)
    {
        const std::size_t n = std::size_t(nx) * std::size_t(ny) * std::size_t(nz);
        cells_ = n ? static_cast<T*>(std::calloc(n, sizeof(T))) : nullptr;
        if (!cells_)
            nx_ = ny_ = nz_ = 0;
    }
    ~Array_3D() { std::free(cells_); }
    Array_3D(const Array_3D&) = delete;
    Array_3D& operator=(const Array_3D&) = delete;

    bool valid() const { return cells_ != nullptr; }
    int x_size() const { return nx_; }
    int y_size() const { return ny_; }
    int z_size() const { return nz_; }
    std::size_t size() const { return std::size_t(nx_) * std::size_t(ny_) * std::size_t(nz_); }

    std::size_t index(std::size_t x, std::size_t y, std::size_t z) const
    {
        return (x * std::size_t(ny_) + y) * std::size_t(nz_) + z;
    }
    T& operator()(std::size_t x, std::size_t y, std::size_t z) { return cells_[index(x, y, z)]; }
    const T& operator()(std::size_t x, std::size_t y, std::size_t z) const { return cells_[index(x, y, z)]; }
    T* data() { return cells_; }
    const T* data() const { return cells_; }

    // Exchanges sizes and stores with another grid.
    void swap(Array_3D& o) noexcept
    {
        std::swap(nx_, o.nx_);
        std::swap(ny_, o.ny_);
        std::swap(nz_, o.nz_);
        std::swap(cells_, o.cells_);
    }

private:
    int nx_ = 0, ny_ = 0, nz_ = 0;
    T* cells_ = nullptr;
};
