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
#include <vector>

#include <OpenImageIO/imageio.h>

#include "imaging/ImageFileOutput.h"
#include "platform/files/AtomicFile.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool readPicture(const std::string& path, OIIO::ImageSpec* spec, std::vector<unsigned char>* pixels) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) return false;
    *spec = in->spec();
    pixels->resize(spec->image_bytes());
    const bool ok = in->read_image(0, 0, 0, spec->nchannels, spec->format, pixels->data());
    in->close();
    return ok;
}

bool writePicture(const std::string& path, OIIO::ImageSpec spec, const std::vector<unsigned char>& pixels) {
    std::string error;
    spec.attribute("compression", "none");
    if (!umbrix::writeImageFile(path, spec, spec.format, pixels.data(), OIIO::AutoStride, &error, "tiff")) {
        std::fprintf(stderr, "fake-app: %s\n", error.c_str());
        return false;
    }
    return true;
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

    if (modes.count("preset") && !presetPath.empty() && !umbrix::writeFileAtomically(presetPath, env("QB_FAKE_PRESET")))
        return 1;
    OIIO::ImageSpec spec;
    std::vector<unsigned char> pixels;
    if (modes.count("same-bytes")) {
        std::ifstream in(work, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        return umbrix::writeFileAtomically(work, bytes) ? 0 : 1;
    }
    if (modes.count("invert") || modes.count("identity")) {
        if (!readPicture(work, &spec, &pixels)) return 1;
        if (modes.count("invert")) {
            const int colour = std::min(3, spec.nchannels);
            const std::size_t count = std::size_t(spec.width) * std::size_t(spec.height);
            for (std::size_t p = 0; p < count; ++p)
                for (int k = 0; k < colour; ++k) {
                    const std::size_t i = p * std::size_t(spec.nchannels) + std::size_t(k);
                    if (spec.format == OIIO::TypeDesc::UINT16) {
                        auto* s = reinterpret_cast<std::uint16_t*>(pixels.data());
                        s[i] = std::uint16_t(65535 - s[i]);
                    } else {
                        pixels[i] = static_cast<unsigned char>(255 - pixels[i]);
                    }
                }
        }
        return writePicture(work, spec, pixels) ? 0 : 1;
    }
    if (modes.count("resize")) {
        if (!readPicture(work, &spec, &pixels)) return 1;
        OIIO::ImageSpec half = spec;
        half.width = std::max(1, spec.width / 2);
        half.height = std::max(1, spec.height / 2);
        half.full_width = half.width;
        half.full_height = half.height;
        std::vector<unsigned char> smaller(half.image_bytes());
        const std::size_t row = half.scanline_bytes();
        for (int y = 0; y < half.height; ++y)
            std::copy_n(pixels.data() + std::size_t(y) * spec.scanline_bytes(), row, smaller.data() + std::size_t(y) * row);
        return writePicture(work, half, smaller) ? 0 : 1;
    }
    return 0;  // cancel: nothing written
}
