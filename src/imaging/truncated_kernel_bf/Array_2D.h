#pragma once
// A plain two-dimensional array stored row by row (index x + y * width).
// The truncated-kernel bilateral filter names its image types through it.
#include <cstddef>
#include <vector>

template <typename T>
class Array_2D {
public:
    using value_type = T;

    Array_2D() = default;
    Array_2D(std::size_t width, std::size_t height, const T& fill = T())
        : width_(width), height_(height), data_(width * height, fill) {}

    std::size_t x_size() const { return width_; }
    std::size_t y_size() const { return height_; }
    std::size_t size() const { return data_.size(); }

    T& operator()(std::size_t x, std::size_t y) { return data_[x + y * width_]; }
    const T& operator()(std::size_t x, std::size_t y) const { return data_[x + y * width_]; }

    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }

private:
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::vector<T> data_;
};
