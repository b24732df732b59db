#pragma once
// The test host's document: planar samples (8-bit, 16-bit in 0..32768 or
// 32-bit float), an optional selection mask, an optional ICC profile, a
// title, a resolution and an image mode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/filterhost/qb_filter_host.h"

namespace umbrix::filterhost {

class HostDocument {
public:
    HostDocument() = default;
    // A document of `planes` planes, all samples 0; mode RGB (3, or 11 at 16
    // bits) unless changed.
    HostDocument(int width, int height, int depth, int planes);

    // Loads an image file: 8-bit files stay 8-bit, others become 16-bit in
    // 0..32768 (round(v * 32768 / 65535)); 3 or 4 planes (grey is spread to
    // RGB). False with a message on failure.
    bool load(const std::string& path, std::string* error);
    // Writes the planes as 8 or 16-bit samples (16-bit scaled back to
    // 0..65535); PNG or TIFF by extension.
    bool save(const std::string& path, std::string* error) const;

    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    int bytesPerSample() const { return depth_ / 8; }
    int planes() const { return int(planes_.size()); }
    std::int16_t mode() const { return mode_; }
    void setMode(std::int16_t mode) { mode_ = mode; }

    std::uint8_t* plane(int k) { return planes_[std::size_t(k)].data(); }
    const std::uint8_t* plane(int k) const { return planes_[std::size_t(k)].data(); }
    std::size_t planeRowBytes() const { return std::size_t(width_) * std::size_t(bytesPerSample()); }

    // Sample access as an integer (8 and 16-bit) for tests.
    std::uint32_t sample(int k, int x, int y) const;
    void setSample(int k, int x, int y, std::uint32_t v);

    const std::optional<std::vector<std::uint8_t>>& mask() const { return mask_; }
    void setMask(std::vector<std::uint8_t> mask) { mask_ = std::move(mask); }
    void clearMask() { mask_.reset(); }

    const std::vector<std::uint8_t>& iccProfile() const { return icc_; }
    void setIccProfile(std::vector<std::uint8_t> icc) { icc_ = std::move(icc); }

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }

    QBFixed resolution() const { return resolution_; }
    void setResolution(QBFixed r) { resolution_ = r; }

private:
    int width_ = 0;
    int height_ = 0;
    int depth_ = 8;
    std::int16_t mode_ = qbImageModeRGBColor;
    std::vector<std::vector<std::uint8_t>> planes_;
    std::optional<std::vector<std::uint8_t>> mask_;
    std::vector<std::uint8_t> icc_;
    std::string title_;
    QBFixed resolution_ = 72 << 16;
};

}  // namespace umbrix::filterhost
