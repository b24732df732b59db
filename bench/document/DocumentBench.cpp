// umbrix-bench-document: what saving and opening a native document costs
// against writing and reading its bytes plainly, measured in the same run.
//
// The document: a 24 MP JPEG (6000 x 4000, a noisy gradient) and ten layers,
// each with a painted (non-uniform) mask of the photo's size. The payload is
// the saved file's size.
//   save   QBDocument::writeToPath (stack archive, the working copy read,
//          the property list, the atomic writer with its flush and rename)
//   plain write  the same bytes to a new file, flushed (write + fsync)
//   open   QBDocument::readFromPath (file read, strict parse, the stack and
//          its masks unarchived, the working copy written and flushed)
//   plain read   the same file read into memory
// Each is run --runs times (median). Memory: the peak resident set (VmHWM,
// reset before each operation) above the resident set before it, over the
// payload; for the open also what the opened document keeps resident (its
// stack: every mask holds one buffer of the photo's size until it is
// painted). Targets: time
// and memory ratios at most 3.
//
//   umbrix-bench-document [--threads N] [--runs N] [--size WxH] [--dir DIR]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <tbb/global_control.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "document/QBDocument.h"
#include "document/QBMask.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using umbrix::bench::median;
using umbrix::bench::resetPeak;
using umbrix::bench::statusBytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int threads = 2;
    int runs = 5;
    std::size_t width = 6000, height = 4000;
    fs::path dir;
};

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// The peak resident memory `fn` adds above what was resident before it.
template <typename F>
double addedPeak(F&& fn) {
    const double before = statusBytes("VmRSS");
    resetPeak();
    fn();
    return statusBytes("VmHWM") - before;
}

void writeJpeg(const fs::path& path, std::size_t w, std::size_t h) {
    std::vector<unsigned char> rgb(w * h * 3);
    std::mt19937 noise(7);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(y * w + x) * 3];
            const int n = int(noise() % 24) - 12;
            p[0] = static_cast<unsigned char>(std::clamp(int(255 * x / w) + n, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(int(255 * y / h) + n, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(int(128 + 100 * ((x / 97 + y / 61) % 2)) + n, 0, 255));
        }
    auto out = OIIO::ImageOutput::create(path.string());
    OIIO::ImageSpec spec(int(w), int(h), 3, OIIO::TypeDesc::UINT8);
    spec.attribute("Compression", "jpeg:90");
    if (!out || !out->open(path.string(), spec) || !out->write_image(OIIO::TypeDesc::UINT8, rgb.data()) ||
        !out->close())
        throw std::runtime_error("cannot write the photo " + path.string());
}

void plainWrite(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write " + path.string());
        done += std::size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
}

