/*
 * Holds ICC bytes and opens them with Little CMS only when a handle or description is asked for.
 * The working profile is serialised once per process, and each working-space handle starts from a
 * copy of those bytes. Handles share no Little CMS profile, so each one closes just its own.
 */
#include "imaging/IccProfile.h"

#include <cstring>
#include <stdexcept>

namespace umbrix {

namespace {
std::vector<std::uint8_t> buildWorkingProfile() {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    if (!p) throw std::runtime_error("cannot build the sRGB working profile");
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    if (desc) {
        cmsMLUsetASCII(desc, "en", "US", "sRGB");
        cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
        cmsMLUfree(desc);
    }
    cmsUInt32Number size = 0;
    std::vector<std::uint8_t> bytes;
    // The first call, without a buffer, only reports the size; the second fills the buffer. Either
    // failure leaves `bytes` empty, which the size check below turns into an exception.
    if (cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(p, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(p);
    if (bytes.size() < 128) throw std::runtime_error("cannot serialise the sRGB working profile");
    // The header carries the creation time; pin it (2000-01-01 00:00:00) so
    // that the working profile is the same bytes in every run and every export.
    static const std::uint8_t kFixedDate[12] = {0x07, 0xd0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    // Both patches, bytes 24 to 35 and 84 to 99, lie within the 128-byte header whose presence was
    // checked above.
    std::memcpy(bytes.data() + 24, kFixedDate, sizeof kFixedDate);
    // A profile ID, when present, is the digest of the header and would no longer match.
    std::memset(bytes.data() + 84, 0, 16);
    return bytes;
}
}  // namespace

const std::vector<std::uint8_t>& workingProfileBytes() {
    // Initialised once even under concurrent first calls. If the build throws, nothing is stored
    // and the next call tries again.
    static const std::vector<std::uint8_t> bytes = buildWorkingProfile();
    return bytes;
}

std::shared_ptr<IccProfile> IccProfile::fromBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    return std::make_shared<IccProfile>(std::move(bytes));
}

std::shared_ptr<IccProfile> IccProfile::fromBytes(const void* bytes, std::size_t length) {
    if (!bytes || length == 0) return nullptr;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    return fromBytes(std::vector<std::uint8_t>(b, b + length));
}

std::shared_ptr<IccProfile> IccProfile::workingSpace() {
    return std::make_shared<IccProfile>(workingProfileBytes());
}

IccProfile::IccProfile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

IccProfile::~IccProfile() {
    if (profile_) cmsCloseProfile(profile_);
}

cmsHPROFILE IccProfile::handle() const {
    // Concurrent callers wait here until the one open attempt ends. Bytes that fail to open leave
    // `profile_` null for good, since the attempt is not repeated.
    std::call_once(opened_, [this] {
        if (!bytes_.empty())
            profile_ = cmsOpenProfileFromMem(bytes_.data(),
                                             static_cast<cmsUInt32Number>(bytes_.size()));
    });
    return profile_;
}

std::shared_ptr<IccProfile> IccProfile::clone() const {
    return std::make_shared<IccProfile>(bytes_);
}

std::string IccProfile::description() const {
    cmsHPROFILE p = handle();
    if (!p) return {};
    char buf[256] = {0};
    // A description that does not fit is cut to the 256-byte buffer, terminator included.
    cmsUInt32Number n = cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", buf, sizeof buf);
    if (n == 0) return {};
    return std::string(buf);
}

}  // namespace umbrix
