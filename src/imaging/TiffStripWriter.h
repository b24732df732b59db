#pragma once
// The pixel strips of a TIFF written on all cores. The TIFF encoder writes a
// short file first (the picture's first strip, with every tag, colour
// profile and metadata directory it makes); this then puts the whole
// picture's strips behind the header, deflate-compressed in parallel (with the
// horizontal predictor, as the encoder does) or stored plain, moves the
// encoder's directories and values behind them and points a new first
// directory at the strips.
#include <cstddef>
#include <cstdint>
#include <string>

namespace umbrix {

struct TiffStripPicture {
    const std::uint8_t* pixels = nullptr;  // height rows of width x channels samples
    std::size_t stride = 0;                // bytes between rows
    std::uint32_t width = 0, height = 0;
    int channels = 0;                      // 1 ... 4, interleaved
    int bits = 0;                          // 8 or 16 (host order)
    std::uint32_t rowsPerStrip = 0;
    bool deflate = false;                  // deflate, else uncompressed
    int level = 1;                         // deflate level 1 ... 9
};

// Rows a strip holds: about 1 MB of samples.
std::uint32_t tiffRowsPerStrip(std::size_t rowBytes, std::uint32_t height);

// Rewrites the file open as `fd`, a little-endian classic TIFF the encoder
// wrote uncompressed with the picture's first min(height, rowsPerStrip) rows
// as its only strip, into the whole picture. False when the file is not laid
// out that way (nothing is written then; the caller writes the picture
// another way) or a write failed (`error` then says why; the file is garbage).
bool finishTiffStrips(int fd, const TiffStripPicture& picture, std::string* error);

}  // namespace umbrix
