#pragma once
// Baseline JPEG compression on all cores. The picture is cut into bands of
// whole MCU rows; each band is compressed by its own libjpeg compressor, and
// the bands' entropy-coded data are joined with restart markers. Each band
// is exactly one restart interval, so a decoder starts every band's DC
// prediction afresh just as its compressor did: the file decodes to the same
// samples as one compressed in a single pass with the same tables.
//
// The markers in front of the scan (the APPn metadata, comments, tables and
// frame) are taken from a JPEG of a strip of the same picture written by
// another encoder with the same settings, so the metadata it writes is kept
// byte for byte. The bands are compressed with that strip's quantisation
// tables and sampling factors, and their own tables are checked against it:
// anything this encoder cannot reproduce (progressive or arithmetic coding,
// 12-bit samples, a colour transform of its own, optimised Huffman tables)
// makes prepare() answer false, and the caller uses the other encoder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace umbrix {

class JpegBandEncoder {
public:
    JpegBandEncoder();
    ~JpegBandEncoder();
    JpegBandEncoder(const JpegBandEncoder&) = delete;
    JpegBandEncoder& operator=(const JpegBandEncoder&) = delete;

    // Reads the settings from `strip` (a complete JPEG file `width` samples
    // wide with `channels` (1 or 3) channels, of any height) for a picture of
    // `height` rows. `bandRows` (MCU rows a band; 0: a size that keeps every
    // core busy) is for tests. False (why in `reason`) when the strip cannot
    // be followed or the picture is too small to be worth cutting.
    bool prepare(const std::vector<std::uint8_t>& strip, std::size_t width, std::size_t height, int channels,
                 std::string* reason, int bandRows = 0);

    // The file's bytes, handed over in order: the strip's markers with the
    // picture's height, the restart interval and the scan header, then each
    // band's data behind its restart marker, then the end marker. False as
    // soon as the sink answers false.
    using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

    // Compresses `height` rows of 8-bit interleaved samples, `stride` bytes
    // apart, band by band on all cores, and hands the file to `sink` as it
    // grows (each band as soon as those above it are out), so writing
    // overlaps compressing. False (why in `error`) on failure; what was
    // handed over is then to be thrown away.
    bool encode(const std::uint8_t* pixels, std::size_t stride, const Sink& sink, std::string* error);

private:
    struct Band;
    struct Layout;
    std::unique_ptr<Layout> layout_;
    std::vector<Band> bands_;
};

}  // namespace umbrix
