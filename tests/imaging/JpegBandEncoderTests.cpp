// JPEG files compressed in bands on all cores: they decode to exactly the
// samples of the encoder's own single-pass file at the same settings, keep
// its metadata, fall back to the encoder for what bands cannot follow, and a
// failed write keeps the old file.
#include <gtest/gtest.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "imaging/ImageFileOutput.h"
#include "imaging/JpegBandEncoder.h"
#include "imaging/fixtures/ImageFixtures.h"
#include "platform/files/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// Every test works in a new directory of its own, which is why the tests can count directory
// entries to find leftover temporaries.
class JpegBandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/jpegband-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The failing step is set through a free function and not on an object, so it would
        // outlive the test. It is cleared here because this also runs when an ASSERT ends a test
        // early.
        umbrix::setAtomicFileFailingStep(umbrix::AtomicFileStep::kNone);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Gradients with noise in every channel: smooth and busy areas, and no two
// bands alike.
std::vector<std::uint8_t> picture(int width, int height, int channels) {
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    // A fixed seed gives the same picture on every call and every run.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // A linear congruential step; the unsigned product wraps modulo 2^32, which is
                // well defined. Only the top four bits are used below.
                noise = noise * 1664525u + 1013904223u;
                // The first channel rises from left to right, the second from top to bottom, the
                // others along the diagonal. At width 1001 the last column gives 1000 * 255 / 1001
                // = 254.
                const int base = c == 0 ? x * 255 / width : c == 1 ? y * 255 / height : (x + y) * 255 / (width + height);
                // The noise adds -8 to 7. Without the clamp a base of 3 with -8 would be -5 and
                // wrap to 251 as a byte, instead of 0.
                px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)] =
                    std::uint8_t(std::clamp(base + int(noise >> 28) - 8, 0, 255));
            }
    return px;
}

using fixtures::readBytes;

// Gives the samples as 8-bit values, or an empty vector if the file can't be opened or read.
// Callers compare the size first, so a failure can't pass as a picture.
std::vector<std::uint8_t> decode(const fs::path& p, int channels) {
    auto in = OIIO::ImageInput::open(p.string());
    if (!in) return {};
    const OIIO::ImageSpec& spec = in->spec();
    std::vector<std::uint8_t> px(std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(channels));
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, px.data())) return {};
    return px;
}

// Markers in a JPEG file: restart markers in the scan, and whether the head
// has a restart interval (DRI) or a progressive frame (SOF2).
struct Markers {
    int restarts = 0;
    bool interval = false, progressive = false;
};
// Looks at each pair of bytes without parsing segments. Inside the scan a data byte 0xFF is
// followed by a stuffed 0x00, so 0xFF with 0xD0 to 0xD7 there is a real restart marker.
Markers markersOf(const std::string& b) {
    Markers m;
    // Written as i + 1 < size so that an empty string ends the loop at once; size() - 1 would wrap
    // to a huge number.
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        // The cast matters where char is signed: the byte would be -1 and never equal 0xFF.
        if (std::uint8_t(b[i]) != 0xFF) continue;
        const std::uint8_t next = std::uint8_t(b[i + 1]);
        if (next >= 0xD0 && next <= 0xD7) ++m.restarts;
        if (next == 0xDD) m.interval = true;
        if (next == 0xC2) m.progressive = true;
    }
    return m;
}

OIIO::ImageSpec jpegSpec(int width, int height, int channels, int quality) {
    OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::UINT8);
    spec.attribute("compression", "jpeg:" + std::to_string(quality));
    return spec;
}

// What OpenImageIO's own encoder makes of the same picture, in one pass.
bool writeReference(const fs::path& path, const OIIO::ImageSpec& spec, const std::vector<std::uint8_t>& px) {
    // The chain stops at the first failure. close() is part of it because the encoder finishes the
    // file there, so a reference counts only once it is complete.
    auto out = OIIO::ImageOutput::create("jpeg");
    return out && out->open(path.string(), spec) && out->write_image(OIIO::TypeDesc::UINT8, px.data()) &&
           out->close();
}

