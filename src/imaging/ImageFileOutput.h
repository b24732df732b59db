#pragma once
// Writes one picture through OpenImageIO into a file, atomically (the old
// file stays whole unless the new one was completely written) and with every
// encoder and file-system error reported, never ending the process.
#include <string>

#include <OpenImageIO/imageio.h>

namespace umbrix {

// `spec` describes the picture (sizes, channels, metadata, encoder options);
// `pixels` holds spec.height rows of `format` samples, `ystride` bytes apart
// (AutoStride: packed). The whole picture goes to the encoder at once, so
// the TIFF encoder compresses its strips on all cores. `formatName` picks
// the encoder ("jpeg", "tiff", ...); empty: the one `path`'s extension names.
bool writeImageFile(const std::string& path, OIIO::ImageSpec spec, OIIO::TypeDesc format, const void* pixels,
                    OIIO::stride_t ystride, std::string* error, const std::string& formatName = {});

}  // namespace umbrix
