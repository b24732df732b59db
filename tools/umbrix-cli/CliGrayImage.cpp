#include "CliGrayImage.h"

#include <OpenImageIO/imageio.h>
#include "imaging/ImageDecoder.h"

namespace umbrix::cli {

std::vector<std::uint8_t> readGray(const std::string& path, int& width, int& height, std::string& error) {
    // Through the loader's checks: a regular file, the size caps, the
    // declared size against the file before anything is allocated.
    auto in = umbrix::ImageDecoder::openFile(path, &error);
    if (!in || !in->checkDeclaredSize(&error)) return {};
    const OIIO::ImageSpec spec = in->spec();
    width = spec.width;
    height = spec.height;
    const int channels = spec.nchannels;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * std::size_t(channels));
    if (!in->readImage(channels, OIIO::TypeDesc::UINT8, pixels.data(), &error)) return {};
    std::vector<std::uint8_t> gray(std::size_t(width) * height);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const std::uint8_t* p = &pixels[i * std::size_t(channels)];
        gray[i] = channels >= 3 ? std::uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000) : p[0];
    }
    return gray;
}

}  // namespace umbrix::cli