// Writes each picture twice with one spec, through writeImageFile and through the plain encoder,
// then compares markers, decoded samples and metadata.
TEST_F(JpegBandTest, BandedFilesDecodeToTheEncodersOwnSamplesWithItsMetadata) {
    struct Row {
        int width, height, channels, quality;
        const char* subsampling;  // "" for the encoder's default
        int bands;                // at 256 rows (16 rows of 16-row MCUs) a band, 128 for 8-row MCUs
    };
    // The band counts round up. 777 rows in bands of 256 make three full bands and one of 9 rows,
    // so 4; 1300 rows in bands of 128 make 10 full ones and one of 20 rows, so 11. 4:2:2 halves
    // chroma only across, so its MCUs are 8 rows tall and 530 rows need 5 bands.
    const Row rows[] = {
        {1001, 777, 3, 85, "", 4},        // odd sizes: partial MCUs at the right and the bottom
        {640, 600, 1, 50, "", 5},         // grey: 8-row MCUs
        {97, 1300, 3, 100, "4:4:4", 11},  // narrow and tall, no chroma subsampling
        {1200, 530, 3, 85, "4:2:2", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + "x" + std::to_string(row.channels));
        const std::vector<std::uint8_t> px = picture(row.width, row.height, row.channels);
        OIIO::ImageSpec spec = jpegSpec(row.width, row.height, row.channels, row.quality);
        if (*row.subsampling) spec.attribute("jpeg:subsampling", row.subsampling);
        spec.attribute("Make", "Bandmaker");
        spec.attribute("ExposureTime", 1.0f / 250.0f);
        // Not a real profile, just 600 equal bytes: the test asks only that they come back
        // unchanged.
        const std::vector<std::uint8_t> icc(600, 7);
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, int(icc.size())), icc.data());

        // Each row overwrites the same two names; the entry count after the loop relies on it.
        const fs::path ours = dir_ / "ours.jpg", theirs = dir_ / "theirs.jpg";
        std::string error;
        ASSERT_TRUE(umbrix::writeImageFile(ours.string(), spec, OIIO::TypeDesc::UINT8, px.data(), OIIO::AutoStride,
                                           &error, "jpeg"))
            << error;
        ASSERT_TRUE(writeReference(theirs, spec, px));

        const Markers banded = markersOf(readBytes(ours));
        EXPECT_TRUE(banded.interval);
        // A restart marker stands between two neighbouring bands and none follows the last, so 4
        // bands have 3.
        EXPECT_EQ(banded.restarts, row.bands - 1);
        // Shows that the reference was really made without restart intervals and differs in
        // structure from the banded file.
        EXPECT_FALSE(markersOf(readBytes(theirs)).interval);
        const std::vector<std::uint8_t> a = decode(ours, row.channels), b = decode(theirs, row.channels);
        // Must come before the comparison: two failed decodes would both be empty and compare
        // equal.
        ASSERT_EQ(a.size(), px.size());
        EXPECT_TRUE(a == b) << "the banded file decodes differently";

        auto in = OIIO::ImageInput::open(ours.string());
        ASSERT_TRUE(in);
        EXPECT_EQ(in->spec().get_string_attribute("Make"), "Bandmaker");
        // EXIF stores the exposure time as a fraction, so 1/250 is compared with a tolerance.
        EXPECT_NEAR(in->spec().get_float_attribute("ExposureTime"), 0.004f, 1e-6f);
        const OIIO::ParamValue* profile = in->spec().find_attribute("ICCProfile");
        ASSERT_TRUE(profile);
        EXPECT_EQ(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(profile->data()),
                                            static_cast<const std::uint8_t*>(profile->data()) + profile->datasize()),
                  icc);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "no temporaries";
}

