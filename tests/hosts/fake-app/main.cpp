// fake-app: a stand-in for the application in host mode. It records its
// arguments, whether the preset file existed at launch (and its bytes) and
// the mode of the work file's folder into the JSON file $QB_FAKE_RECORD, then
// acts on the work file (its first argument) as $QB_FAKE_MODE says, a
// comma-separated list of:
//   wait-go    first wait until the file $QB_FAKE_GO exists
//   invert     write the picture back with every colour sample inverted
//   identity   decode and write the same pixels back (a new encoding)
//   same-bytes write the file's own bytes back over it
//   resize     write a picture of half the width and height
//   preset     write $QB_FAKE_PRESET into the file after -QBPresetPath
//   copy       copy the work file, as it came, to $QB_FAKE_COPY
//   cancel     exit without writing (also the default)
//   crash      end by SIGABRT
//   hang       never end on its own
// Every write goes through the atomic writer, as the application's do.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <cstdint>
#include <vector>

#include <tiffio.h>

#include "platform/files/AtomicFile.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A picture as the exchange carries it: 8 or 16-bit samples, contiguous.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::uint16_t channels = 0, bits = 0;
    std::vector<unsigned char> pixels;
    std::size_t rowBytes() const { return std::size_t(width) * channels * (bits / 8); }
};

bool readPicture(const std::string& path, Picture* p) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p->width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p->height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p->channels);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p->bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    bool ok = planar == PLANARCONFIG_CONTIG && (p->bits == 8 || p->bits == 16) &&
              std::size_t(TIFFScanlineSize(tif)) == p->rowBytes();
    if (ok) {
        p->pixels.resize(p->rowBytes() * p->height);
        for (std::uint32_t y = 0; ok && y < p->height; ++y)
            ok = TIFFReadScanline(tif, p->pixels.data() + y * p->rowBytes(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// Writes through the atomic writer: the encoder fills its temporary.
bool writePicture(const std::string& path, const Picture& p) {
    return umbrix::writeFileAtomically(path, [&](umbrix::AtomicFile& file) {
        TIFF* tif = TIFFOpen(file.temporaryPath().c_str(), "w");
        if (!tif) return false;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.channels);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(64));
        if (p.channels == 4 || p.channels == 2) {
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        bool ok = true;
        std::vector<unsigned char> row(p.rowBytes());
        for (std::uint32_t y = 0; ok && y < p.height; ++y) {
            std::copy_n(p.pixels.data() + y * p.rowBytes(), row.size(), row.data());
            ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
        }
        TIFFClose(tif);
        return ok;
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::set<std::string> modes;
    {
        std::stringstream list(env("QB_FAKE_MODE"));
        std::string m;
        while (std::getline(list, m, ',')) modes.insert(m);
    }
    const std::string work = args.empty() ? std::string() : args[0];
    std::string presetPath;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-QBPresetPath") presetPath = args[i + 1];

    nlohmann::json record;
    record["args"] = args;
    record["pid"] = int(::getpid());
    {
        std::ifstream preset(presetPath, std::ios::binary);
        record["presetExisted"] = bool(preset);
        if (preset) record["presetAtLaunch"] = std::string(std::istreambuf_iterator<char>(preset), {});
    }
    struct stat st {};
    const std::string folder = work.substr(0, work.rfind('/'));
    if (!work.empty() && ::lstat(folder.c_str(), &st) == 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
        record["folderMode"] = mode;
    }
    if (const std::string out = env("QB_FAKE_RECORD"); !out.empty())
        umbrix::writeFileAtomically(out, record.dump());

    if (modes.count("wait-go"))
        while (::access(env("QB_FAKE_GO").c_str(), F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (modes.count("crash")) {
        const rlimit none{0, 0};  // no core file
        ::setrlimit(RLIMIT_CORE, &none);
        std::abort();
    }
    if (modes.count("hang"))
        for (;;) ::pause();

    if (modes.count("copy")) {
        std::ifstream in(work, std::ios::binary);
        if (!umbrix::writeFileAtomically(env("QB_FAKE_COPY"), std::string(std::istreambuf_iterator<char>(in), {})))
            return 1;
    }
    if (modes.count("preset") && !presetPath.empty() && !umbrix::writeFileAtomically(presetPath, env("QB_FAKE_PRESET")))
        return 1;
    Picture picture;
    if (modes.count("same-bytes")) {
        std::ifstream in(work, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        return umbrix::writeFileAtomically(work, bytes) ? 0 : 1;
    }
    if (modes.count("invert") || modes.count("identity")) {
        if (!readPicture(work, &picture)) return 1;
        if (modes.count("invert")) {
            const int colour = std::min(3, int(picture.channels));
            const std::size_t count = std::size_t(picture.width) * picture.height;
            for (std::size_t p = 0; p < count; ++p)
                for (int k = 0; k < colour; ++k) {
                    const std::size_t i = p * picture.channels + std::size_t(k);
                    if (picture.bits == 16) {
                        auto* s = reinterpret_cast<std::uint16_t*>(picture.pixels.data());
                        s[i] = std::uint16_t(65535 - s[i]);
                    } else {
                        picture.pixels[i] = static_cast<unsigned char>(255 - picture.pixels[i]);
                    }
                }
        }
        return writePicture(work, picture) ? 0 : 1;
    }
    if (modes.count("resize")) {
        if (!readPicture(work, &picture)) return 1;
        Picture half = picture;
        half.width = std::max<std::uint32_t>(1, picture.width / 2);
        half.height = std::max<std::uint32_t>(1, picture.height / 2);
        half.pixels.assign(half.rowBytes() * half.height, 0);
        for (std::uint32_t y = 0; y < half.height; ++y)
            std::copy_n(picture.pixels.data() + y * picture.rowBytes(), half.rowBytes(), half.pixels.data() + y * half.rowBytes());
        return writePicture(work, half) ? 0 : 1;
    }
    return 0;  // cancel: nothing written
}
