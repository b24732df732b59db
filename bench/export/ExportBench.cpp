// umbrix-bench-export: what an export costs through our writer against
// OpenCV's imwrite of the same buffer, measured in the same run.
//
// The picture: 6000 x 4000 RGB (a gradient with fine noise, about as hard to
// compress as a photograph), as 8 and as 16 bits a channel.
//   jpeg   8-bit JPEG at quality 0.85: writeImageOfType (compressed in bands
//          on all cores behind the encoder's own markers, the temporary
//          written beside the target, flushed and renamed over it) against
//          cv::imwrite at 85 (the same libjpeg, one pass)
//   tiff   16-bit LZW TIFF the same way against cv::imwrite with LZW
// Each is run --runs times, the two writers in turn (medians), both replacing
// an existing file.
// Besides, how long a flush of imwrite's file takes meanwhile (ours
// flushes its file before the rename; imwrite does not flush), to tell a
// busy file system from a slow encoder.
// Memory: the peak resident set (VmHWM, reset before each write) above the
// resident set before it, over the picture's bytes. Target: time ratio at
// most 1.3.
//
//   umbrix-bench-export [--threads N] [--runs N] [--size WxH] [--dir DIR]
#include <tbb/global_control.h>

#include <OpenImageIO/imageio.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../BenchSupport.h"
#include "imaging/ImageBuffer.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"

