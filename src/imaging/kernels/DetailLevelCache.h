#pragma once
// The four detail-pyramid levels PXFX_DetailEnhancement keeps between calls,
// for one picture size. The cache owns its planes and frees them when it is
// rebuilt, cleared or destroyed (the shared instance at exit). Callers hold
// lock() for as long as they read or rebuild the levels.
#include <array>
#include <cstdint>
#include <mutex>

namespace umbrix::kernels {

class DetailLevelCache {
public:
    static constexpr int kLevels = 4;

    DetailLevelCache() = default;
    ~DetailLevelCache();
    DetailLevelCache(const DetailLevelCache&) = delete;
    DetailLevelCache& operator=(const DetailLevelCache&) = delete;

    // The process-wide cache of PXFX_DetailEnhancement.
    static DetailLevelCache& shared();

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    // True when all levels exist for a width x height picture.
    bool holds(int32_t width, int32_t height) const;
    // Frees the levels and marks the cache for a width x height picture with
    // every level missing; levels() then has room for the builder to fill.
    void reset(int32_t width, int32_t height);
    void clear();
    float** levels() { return levels_.data(); }
    const float* level(int i) const { return levels_[std::size_t(i)]; }

private:
    std::mutex mutex_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::array<float*, kLevels> levels_{};
};

}  // namespace umbrix::kernels
