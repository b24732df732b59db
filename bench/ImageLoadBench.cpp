// Loading a 24 MP JPEG (6000 x 4000) and a 24 MP synthetic Bayer DNG.
//
// JPEG: each iteration decodes the file (bare decode) and then runs the
// loader's own work on the decoded bitmap (16-bit staging, colour transform
// into the working space, float conversion); "ratio" is the loader's work
// over the bare decode (target: at most 1).
// DNG: the bare LibRaw development (open, unpack, process, 16-bit image) and
// the whole raw road of QBImage::imageWithURL; "ratio" is the whole road over
// the bare development.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <libraw/libraw.h>
#include <unistd.h>

#include "imaging/ImageBuffer.h"
#include "imaging/ImageDecoder.h"
#include "imaging/QBImage.h"
#include "imaging/QBImageLoading.h"

namespace fs = std::filesystem;

namespace {

// Measures what our loading adds on top of the decoders, using two files it generates itself. The
// first benchmark to need a file triggers jpegFile or dngFile, which writes it into a per-process
// temporary directory; later calls only return the path. Two benchmarks time a bare stage and our
// own stage in turn within each iteration and report the ratio of the sums, while the third times
// the complete JPEG load alone. The directory is removed at normal exit.
constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

fs::path benchDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("umbrix-load-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        // The handler is registered while dir is still being initialised, so it runs after dir has
        // been destroyed; that is why it rebuilds the path instead of using dir. The process id
        // keeps concurrent runs apart, and the error_code overload keeps a failed removal from
        // throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("umbrix-load-bench-" + std::to_string(::getpid())), ec);
        });
        return d;
    }();
    return dir;
}

// A photograph-like picture: smooth gradients plus fine texture.
const fs::path& jpegFile() {
    static const fs::path path = [] {
        fs::path p = benchDir() / "24mp.jpg";
        std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3);
        uint32_t s = 2463534242u;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                uint8_t* q = &px[(size_t(y) * kWidth + x) * 3];
                // One random draw feeds all three channels, each taking its own four bits. The
                // first two wrap near the far edge: x = 5999 with noise 15 gives 254 + 15 = 269,
                // stored as 13. The third stays within 64 to 205.
                q[0] = uint8_t((x * 255 / kWidth + (s & 15)) & 255);
                q[1] = uint8_t((y * 255 / kHeight + ((s >> 4) & 15)) & 255);
                q[2] = uint8_t(((x + y) * 127 / (kWidth + kHeight) + 64 + ((s >> 8) & 15)) & 255);
            }
        OIIO::ImageSpec spec(int(kWidth), int(kHeight), 3, OIIO::TypeDesc::UINT8);
        spec.attribute("CompressionQuality", 90);
        auto out = OIIO::ImageOutput::create(p.string());
        // A failed write only prints a message and the path is still returned; the benchmarks then
        // stop at their own load checks.
        if (!out || !out->open(p.string(), spec) || !out->write_image(OIIO::TypeDesc::UINT8, px.data()))
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
        // Closing finishes the file, which has to happen before a benchmark opens it.
        if (out) out->close();
        return p;
    }();
    return path;
}

