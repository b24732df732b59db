#pragma once
// A tone curve sampled into numElements + 1 single-precision floats in 0..1
// (indices 0..numElements). The table owns its buffer.
#include <cstdint>
#include <memory>

class QBToneCurveTable {
public:
    // Takes ownership of `buffer`, which holds count + 1 floats.
    QBToneCurveTable(std::unique_ptr<float[]> buffer, int64_t count);

    QBToneCurveTable(const QBToneCurveTable&) = delete;
    QBToneCurveTable& operator=(const QBToneCurveTable&) = delete;

    const float* elements() const { return elements_.get(); }
    int64_t numElements() const { return numElements_; }

private:
    std::unique_ptr<float[]> elements_;
    int64_t numElements_;
};
