/*
 * Checks that an ICC profile is refused when its tag table or tag data reaches outside the
 * profile. Hand-built profiles go straight to iccProfileIsSound, then into real TIFF files written
 * by OpenImageIO. There a damaged profile has to make QBImage::imageWithData return null, and a
 * sound one has to pass tiffEmbeddedProfilesAreSound.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "imaging/QBImage.h"
#include "imaging/TiffProfileCheck.h"

namespace {

// A profile of `size` bytes whose tag table holds one tag at `offset`/`length`.
std::vector<uint8_t> profileWithTag(uint32_t size, uint32_t offset, uint32_t length) {
    std::vector<uint8_t> p(size, 0);
    // Writes v big-endian, as ICC profiles store numbers, with no bounds check. The last field
    // ends at byte 144, so `size` must be at least that.
    auto put = [&p](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    put(0, size);
    put(128, 1);
    put(132, 0x64657363);  // 'desc'
    put(136, offset);
    put(140, length);
    return p;
}

std::vector<uint8_t> tiffWithProfile(const std::vector<uint8_t>& profile) {
    const auto path = std::filesystem::temp_directory_path() / "umbrix-profile-check.tif";
    OIIO::ImageSpec spec(4, 3, 3, OIIO::TypeDesc::UINT8);
    spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(profile.size())), profile.data());
    std::vector<uint8_t> pixels(4 * 3 * 3, 128);
    auto out = OIIO::ImageOutput::create(path.string());
    EXPECT_TRUE(out && out->open(path.string(), spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    // The file is closed before its size is taken, since bytes still buffered would be missing
    // from the result.
    out->close();
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    std::filesystem::remove(path);
    return bytes;
}

}  // namespace

TEST(TiffProfileCheck, ProfileTagTable) {
    // Tag data may end exactly where the profile does: 144 + 56 = 200 passes and one byte more
    // fails. In the last case 150 + 0xffffffff wraps to 149 in 32 bits, so a 32-bit sum would seem
    // to fit.
    struct Case {
        uint32_t size, offset, length;
        bool sound;
    } cases[] = {{200, 144, 56, true}, {200, 144, 57, false}, {200, 0x7fffffff, 4, false}, {200, 150, 0xffffffff, false}};
    for (const auto& c : cases) {
        auto p = profileWithTag(c.size, c.offset, c.length);
        EXPECT_EQ(umbrix::iccProfileIsSound(p.data(), p.size()), c.sound) << c.offset << "+" << c.length;
    }
    std::vector<uint8_t> tiny(100, 0);
    EXPECT_FALSE(umbrix::iccProfileIsSound(tiny.data(), tiny.size()));
    auto manyTags = profileWithTag(200, 144, 4);
    manyTags[128] = 0x10;  // 2^28 tags in a 200-byte profile
    EXPECT_FALSE(umbrix::iccProfileIsSound(manyTags.data(), manyTags.size()));
}

TEST(TiffProfileCheck, DamagedEmbeddedProfileIsRefusedBeforeDecoding) {
    const auto damaged = tiffWithProfile(profileWithTag(200, 0x40000000, 64));
    EXPECT_EQ(QBImage::imageWithData(damaged), nullptr);

    const auto sound = tiffWithProfile(profileWithTag(200, 144, 56));
    const umbrix::TiffByteReader read = [&sound](uint64_t offset, size_t size, uint8_t* out) {
        // Comparing with the bytes that remain avoids offset + size, which could wrap for a huge
        // offset.
        if (offset > sound.size() || size > sound.size() - offset) return false;
        std::memcpy(out, sound.data() + offset, size);
        return true;
    };
    EXPECT_TRUE(umbrix::tiffEmbeddedProfilesAreSound(read));
}
