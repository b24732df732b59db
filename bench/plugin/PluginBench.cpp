// umbrix-bench-plugin: the filter plug-in's read (CreateImage) and write-back
// (UpdateImage) of a 16-bit, 4-plane document in 256 x 256 tiles, against
// OpenCV's cv::merge and cv::split of the same planes, in the same run.
//
// The test host serves every tile and plane in place (no copies of its own),
// so the plug-in's side is what is timed. Like the plug-in's read, the merge
// makes a new picture each time, from the same allocator (a first touch of
// 192 MB of fresh memory is a large part of both); the merge into an existing
// picture is shown too.
// Also reported: the read visiting each tile column by column instead of row
// by row (same bytes), and the Little CMS throughput of rendering the
// returned picture into another profile.
//
//   umbrix-bench-plugin [--size WxH] [--reps N] [--threads N,...]
#include <tbb/global_control.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../BenchSupport.h"
#include "hosts/filter-host/FilterHost.h"
#include "hosts/filter-host/TestProfiles.h"
#include "imaging/IccProfile.h"
#include "imaging/ImageBuffer.h"
#include "plugin/ImageTransfer.h"
#include "plugin/PluginState.h"
#include "plugin/Selectors.h"

using namespace umbrix;
using namespace umbrix::plugin;
using umbrix::filterhost::FilterHost;
using umbrix::filterhost::HostDocument;
using umbrix::filterhost::HostOptions;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void entry(std::int16_t s, void* r, intptr_t* d, std::int16_t* res) { pluginMain(s, r, d, res); }

