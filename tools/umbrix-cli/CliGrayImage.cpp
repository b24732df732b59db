#include "CliGrayImage.h"

#include <OpenImageIO/imageio.h>

namespace umbrix::cli {

std::vector<std::uint8_t> readGray(const std::string& path, int& width, int& height, std::string& error) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        error = OIIO::geterror();
        return {};
    }
    const OIIO::ImageSpec spec = in->spec();
    width = spec.width;
    height = spec.height;
    const int channels = spec.nchannels;
    if (width <= 0 || height <= 0 || channels <= 0 || double(width) * height * channels > 4e9) {
        error = "unsupported size";
        return {};
    }
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * std::size_t(channels));
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, pixels.data())) {
        error = in->geterror();
        return {};
    }
    std::vector<std::uint8_t> gray(std::size_t(width) * height);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        const std::uint8_t* p = &pixels[i * std::size_t(channels)];
        gray[i] = channels >= 3 ? std::uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000) : p[0];
    }
    return gray;
}

}  // namespace umbrix::cli
