/*
 * Runs a document through the plug-in with an in-memory host and checks the pixel path in both
 * directions. A test fills a HostDocument, sets exchange->transform to decide which picture comes
 * back, and then calls run(), so the transform has to be in place first. Afterwards it compares
 * the host's advance calls and progress, the picture the exchange received, and the document as
 * written back. Sixteen-bit host samples span 0 to 32768 while pictures span 0 to 65535, which is
 * why many expected values are doubled on the way out and halved on the way in.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "PluginTestSupport.h"
#include "hosts/filter-host/TestProfiles.h"
#include "imaging/IccProfile.h"

using namespace umbrix::plugin;
using namespace umbrix::plugin::testing;
using umbrix::filterhost::FilterHost;
using umbrix::filterhost::HostDocument;
using umbrix::filterhost::HostOptions;

namespace {

// Copies the bytes because a row pointer need not be aligned for 16-bit access. With 4 channels, x
// = 1 and k = 2 give byte offset (4 + 2) * 2 = 12.
std::uint16_t sample16(const HostImage& image, int x, int y, int k) {
    std::uint16_t v;
    std::memcpy(&v, image.row(y) + (std::size_t(x) * image.channels() + k) * 2, 2);
    return v;
}

}  // namespace

using ImageTransfer = PluginTest;

TEST_F(ImageTransfer, TilesRowByRowWithProgressPerTile) {
    HostOptions options;
    // The fields run top, left, bottom, right, with bottom and right exclusive: rows 100 to 149,
    // columns 200 to 499.
    options.filterRect = QBVRect{100, 200, 150, 500};  // 300 x 50 at (100, 200)
    // The 300 columns split into tiles of 256 and 44, while the 50 rows fit in a single row of
    // tiles.
    options.tileHeight = options.tileWidth = 256;
    HostDocument doc(600, 300, 8, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 600; ++x) doc.setSample(k, x, y, std::uint32_t(x * 7 + y * 3 + k) & 255);
    auto host = makeHost(doc, options);
    ASSERT_EQ(host->run(), noErr);

    // Read: 2 tiles x 3 planes, then write-back: the whole rectangle per plane.
    const auto& calls = host->advanceCalls();
    // Fatal, because the loops below index the first nine calls.
    ASSERT_GE(calls.size(), 9u);
    for (int i = 0; i < 6; ++i) {
        const auto& c = calls[std::size_t(i)];
        // Planes vary fastest: i = 4 is tile 1, plane 1, which starts at column 456 and is 44
        // wide.
        const int tile = i / 3;
        EXPECT_EQ(c.in.top, 100);
        EXPECT_EQ(c.in.bottom, 150);
        EXPECT_EQ(c.in.left, tile == 0 ? 200 : 456);
        EXPECT_EQ(c.in.right - c.in.left, tile == 0 ? 256 : 44);
        EXPECT_EQ(c.inLo, i % 3);
        EXPECT_EQ(c.inHi, i % 3);
    }
    for (int k = 0; k < 3; ++k) {
        const auto& c = calls[std::size_t(6 + k)];
        EXPECT_EQ(c.out.left, 200);
        EXPECT_EQ(c.out.right, 500);
        EXPECT_EQ(c.outLo, k);
    }
    // Pairs of done and total. Reading counts tiles, not the three plane requests inside each, and
    // writing counts planes.
    const std::vector<std::pair<int, int>> expected = {{1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}};
    EXPECT_EQ(host->progress(), expected);

    // The picture holds the rectangle from its own row 0, column 0.
    const HostImage& sent = *exchange->received;
    ASSERT_EQ(sent.width(), 300);
    ASSERT_EQ(sent.height(), 50);
    for (int y : {0, 49})
        for (int x : {0, 255, 256, 299})
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(sent.row(y)[x * 3 + k], doc.sample(k, 200 + x, 100 + y)) << x << "," << y;
    EXPECT_EQ(sent.info(), 0u);
}

TEST_F(ImageTransfer, SixteenBitSamplesAreDoubledOnTheWayOut) {
    HostDocument doc(4, 1, 16, 3);
    // Twice 32767 is 65534, but twice 32768 is 65536, which does not fit in 16 bits and is sent as
    // 65535.
    const std::uint32_t values[4] = {0, 16384, 32767, 32768};
    for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 3; ++k) doc.setSample(k, x, 0, values[x]);
    auto host = makeHost(doc);
    ASSERT_EQ(host->run(), noErr);
    const HostImage& sent = *exchange->received;
    EXPECT_EQ(sent.bitsPerComponent(), 16);
    EXPECT_EQ(sent.info(), std::uint32_t(kHostImageByteOrder16Little));
    EXPECT_EQ(sample16(sent, 0, 0, 0), 0);
    EXPECT_EQ(sample16(sent, 1, 0, 1), 32768);
    EXPECT_EQ(sample16(sent, 2, 0, 2), 65534);
    EXPECT_EQ(sample16(sent, 3, 0, 0), 65535);
}

TEST_F(ImageTransfer, UntouchedPicturesComeBackBitExact) {
    struct Case {
        int depth, planes, width, height, tile;
    };
    // A plane of 182 x 181 has 32942 pixels, enough for all 32769 values of the 16-bit range, and
    // 16 x 16 is enough for 256. The sizes also leave partial tiles: 182 columns are three tiles
    // of 48 and one of 38.
    for (const Case& c : {Case{8, 3, 17, 16, 48}, Case{16, 4, 182, 181, 48}, Case{16, 3, 182, 181, 48},
                          Case{8, 4, 16, 16, 48}}) {
        const HostDocument doc = everyValueDocument(c.width, c.height, c.depth, c.planes);
        HostOptions options;
        options.tileHeight = 64;
        options.tileWidth = c.tile;
        auto host = makeHost(doc, options);
        ASSERT_EQ(host->run(), noErr) << c.depth << "/" << c.planes;
        // Mismatches are counted, so a broken conversion reports one number instead of a failure
        // for each sample.
        int changed = 0;
        for (int k = 0; k < c.planes; ++k)
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) changed += host->document().sample(k, x, y) != doc.sample(k, x, y);
        EXPECT_EQ(changed, 0) << c.depth << "-bit, " << c.planes << " planes";
    }
}

TEST_F(ImageTransfer, WriteBackScalesEveryDepthOfResult) {
    // 16-bit document: a returned 65535 is 32768, 32768 is 16384, 1 is 1 (rounded).
    struct Case {
        std::uint16_t returned;
        std::uint32_t host;
    };
    // The results fit (v * 32768 + 32767) / 65535 in whole numbers: for 2 that is 98303 / 65535 =
    // 1, and for 65535 it is exactly the host's full 32768.
    for (const Case& c : {Case{65535, 32768}, Case{32768, 16384}, Case{1, 1}, Case{0, 0}, Case{2, 1}}) {
        // Captures the loop's case by reference, which holds because the host runs within the same
        // turn.
        exchange->transform = [&](const HostImage& image) {
            auto out = image.clone();
            for (int k = 0; k < 3; ++k) std::memcpy(out->row(0) + 2 * k, &c.returned, 2);
            return out;
        };
        auto host = makeHost(HostDocument(1, 1, 16, 3));
        ASSERT_EQ(host->run(), noErr);
        EXPECT_EQ(host->document().sample(0, 0, 0), c.host) << c.returned;
    }
    // 8-bit document from an 8-bit, a 16-bit and a float result.
    auto writtenBack = [&](int depth) {
        auto host = makeHost(HostDocument(1, 1, depth, 3));
        EXPECT_EQ(host->run(), noErr);
        return std::array<std::uint32_t, 3>{host->document().sample(0, 0, 0), host->document().sample(1, 0, 0),
                                            host->document().sample(2, 0, 0)};
    };
    using Samples = std::array<std::uint32_t, 3>;
    exchange->transform = [](const HostImage& image) {
        auto out = image.clone();
        out->row(0)[0] = 200;
        return out;
    };
    EXPECT_EQ(writtenBack(8)[0], 200u);
    exchange->transform = [](const HostImage&) {
        auto out = HostImage::create(1, 1, 16, 3, 0);
        // The 16-bit step for one 8-bit level is 257: 32896 is exactly 128 * 257, and 128 / 257 is
        // just below one half, so it ends as 0.
        const std::uint16_t v[3] = {65535, 32896, 128};  // 255, 128.0, 0.5 in 8 bits
        std::memcpy(out->row(0), v, sizeof v);
        return out;
    };
    EXPECT_EQ(writtenBack(8), (Samples{255, 128, 0}));
    exchange->transform = [](const HostImage&) {
        // The result has a fourth channel that the three-plane document lacks; only the first
        // three are compared. The values 1.5 and -0.25 lie outside the range on purpose, so
        // missing clamping would show as a wrong sample.
        auto out = HostImage::create(1, 1, 32, 4, kHostImageFloat | kHostImageAlphaLast);
        const float v[4] = {1.5f, 0.5f, -0.25f, 1.0f};  // clamped to 0..1
        std::memcpy(out->row(0), v, sizeof v);
        return out;
    };
    EXPECT_EQ(writtenBack(16), (Samples{32768, 16384, 0}));
}

TEST_F(ImageTransfer, SelectionAndTransparency) {
    // Left half selected; the picture comes back inverted.
    const int w = 8, h = 4;
    HostDocument doc = everyValueDocument(w, h, 16, 4);
    std::vector<std::uint8_t> mask(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) mask[std::size_t(y) * w + x] = 255;
    doc.setMask(mask);
    // The second turn ignores the selection. That changes what is written back, not what is sent:
    // unselected pixels go out as zeros in both turns.
    for (bool ignore : {false, true}) {
        exchange->transform = inverted;
        HostOptions options;
        if (ignore) options.ignoreSelection = true;
        auto host = makeHost(doc, options);
        ASSERT_EQ(host->run(), noErr);
        const HostImage& sent = *exchange->received;
        // The fourth plane travels in the slot after the colours but is flagged as skipped, so it
        // is not treated as alpha.
        EXPECT_EQ(sent.info(), std::uint32_t(kHostImageByteOrder16Little | kHostImageAlphaNoneSkipLast));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool selected = x < w / 2;
                for (int k = 0; k < 4; ++k) {
                    const std::uint32_t before = doc.sample(k, x, y);
                    if (!selected) {
                        EXPECT_EQ(sample16(sent, x, y, k), 0) << "sent as zeros";
                    }
                    const std::uint32_t after = host->document().sample(k, x, y);
                    // Tested before the selection, since this plane has to survive in both turns,
                    // also where the inverted colours are written.
                    if (k == 3) {
                        EXPECT_EQ(after, before) << "the fourth plane is restored bit for bit";
                    } else if (selected || ignore) {
                        // Inverted: 2v -> 65535 - 2v -> about 32768 - v; pixels
                        // outside the selection went out as zeros.
                        const std::uint32_t sentValue = selected ? std::min(2 * before, 65535u) : 0u;
                        // For a sample of 10000: 20000 is sent, 45535 returns, and (45535 * 32768
                        // + 32767) / 65535 = 22768. An ignored, unselected pixel goes out as 0,
                        // returns as 65535 and becomes 32768. The largest sum is 2147483647, so
                        // the unsigned 32-bit arithmetic does not overflow.
                        EXPECT_EQ(after, ((65535 - sentValue) * 32768 + 32767) / 65535) << x << "," << y;
                    } else {
                        EXPECT_EQ(after, before) << "kept outside the selection";
                    }
                }
            }
    }
}

TEST_F(ImageTransfer, HostTilesTooLargeToStageAreReadInPlace) {
    // 1500 x 1500 x 4 planes x 2 bytes in one tile is more than is staged.
    const int w = 1500, h = 1500;
    HostDocument doc(w, h, 16, 4);
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) doc.setSample(k, x, y, std::uint32_t(x * 13 + y * 7 + k * 1000) % 32769);
    std::vector<std::uint8_t> mask(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) mask[std::size_t(y) * w + x] = 1;
    doc.setMask(mask);
    HostOptions options;
    // Larger than the picture in both directions, so all 18,000,000 bytes of the four planes
    // belong to one tile.
    options.tileHeight = options.tileWidth = 2000;
    options.zeroCopy = true;
    exchange->transform = inverted;
    auto host = makeHost(doc, options);
    ASSERT_EQ(host->run(), noErr);
    const HostImage& sent = *exchange->received;
    for (int y : {0, 777, 1499})
        for (int x : {0, 1, 998, 999, 1499})
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t before = doc.sample(k, x, y);
                const bool selected = x % 2 == 0;
                EXPECT_EQ(sample16(sent, x, y, k), selected ? std::min(2 * before, 65535u) : 0u);
                // The alpha plane and unselected pixels keep their value. Otherwise 1000 goes out
                // as 2000, returns as 63535, and (63535 + 1) / 2 = 31768. Full 32768 goes out as
                // 65535 and comes back as 0.
                const std::uint32_t expected =
                    k == 3 || !selected ? before : (65535 - std::min(2 * before, 65535u) + 1) / 2;
                EXPECT_EQ(host->document().sample(k, x, y), expected) << x << "," << y << "," << k;
            }
}

TEST_F(ImageTransfer, RefusedDocumentsAreNotRead) {
    struct Case {
        int depth, planes;
        std::int16_t mode;
    };
    // The cases vary depth, mode and plane count. The third has four 8-bit planes, a layout
    // accepted elsewhere, so there it is the mode that causes the refusal; the last has one plane
    // too many.
    for (const Case& c : {Case{32, 3, qbImageModeRGBColor}, Case{8, 1, 1}, Case{8, 4, 4}, Case{8, 5, qbImageModeRGBColor}}) {
        HostDocument doc(8, 8, c.depth, c.planes);
        doc.setMode(c.mode);
        auto host = makeHost(doc);
        EXPECT_EQ(host->run(), filterBadParameters) << c.depth << "/" << c.planes << "/" << c.mode;
        // The refusal has to come before the first advance call, so the host is not asked for any
        // pixels.
        EXPECT_TRUE(host->advanceCalls().empty());
        EXPECT_EQ(exchange->calls, 0);
    }
}

TEST_F(ImageTransfer, StartFailuresLeaveTheDocumentAlone) {
    const HostDocument doc = everyValueDocument(300, 20, 8, 3);
    // Takes the host as an argument because each block below builds its own from the same source
    // document.
    auto unchanged = [&](FilterHost& host) {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 300; ++x)
                    if (host.document().sample(k, x, y) != doc.sample(k, x, y)) return false;
        return true;
    };
    {   // no output tile size
        HostOptions options;
        options.tileHeight = 0;
        auto host = makeHost(doc, options);
        EXPECT_EQ(host->run(), filterBadParameters);
        EXPECT_TRUE(host->advanceCalls().empty());
        EXPECT_EQ(exchange->calls, 0);
    }
    {   // aborted after the first tile
        HostOptions options;
        // The first abort check already answers yes. Three advance calls and one check show that
        // the plug-in asks after a whole tile, not after each plane.
        options.abortFrom = 1;
        auto host = makeHost(doc, options);
        EXPECT_EQ(host->run(), userCanceledErr);
        EXPECT_EQ(host->advanceCalls().size(), 3u);
        EXPECT_EQ(host->abortChecks(), 1);
        EXPECT_EQ(exchange->calls, 0);
        EXPECT_TRUE(unchanged(*host));
    }
    {   // the user cancelled in the application
        // A null picture is how the exchange reports a cancel, and it must leave the document as
        // it was.
        exchange->transform = [](const HostImage&) { return nullptr; };
        auto host = makeHost(doc);
        EXPECT_EQ(host->run(), userCanceledErr);
        EXPECT_TRUE(unchanged(*host));
    }
    {   // a result of another size
        exchange->transform = [](const HostImage& image) {
            // One column short. The whole result is refused; the part that would fit is not
            // written either.
            return HostImage::create(image.width() - 1, image.height(), 8, 3, 0);
        };
        auto host = makeHost(doc);
        EXPECT_EQ(host->run(), filterBadParameters);
        EXPECT_TRUE(unchanged(*host));
        EXPECT_TRUE(log->contains("nothing is written"));
    }
    {   // no exchange installed at all
        // Kept as the last block, since the fixture's exchange stays uninstalled for the rest of
        // the test.
        setExchange(nullptr);
        auto host = makeHost(doc);
        EXPECT_EQ(host->run(), userCanceledErr);
        EXPECT_TRUE(unchanged(*host));
    }
}

TEST_F(ImageTransfer, SixteenBitCoordinatesWithoutTheBigDocumentRecord) {
    HostOptions options;
    options.bigDocument = false;
    // Rows 2 to 9 and columns 3 to 12. With tiles of 4 that makes two rows of tiles and three
    // columns, the last one 2 wide.
    options.filterRect = QBVRect{2, 3, 10, 13};
    options.tileHeight = options.tileWidth = 4;
    exchange->transform = inverted;
    const HostDocument doc = everyValueDocument(20, 12, 8, 3);
    auto host = makeHost(doc, options);
    ASSERT_EQ(host->run(), noErr);
    EXPECT_EQ(host->progress().size(), 6u + 3u);  // 2 x 3 tiles, then 3 planes
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = y >= 2 && y < 10 && x >= 3 && x < 13;
            // Pixels just outside the rectangle must keep their values, which catches an offset or
            // a bound that is off by one.
            EXPECT_EQ(host->document().sample(1, x, y), inside ? 255 - doc.sample(1, x, y) : doc.sample(1, x, y));
        }
}

TEST_F(ImageTransfer, TitleAndResolutionReachTheExchange) {
    HostDocument doc(4, 4, 8, 3);
    doc.setTitle("Caf\xC3\xA9 \xE2\x80\x9Cnoir\xE2\x80\x9D");
    // The resolution is 16.16 fixed point: 300.5 * 65536 = 19693568. The half checks that the
    // fraction survives the conversion.
    doc.setResolution(QBFixed(300.5 * 65536));
    auto host = makeHost(doc);
    ASSERT_EQ(host->run(), noErr);
    ASSERT_TRUE(exchange->title.has_value());
    EXPECT_EQ(*exchange->title, "Caf\xC3\xA9 \xE2\x80\x9Cnoir\xE2\x80\x9D");
    EXPECT_DOUBLE_EQ(exchange->properties.dpiWidth, 300.5);
    EXPECT_DOUBLE_EQ(exchange->properties.dpiHeight, 300.5);
    EXPECT_TRUE(exchange->displayDialog);
    // The title handle the host made was given back.
    EXPECT_EQ(host->handles().liveCount(), 2u);

    auto untitled = makeHost(HostDocument(4, 4, 8, 3));
    ASSERT_EQ(untitled->run(), noErr);
    // A document without a title gives an absent title, not an empty string.
    EXPECT_FALSE(exchange->title.has_value());
}

TEST_F(ImageTransfer, DocumentProfileConvertsLikeTransicc) {
    // A profile wider than sRGB, so a result written back without conversion would differ clearly
    // from the expected values.
    const std::vector<std::uint8_t> wide = umbrix::filterhost::wideGamutProfileForTests();
    HostDocument doc(3, 1, 16, 3);
    doc.setIccProfile(wide);
    // The application hands back an sRGB picture.
    const std::uint16_t srgb[3][3] = {{65535, 0, 0}, {12000, 40000, 52000}, {30000, 30000, 30000}};
    exchange->transform = [&](const HostImage&) {
        auto out = HostImage::create(3, 1, 16, 3, 0);
        std::memcpy(out->row(0), srgb, sizeof srgb);
        // The result is tagged with its own profile, which differs from the document's; this is
        // what calls for a conversion on the way back.
        out->setIccProfile(umbrix::workingProfileBytes());
        return out;
    };
    auto host = makeHost(doc);
    ASSERT_EQ(host->run(), noErr);
    // The picture sent out carries the document's profile.
    EXPECT_EQ(exchange->received->iccProfile(), wide);

    // transicc from the same profile files, in its 0..255 floating-point
    // mode (its 16-bit mode does not scale every profile alike).
    char dir[] = "/tmp/umbrix-plugin-icc-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/in.icc", out = std::string(dir) + "/out.icc";
    // Each temporary stream closes at the end of its statement, so both profiles are fully on disk
    // before transicc opens them.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(umbrix::workingProfileBytes().data()),
                                              std::streamsize(umbrix::workingProfileBytes().size()));
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(wide.data()), std::streamsize(wide.size()));
    std::string input;
    for (const auto& px : srgb) {
        // Scales 0..65535 to the tool's 0..255 and keeps the fraction: 12000 becomes about 46.69.
        for (int k = 0; k < 3; ++k) input += std::to_string(px[k] * 255.0 / 65535.0) + " ";
        input += "\n";
    }
    const std::string command = "printf '" + input + "' | transicc -n -t0 -i " + in + " -o " + out + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) text += buf;
    const int status = ::pclose(pipe);
    // The files go before the skip below, which leaves the function; rmdir also needs the folder
    // to be empty.
    std::remove(in.c_str());
    std::remove(out.c_str());
    ::rmdir(dir);
    // A missing tool makes the shell return a nonzero status. The check on the outgoing profile
    // has already been made by then.
    if (status != 0 || text.empty()) GTEST_SKIP() << "transicc is not available";

    std::istringstream values(text);
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) {
            // If the output holds too few numbers, v stays at -1 and the assertion prints the text
            // that was read.
            double v = -1;
            values >> v;
            ASSERT_GE(v, 0) << text;
            // Within 4 of 32768 (a thirtieth of an 8-bit step): 16-bit against float arithmetic.
            const double expected = v / 255.0 * 32768.0;
            EXPECT_NEAR(double(host->document().sample(k, x, 0)), expected, 4.0) << x << "," << k;
        }
    // Really converted: sRGB red is not full red in the wide space.
    EXPECT_LT(host->document().sample(0, 0, 0), 32768u);
}