namespace {

namespace fs = std::filesystem;
using umbrix::bench::median;
using umbrix::bench::resetPeak;
using umbrix::bench::seconds;
using umbrix::bench::statusBytes;

struct Options {
    int threads = 2;
    int runs = 5;
    std::size_t width = 6000, height = 4000;
    fs::path dir;
};

umbrix::PlatformBitmap picture(const Options& o, int bits) {
    umbrix::PlatformBitmap b;
    b.width = o.width;
    b.height = o.height;
    b.components = 3;
    b.bitsPerComponent = bits;
    b.bytesPerRow = o.width * 3 * std::size_t(bits / 8);
    b.bytes = umbrix::ImageBuffer::tryAllocate(b.bytesPerRow * o.height);
    std::mt19937 random(7);
    std::vector<int> noise(4096);
    for (int& n : noise) n = int(random() % 17) - 8;
    for (std::size_t y = 0; y < o.height; ++y) {
        for (std::size_t x = 0; x < o.width; ++x) {
            const int base[3] = {int(x * 255 / o.width), int(y * 255 / o.height), int((x + y) * 127 / (o.width + o.height))};
            for (int c = 0; c < 3; ++c) {
                const int v = std::clamp(base[c] + noise[(x * 3 + c + y * 131) % noise.size()], 0, 255);
                if (bits == 8) b.row(y)[x * 3 + c] = std::uint8_t(v);
                else reinterpret_cast<std::uint16_t*>(b.row(y))[x * 3 + c] = std::uint16_t(v * 257 + (x & 0xFF));
            }
        }
    }
    return b;
}

struct Figure {
    double seconds = 0;
    double peak = 0;  // bytes above the resident set before
};

// Both writers, run after run in turn, so a machine that others load
// weighs on both alike; the medians of each.
template <typename F, typename G>
std::pair<Figure, Figure> measure(int runs, F&& ours, G&& peer) {
    std::vector<double> times[2], peaks[2];
    auto once = [&](int who, auto&& write) {
        const double before = statusBytes("VmRSS");
        resetPeak();
        times[who].push_back(seconds(write));
        peaks[who].push_back(statusBytes("VmHWM") - before);
    };
    for (int r = 0; r < runs; ++r) {
        once(0, ours);
        once(1, peer);
    }
    return {{median(times[0]), median(peaks[0])}, {median(times[1]), median(peaks[1])}};
}

void report(const char* name, const Figure& ours, const Figure& peer, double pictureBytes) {
    std::cout << std::fixed << std::setprecision(3) << name << ": ours " << ours.seconds << " s, imwrite "
              << peer.seconds << " s, ratio " << std::setprecision(2) << ours.seconds / peer.seconds
              << " (target <= 1.30); peak memory over the picture: ours " << ours.peak / pictureBytes << ", imwrite "
              << peer.peak / pictureBytes << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--threads") o.threads = std::max(1, std::atoi(next().c_str()));
        else if (a == "--runs") o.runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--size") {
            const std::string s = next();
            o.width = std::strtoul(s.c_str(), nullptr, 10);
            o.height = std::strtoul(s.substr(s.find('x') + 1).c_str(), nullptr, 10);
        } else if (a == "--dir") o.dir = next();
        else {
            std::cout << "umbrix-bench-export [--threads N] [--runs N] [--size WxH] [--dir DIR]\n";
            return a == "--help" ? 0 : 2;
        }
    }
    if (o.width < 16 || o.height < 16) return 2;
    if (o.dir.empty()) o.dir = fs::temp_directory_path() / "umbrix-bench-export";
    fs::create_directories(o.dir);
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(o.threads));
    OIIO::attribute("threads", o.threads);
    cv::setNumThreads(o.threads);
    std::cout << o.width << " x " << o.height << ", " << o.threads << " threads, " << o.runs << " runs, in " << o.dir
              << "\n";

    struct Case {
        const char* name;
        int bits;
        const char* type;
        const char* file;
        std::vector<int> cvParams;
    };
    const Case cases[] = {
        {"jpeg 8-bit q0.85", 8, umbrix::kTypeJPEG, "export.jpg", {cv::IMWRITE_JPEG_QUALITY, 85}},
        {"tiff 16-bit LZW", 16, umbrix::kTypeTIFF, "export.tif", {cv::IMWRITE_TIFF_COMPRESSION, 5}},
    };
    for (const Case& c : cases) {
        umbrix::PlatformBitmap bitmap = picture(o, c.bits);
        umbrix::ImageProperties properties;
        properties.set(umbrix::kImagePropertyDepth, std::int64_t(c.bits));
        properties.set(umbrix::kImageDestinationLossyCompressionQuality, 0.85);
        properties.set(umbrix::kImagePropertyTIFFDictionary, umbrix::kImagePropertyTIFFCompression,
                       std::int64_t(umbrix::kTIFFCompressionLZW));
        const cv::Mat mat(int(o.height), int(o.width), c.bits == 8 ? CV_8UC3 : CV_16UC3, bitmap.bytes.bytes(),
                          bitmap.bytesPerRow);
        const std::string ours = (o.dir / (std::string("ours-") + c.file)).string();
        const std::string peer = (o.dir / (std::string("peer-") + c.file)).string();
        bool ok = true;
        const auto [mine, theirs] = measure(
            o.runs,
            [&] {
                std::string error;
                if (!umbrix::writeImageOfType(bitmap, ours, c.type, properties, &error)) {
                    std::cerr << "ours: " << error << "\n";
                    ok = false;
                }
            },
            [&] { ok = cv::imwrite(peer, mat, c.cvParams) && ok; });
        if (!ok) return 1;
        report(c.name, mine, theirs, double(bitmap.bytesPerRow * o.height));
        // What a flush costs on this file system now (ours flushes, imwrite
        // does not): imwrite's file written again and flushed, the flush timed.
        std::vector<double> flushes;
        for (int r = 0; r < o.runs; ++r) {
            ok = cv::imwrite(peer, mat, c.cvParams) && ok;
            flushes.push_back(seconds([&] {
                const int fd = ::open(peer.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) {
                    ::fsync(fd);
                    ::close(fd);
                }
            }));
        }
        std::cout << std::setprecision(3) << "  a flush of imwrite's file meanwhile: " << median(flushes) << " s\n";
        std::cout << "  files: ours " << fs::file_size(ours) << " bytes, imwrite " << fs::file_size(peer)
                  << " bytes\n";
    }
    return 0;
}
