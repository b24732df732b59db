// libFuzzer target for loading encoded image bytes (QBImage::imageWithData):
// every format sniffer, the decoders behind it, the raw road, the 16-bit
// staging and the colour transform. Every input must give an image or null,
// never a crash, a leak or an allocation beyond the load limits.
//
// Seed corpus: fuzz/corpus/image_data/ (tiny fixture files written by the
// imaging tests' fixture generator).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "imaging/ImageLoadLimits.h"
#include "imaging/QBImage.h"

// OpenImageIO 2.4's PNG reader leaves a small error string behind when libpng
// long-jumps out of its read callback on a damaged file (the string's
// destructor is skipped). That is the library's, not ours: leave it out of
// the leak report so the fuzzer keeps looking at our code. The same goes for
// the movie reader it tries last on data no image reader takes: FFmpeg can
// keep a few hundred bytes of a probe it gave up on.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:PNGInput::PngReadCallback\nleak:ImageInput::geterror\nleak:av_malloc\nleak:libavformat\nleak:libavcodec\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small caps keep every run inside the fuzzer's memory limit.
    umbrix::ImageLoadLimits limits;
    limits.maxPixels = 4'000'000;
    limits.maxSide = 8192;
    limits.maxRawMemoryMB = 256;
    umbrix::setImageLoadLimits(limits);
    OIIO::attribute("threads", 1);
    OIIO::attribute("limits:imagesize_MB", 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    auto image = QBImage::imageWithData(bytes);
    if (image) {
        // The buffer must be whole: touch the first and last pixel.
        const size_t n = image->imageWidth() * image->imageHeight() * 4;
        volatile float first = image->data()[0];
        volatile float last = image->data()[n - 1];
        (void)first;
        (void)last;
    }
    return 0;
}