TEST_F(JpegBandTest, WhatBandsCannotFollowIsLeftToTheEncoder) {
    const std::vector<std::uint8_t> px = picture(300, 700, 3);
    // Encodes the top 16 rows of the picture into memory, as a sample strip for prepare(). The
    // spec is taken by value, so the caller's keeps its full height.
    auto stripOf = [&](OIIO::ImageSpec spec) {
        spec.height = spec.full_height = 16;
        std::vector<std::uint8_t> strip;
        OIIO::Filesystem::IOVecOutput memory(strip);
        // The PTR attribute stores a pointer value, so it is given the address of a variable that
        // holds the pointer.
        void* proxy = &memory;
        spec.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
        // Declared after the memory proxy and so destroyed before it; the encoder must not outlive
        // what it writes to.
        auto out = OIIO::ImageOutput::create("jpeg");
        EXPECT_TRUE(out && out->open("strip.jpg", spec) && out->write_image(OIIO::TypeDesc::UINT8, px.data()));
        // The end of the JPEG is written on close, so this must come before the strip is returned.
        if (out) out->close();
        return strip;
    };
    OIIO::ImageSpec plain = jpegSpec(300, 700, 3, 85);
    OIIO::ImageSpec progressive = plain;
    progressive.attribute("jpeg:progressive", 1);
    struct Row {
        const char* what;
        std::vector<std::uint8_t> strip;
        std::size_t width, height;
        int channels;
        bool prepared;
    };
    // The first row is the control; each other row changes one thing that must make prepare()
    // refuse. At 256 rows the picture is a single band of 16-row MCUs, with nothing to split. The
    // 0xFF bytes lack the start marker 0xFF 0xD8, and 40 bytes end inside the headers.
    const Row rows[] = {
        {"plain", stripOf(plain), 300, 700, 3, true},
        {"progressive", stripOf(progressive), 300, 700, 3, false},
        {"another width", stripOf(plain), 301, 700, 3, false},
        {"grey picture, RGB strip", stripOf(plain), 300, 700, 1, false},
        {"four channels", stripOf(plain), 300, 700, 4, false},
        {"one band tall", stripOf(plain), 300, 256, 3, false},
        {"no JPEG", std::vector<std::uint8_t>(200, 0xFF), 300, 700, 3, false},
        {"cut short", [&] { auto s = stripOf(plain); s.resize(40); return s; }(), 300, 700, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new encoder for each row, so nothing from an earlier strip can affect the next result.
        umbrix::JpegBandEncoder bands;
        std::string reason;
        EXPECT_EQ(bands.prepare(row.strip, row.width, row.height, row.channels, &reason), row.prepared) << reason;
        if (!row.prepared) {
            // A refusal must say why.
            EXPECT_FALSE(reason.empty());
        }
    }

    // Through the writer, a progressive file is the encoder's own and decodes.
    const fs::path out = dir_ / "progressive.jpg";
    std::string error;
    ASSERT_TRUE(umbrix::writeImageFile(out.string(), progressive, OIIO::TypeDesc::UINT8, px.data(), OIIO::AutoStride,
                                       &error, "jpeg"))
        << error;
    const Markers m = markersOf(readBytes(out));
    EXPECT_TRUE(m.progressive);
    // No restart interval means the file did not come from the bands.
    EXPECT_FALSE(m.interval);
    // Checks that the file decodes at full size; the samples themselves are not compared.
    EXPECT_EQ(decode(out, 3).size(), px.size());
}

TEST_F(JpegBandTest, AFailedBandedWriteKeepsTheOldFile) {
    const fs::path target = dir_ / "keep.jpg";
    { std::ofstream(target, std::ios::binary) << "the old picture"; }
    // 900 rows make 4 bands at the default subsampling, tall enough for the banded path.
    const std::vector<std::uint8_t> px = picture(800, 900, 3);
    for (umbrix::AtomicFileStep step : {umbrix::AtomicFileStep::kWrite, umbrix::AtomicFileStep::kFlush,
                                        umbrix::AtomicFileStep::kRename}) {
        SCOPED_TRACE(int(step));
        // Replaces the step of the previous round; the last one stays set until TearDown.
        umbrix::setAtomicFileFailingStep(step);
        std::string error;
        EXPECT_FALSE(umbrix::writeImageFile(target.string(), jpegSpec(800, 900, 3, 85), OIIO::TypeDesc::UINT8,
                                            px.data(), OIIO::AutoStride, &error, "jpeg"));
        EXPECT_FALSE(error.empty());
        // One target serves all three rounds, because each failed write must leave it as it was.
        EXPECT_EQ(readBytes(target), "the old picture");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary";
    }
}

}  // namespace