// The read with each tile visited column by column, each column top to
// bottom: the same bytes as CreateImage, in the other order.
bool readColumnOrder(QBFilterRecord& f, int w, int h, int planes, std::uint16_t* buffer) {
    const int th = f.outTileHeight, tw = f.outTileWidth;
    for (int ty = 0; ty < h; ty += th)
        for (int tx = 0; tx < w; tx += tw) {
            const QBVRect tile{ty, tx, std::min(ty + th, h), std::min(tx + tw, w)};
            f.bigDocumentData->inRect32 = tile;
            for (int k = 0; k < planes; ++k) {
                f.inLoPlane = f.inHiPlane = f.outLoPlane = f.outHiPlane = std::int16_t(k);
                if (f.advanceState() != noErr) return false;
                const auto* in = static_cast<const std::uint8_t*>(f.inData);
                for (int x = 0; x < tile.right - tile.left; ++x)
                    for (int y = 0; y < tile.bottom - tile.top; ++y) {
                        const std::uint16_t v =
                            *reinterpret_cast<const std::uint16_t*>(in + std::size_t(y) * f.inRowBytes + 2 * x);
                        buffer[(std::size_t(ty + y) * w + tx + x) * planes + k] = std::uint16_t(std::min(2u * v, 65535u));
                    }
            }
            if (f.progressProc) f.progressProc(0, 0);
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 6000, height = 4000, reps = 5;
    std::vector<int> threadCounts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (a == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--threads" && i + 1 < argc) {
            for (char* t = std::strtok(argv[++i], ","); t; t = std::strtok(nullptr, ",")) threadCounts.push_back(std::atoi(t));
        } else {
            std::fprintf(stderr, "usage: umbrix-bench-plugin [--size WxH] [--reps N] [--threads N,...]\n");
            return 2;
        }
    }
    if (threadCounts.empty()) threadCounts = {2, int(std::max(1u, std::thread::hardware_concurrency()))};

    const int planes = 4;
    HostDocument doc(width, height, 16, planes);
    for (int k = 0; k < planes; ++k) {
        auto* p = reinterpret_cast<std::uint16_t*>(doc.plane(k));
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) p[i] = std::uint16_t((i * 7 + std::size_t(k) * 911) % 32769);
    }
    HostOptions options;
    options.zeroCopy = true;
    FilterHost host(std::move(doc), &entry, options);
    host.handles().makeCurrent();
    // The plug-in's state as Start sets it, without the exchange.
    std::int16_t result = 0;
    state() = PluginState{};
    state().filter = &host.record();
    state().result = &result;
    host.record().bigDocumentData->PluginUsing32BitCoordinates = 1;
    // advanceState reaches the host through its current-host pointer, which a
    // call sets: an unknown selector does nothing else.
    host.call(99);

    std::vector<cv::Mat> cvPlanes;
    for (int k = 0; k < planes; ++k) cvPlanes.emplace_back(height, width, CV_16UC1, host.document().plane(k));
    cv::Mat interleaved(height, width, CV_16UC4);
    std::vector<std::uint16_t> columnBuffer(std::size_t(width) * height * planes);

    const double mpix = double(width) * height / 1e6;
    std::printf("plug-in transfer, %d x %d, 16-bit, %d planes, tiles 256 x 256, median of %d\n", width, height, planes, reps);
    for (int threads : threadCounts) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
        cv::setNumThreads(threads);
        std::vector<double> read, write, merge, warmMerge, split, columns, rows;
        for (int r = 0; r < reps; ++r) {
            std::unique_ptr<AlphaPlane> alpha;
            std::unique_ptr<HostImage> image;
            read.push_back(bench::seconds([&] { image = CreateImage(&alpha); }));
            if (!image || result != noErr) {
                std::fprintf(stderr, "read failed: %d\n", int(result));
                return 1;
            }
            write.push_back(bench::seconds([&] { UpdateImage(*image, alpha.get()); }));
            if (result != noErr) {
                std::fprintf(stderr, "write-back failed: %d\n", int(result));
                return 1;
            }
            // Like the plug-in, the merge makes a new picture each time, from
            // the same allocator.
            merge.push_back(bench::seconds([&] {
                ImageBuffer pixels = ImageBuffer::allocate(std::size_t(width) * height * planes * 2);
                cv::Mat fresh(height, width, CV_16UC4, pixels.data());
                cv::merge(cvPlanes, fresh);
            }));
            warmMerge.push_back(bench::seconds([&] { cv::merge(cvPlanes, interleaved); }));
            std::vector<cv::Mat> out(cvPlanes.begin(), cvPlanes.end());
            split.push_back(bench::seconds([&] { cv::split(interleaved, out); }));
            columns.push_back(bench::seconds([&] { readColumnOrder(host.record(), width, height, planes, columnBuffer.data()); }));
            rows.push_back(read.back());
        }
        const double ours = median(read) + median(write), peer = median(merge) + median(split);
        std::printf("\n%d threads\n", threads);
        std::printf("  read  (CreateImage)        %8.1f ms   cv::merge %8.1f ms   ratio %.2f\n", median(read) * 1e3,
                    median(merge) * 1e3, median(read) / median(merge));
        std::printf("  write (UpdateImage)        %8.1f ms   cv::split %8.1f ms   ratio %.2f\n", median(write) * 1e3,
                    median(split) * 1e3, median(write) / median(split));
        std::printf("  read + write               %8.1f ms   merge+split %6.1f ms   ratio %.2f (target <= 2)\n",
                    ours * 1e3, peer * 1e3, ours / peer);
        std::printf("  cv::merge into an existing picture %8.1f ms\n", median(warmMerge) * 1e3);
        std::printf("  tile visits, rows          %8.1f ms   (CreateImage)\n", median(rows) * 1e3);
        std::printf("  tile visits, columns       %8.1f ms   (the same bytes column by column, no staging)\n",
                    median(columns) * 1e3);
    }

    // Little CMS: the returned picture rendered into another profile.
    const std::vector<std::uint8_t> wideBytes = umbrix::filterhost::wideGamutProfileForTests();
    auto picture = HostImage::create(width, height, 16, 4, kHostImageByteOrder16Little);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(picture->row(y));
        for (int i = 0; i < width * 4; ++i) row[i] = std::uint16_t((i * 13 + y * 7) & 0xFFFF);
    }
    picture->setIccProfile(workingProfileBytes());
    std::printf("\nLittle CMS, sRGB to a wide-gamut profile, 16-bit RGBA\n");
    for (int threads : threadCounts) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
        std::vector<double> t;
        for (int r = 0; r < reps; ++r)
            t.push_back(bench::seconds([&] { auto bm = CreateBitmapDataForImageInColorSpace(*picture, wideBytes); }));
        std::printf("  %d threads: %8.1f ms, %.0f Mpixel/s\n", threads, median(t) * 1e3, mpix / median(t));
    }
    return 0;
}