// A minimal uncompressed Bayer DNG written by hand (little-endian TIFF).
const fs::path& dngFile() {
    static const fs::path path = [] {
        fs::path p = benchDir() / "24mp.dng";
        // TIFF header: byte order mark, the number 42, and the offset 8 of the directory that
        // follows directly.
        std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto put16 = [&](uint16_t v) { b.push_back(v & 0xff); b.push_back(v >> 8); };
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff); };
        // One directory entry. count is the number of values of the given type, not bytes, and has
        // to agree with data by hand: "Umbrix" counts 7 with its terminating zero, and three
        // rationals count 3 but take 24 bytes.
        struct Entry {
            uint16_t tag, type;
            uint32_t count;
            std::vector<uint8_t> data;  // little-endian values
        };
        auto u16 = [](std::initializer_list<uint16_t> v) {
            std::vector<uint8_t> d;
            for (uint16_t x : v) { d.push_back(x & 0xff); d.push_back(x >> 8); }
            return d;
        };
        auto u32 = [](std::initializer_list<uint32_t> v) {
            std::vector<uint8_t> d;
            for (uint32_t x : v) for (int i = 0; i < 4; ++i) d.push_back((x >> (8 * i)) & 0xff);
            return d;
        };
        auto rationals = [](std::initializer_list<double> v) {
            std::vector<uint8_t> d;
            for (double x : v) {
                // Stores x as a fraction over 10000, so 0.5 becomes 5000 / 10000. The helper
                // serves both the signed and the unsigned rational type, because a non-negative
                // numerator has the same bytes in either.
                const int32_t n = int32_t(x * 10000), den = 10000;
                for (int32_t y : {n, den}) for (int i = 0; i < 4; ++i) d.push_back((uint32_t(y) >> (8 * i)) & 0xff);
            }
            return d;
        };
        auto text = [](const char* s) { std::vector<uint8_t> d(s, s + std::strlen(s) + 1); return d; };
        const uint32_t dataBytes = kWidth * kHeight * 2;
        // TIFF wants entries in ascending tag order, so a new one must go in its sorted place.
        std::vector<Entry> entries = {
            {254, 4, 1, u32({0})},
            {256, 4, 1, u32({kWidth})},
            {257, 4, 1, u32({kHeight})},
            {258, 3, 1, u16({16})},
            {259, 3, 1, u16({1})},
            {262, 3, 1, u16({32803})},
            {271, 2, 7, text("Umbrix")},
            {272, 2, 6, text("Bench")},
            {273, 4, 1, u32({0})},  // patched below
            {274, 3, 1, u16({1})},
            {277, 3, 1, u16({1})},
            {278, 4, 1, u32({kHeight})},
            {279, 4, 1, u32({dataBytes})},
            {284, 3, 1, u16({1})},
            {33421, 3, 2, u16({2, 2})},
            {33422, 1, 4, {0, 1, 1, 2}},
            {50706, 1, 4, {1, 4, 0, 0}},
            {50708, 2, 13, text("Umbrix Bench")},
            {50717, 4, 1, u32({4095})},
            {50721, 10, 9, rationals({0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668})},
            {50728, 5, 3, rationals({0.5, 1.0, 0.8})},
            {50778, 3, 1, u16({21})},
        };
        // Two bytes of entry count, 12 per entry, and four for the next-directory offset. With
        // these 22 entries that is 270, so out-of-line values start at 8 + 270 = 278.
        const uint32_t ifdSize = 2 + uint32_t(entries.size()) * 12 + 4;
        uint32_t extra = 8 + ifdSize;  // out-of-line values follow the IFD
        std::vector<uint8_t> outOfLine;
        std::vector<uint32_t> valueField(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // Values of up to four bytes sit inside the entry itself, so only longer ones need an
            // offset.
            if (entries[i].data.size() <= 4) continue;
            valueField[i] = extra + uint32_t(outOfLine.size());
            outOfLine.insert(outOfLine.end(), entries[i].data.begin(), entries[i].data.end());
            // Padding keeps the next offset even, as TIFF requires: the 7 bytes of the first text
            // at 278 are padded to 8, putting the second at 286.
            if (outOfLine.size() & 1) outOfLine.push_back(0);
        }
        const uint32_t stripOffset = extra + uint32_t(outOfLine.size());
        put16(uint16_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            Entry& e = entries[i];
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            // The strip offset is known only once all out-of-line values are laid out. The
            // placeholder also has four bytes, so patching it moves nothing.
            if (e.tag == 273) e.data = u32({stripOffset});
            if (e.data.size() <= 4) {
                std::vector<uint8_t> v = e.data;
                // Short values are left-justified in the four-byte field, with zeros after them.
                v.resize(4, 0);
                b.insert(b.end(), v.begin(), v.end());
            } else {
                put32(valueField[i]);
            }
        }
        // Zero ends the directory chain; these are the last four bytes counted in ifdSize. The
        // out-of-line values must follow at once for the computed offsets to hold.
        put32(0);
        b.insert(b.end(), outOfLine.begin(), outOfLine.end());
        b.reserve(b.size() + dataBytes);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) put16(uint16_t(200 + (x * 7 + y * 3) % 3500));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    }();
    return path;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Jpeg24MP_DecodeVersusLoaderWork(benchmark::State& state) {
    const fs::path& path = jpegFile();
    double decode = 0, work = 0;
    // Four floats, 16 bytes, per pixel. Allocated once outside the loop so that the allocation
    // does not count as loader work.
    umbrix::ImageBuffer floats = umbrix::ImageBuffer::allocate(size_t(kWidth) * kHeight * 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto decoder = umbrix::ImageDecoder::openFile(path);
        umbrix::PlatformBitmap bitmap;
        if (!decoder || !decoder->decode(&bitmap)) {
            state.SkipWithError("decode failed");
            return;
        }
        decode += secondsSince(t0);
        // Restarting the clock here keeps the two sums apart; opening the file belongs to the
        // decode side.
        t0 = std::chrono::steady_clock::now();
        QBConvertBitmapToWorkingFloat(bitmap, floats.floats());
        benchmark::DoNotOptimize(floats.floats()[0]);
        work += secondsSince(t0);
    }
    state.counters["decode_ms"] = 1000 * decode / double(state.iterations());
    state.counters["staging_transform_float_ms"] = 1000 * work / double(state.iterations());
    state.counters["ratio"] = work / decode;
}
// The reported time covers both stages of an iteration; the split is only in the counters. The
// fixed iteration count limits how often the large file is decoded.
BENCHMARK(BM_Jpeg24MP_DecodeVersusLoaderWork)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The complete load through the public entry point, including whatever falls between the two
// stages timed above.
void BM_Jpeg24MP_ImageWithURL(benchmark::State& state) {
    const fs::path& path = jpegFile();
    for (auto _ : state) {
        auto image = QBImage::imageWithURL(path);
        if (!image) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(image->data());
    }
}
BENCHMARK(BM_Jpeg24MP_ImageWithURL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Dng24MP_BareLibRawVersusRawRoad(benchmark::State& state) {
    const fs::path& path = dngFile();
    double bare = 0, road = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            LibRaw raw;
            raw.imgdata.params.output_bps = 16;
            // Linear gamma, no automatic brightening and camera colour without conversion keep the
            // bare side to plain development.
            raw.imgdata.params.gamm[0] = raw.imgdata.params.gamm[1] = 1.0;
            raw.imgdata.params.no_auto_bright = 1;
            raw.imgdata.params.output_color = 0;
            int err = 0;
            // LibRaw needs these calls in this order, and the short circuit stops at the first
            // that fails.
            if (raw.open_file(path.c_str()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS ||
                raw.dcraw_process() != LIBRAW_SUCCESS) {
                state.SkipWithError("LibRaw failed");
                return;
            }
            libraw_processed_image_t* img = raw.dcraw_make_mem_image(&err);
            benchmark::DoNotOptimize(img);
            // The memory image belongs to the caller and has to be released through LibRaw, or
            // each iteration would leak a full picture.
            LibRaw::dcraw_clear_mem(img);
        }
        bare += secondsSince(t0);
        t0 = std::chrono::steady_clock::now();
        auto image = QBImage::imageWithURL(path);
        // Checking isRaw makes sure the file was really loaded as raw; otherwise the ratio would
        // compare different work.
        if (!image || !image->isRaw()) {
            state.SkipWithError("raw road failed");
            return;
        }
        benchmark::DoNotOptimize(image->data());
        road += secondsSince(t0);
    }
    state.counters["bare_libraw_ms"] = 1000 * bare / double(state.iterations());
    state.counters["raw_road_ms"] = 1000 * road / double(state.iterations());
    state.counters["ratio"] = road / bare;
}
BENCHMARK(BM_Dng24MP_BareLibRawVersusRawRoad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