std::vector<std::uint8_t> plainRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--threads") o.threads = std::max(1, std::atoi(value().c_str()));
        else if (a == "--runs") o.runs = std::max(1, std::atoi(value().c_str()));
        else if (a == "--dir") o.dir = value();
        else if (a == "--size") {
            const std::string v = value();
            const auto x = v.find('x');
            if (x == std::string::npos) throw std::runtime_error("--size expects WxH");
            o.width = std::stoul(v.substr(0, x));
            o.height = std::stoul(v.substr(x + 1));
        } else {
            std::cout << "usage: umbrix-bench-document [--threads N] [--runs N] [--size WxH] [--dir DIR]\n";
            return a == "--help" ? 0 : 2;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        if (int code = parse(argc, argv, o); code >= 0) return code;
    } catch (const std::exception& e) {
        std::cerr << "umbrix-bench-document: " << e.what() << "\n";
        return 2;
    }
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(o.threads));
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            umbrix::imageProcessingQueue().sync([] {});
            main.runOnce();
        }
    };

    const fs::path dir = o.dir.empty() ? fs::temp_directory_path() / ("umbrix-bench-document-" + std::to_string(::getpid()))
                                       : o.dir;
    fs::create_directories(dir);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const fs::path photo = dir / "photo.jpg", document = dir / "edit.qbd", plain = dir / "plain.bin";

    writeJpeg(photo, o.width, o.height);
    auto doc = QBDocument::create();
    std::string error;
    if (!doc->setURL(photo, &error) || !doc->writeWorkingCopy(&error)) {
        std::cerr << "umbrix-bench-document: " << error << "\n";
        return 1;
    }
    // Ten layers sized to the photo, each mask painted with its own pattern.
    auto controller = doc->layerController();
    for (int i = 1; i < 10; ++i) controller->addLayerAboveLayer(controller->layers().back());
    settle();
    const auto layers = controller->layers();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        layers[i]->configureWithSize({double(o.width), double(o.height)});
        auto mask = layers[i]->mask();
        runSynchronouslyOnImageProcessingQueue([&] {
            std::uint8_t* p = mask->committedBytes();
            for (std::size_t y = 0; y < o.height; ++y)
                for (std::size_t x = 0; x < o.width; ++x)
                    p[y * o.width + x] = std::uint8_t((x * (i + 1) + y * (11 - i)) / 16 + ((x ^ y) & 7));
        });
    }
    settle();

    std::vector<double> save, write, open, read;
    double savePeak = 0, openPeak = 0, writePeak = 0, readPeak = 0;
    double openKept = 0;  // what the opened document holds (its stack, masks included)
    std::vector<std::uint8_t> bytes;
    for (int r = 0; r < o.runs; ++r) {
        fs::remove(document);
        Clock::time_point t0;
        const double sp = addedPeak([&] {
            t0 = Clock::now();
            if (!doc->writeToPath(document, &error)) throw std::runtime_error(error);
            save.push_back(msSince(t0));
        });
        savePeak = std::max(savePeak, sp);
        bytes = plainRead(document);
        fs::remove(plain);
        const double wp = addedPeak([&] {
            t0 = Clock::now();
            plainWrite(plain, bytes);
            write.push_back(msSince(t0));
        });
        writePeak = std::max(writePeak, wp);
        bytes.clear();
        bytes.shrink_to_fit();

        const double before = statusBytes("VmRSS");
        const double op = addedPeak([&] {
            auto reopened = QBDocument::create();
            t0 = Clock::now();
            if (!reopened->readFromPath(document, &error)) throw std::runtime_error(error);
            open.push_back(msSince(t0));
            openKept = std::max(openKept, statusBytes("VmRSS") - before);
            reopened->close();
        });
        openPeak = std::max(openPeak, op);
        const double rp = addedPeak([&] {
            t0 = Clock::now();
            auto back = plainRead(plain);
            read.push_back(msSince(t0));
            if (back.size() != fs::file_size(document)) throw std::runtime_error("short read");
        });
        readPeak = std::max(readPeak, rp);
    }
    doc->close();
    const double payload = double(fs::file_size(document));
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    std::getline(loadavg, load);

    std::cout << std::fixed << std::setprecision(2);
    std::cout << "document: " << o.width << " x " << o.height << " JPEG of " << mb(double(fs::file_size(photo)))
              << " MB, " << layers.size() << " layers with painted masks; file " << mb(payload) << " MB\n";
    std::cout << "threads " << o.threads << ", median of " << o.runs << " runs, load average " << load << "\n\n";
    std::cout << "operation     ms      plain ms   ratio   (target <= 3)\n";
    std::cout << "save     " << std::setw(9) << median(save) << std::setw(11) << median(write) << std::setw(8)
              << median(save) / median(write) << "\n";
    std::cout << "open     " << std::setw(9) << median(open) << std::setw(11) << median(read) << std::setw(8)
              << median(open) / median(read) << "\n\n";
    std::cout << "peak memory above the resident set before (MB), over the payload (target <= 3):\n";
    std::cout << "save     " << std::setw(9) << mb(savePeak) << std::setw(8) << savePeak / payload
              << "   (plain write " << mb(writePeak) << ")\n";
    std::cout << "open     " << std::setw(9) << mb(openPeak) << std::setw(8) << openPeak / payload
              << "   (plain read " << mb(readPeak) << "); the opened document keeps " << mb(openKept) << " MB ("
              << openKept / payload << " x payload)\n";
    if (o.dir.empty()) fs::remove_all(dir);
    return 0;
}
