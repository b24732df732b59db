#pragma once
// A colour-space handle: the ICC bytes of a profile plus a Little CMS profile
// opened from them on first use. Every image holds its own handles, rebuilt
// from the bytes when the image is copied.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <lcms2.h>

namespace umbrix {

class IccProfile {
public:
    // A handle over a copy of `bytes`; null when the bytes are empty.
    static std::shared_ptr<IccProfile> fromBytes(std::vector<std::uint8_t> bytes);
    static std::shared_ptr<IccProfile> fromBytes(const void* bytes, std::size_t length);
    // A new handle of the working space (sRGB).
    static std::shared_ptr<IccProfile> workingSpace();

    explicit IccProfile(std::vector<std::uint8_t> bytes);
    ~IccProfile();
    IccProfile(const IccProfile&) = delete;
    IccProfile& operator=(const IccProfile&) = delete;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool hasData() const { return !bytes_.empty(); }
    // The profile opened by Little CMS; null when the bytes are not a valid
    // profile. Opened once, thread-safe; owned by this handle.
    cmsHPROFILE handle() const;
    // A fresh handle over the same bytes.
    std::shared_ptr<IccProfile> clone() const;
    // The profile's description text, empty when it has none.
    std::string description() const;

private:
    std::vector<std::uint8_t> bytes_;
    mutable std::once_flag opened_;
    mutable cmsHPROFILE profile_ = nullptr;
};

// The ICC bytes of the working profile "sRGB", built in memory with Little
// CMS on first use; never empty.
const std::vector<std::uint8_t>& workingProfileBytes();

}  // namespace umbrix
