#pragma once
// Moving pixels across the host interface during Start: reading the filter
// rectangle into one interleaved picture, and writing the returned picture
// back into the host's planes.
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ImageBuffer.h"
#include "plugin/HostImage.h"
#include "plugin/RenderedBitmap.h"

namespace umbrix::plugin {

// The host's fourth plane of an RGB document with transparency, exactly as
// the host delivered it: w * h samples of b bytes.
struct AlphaPlane {
    ImageBuffer samples;
    int width = 0;
    int height = 0;
    int bytesPerSample = 1;
};

// Whether the document is one the transfer handles: RGB (modes 3 and 11), 8
// or 16 bits a sample, 3 planes or 4 with transparency. Reports
// filterBadParameters and logs why when it is not.
bool documentIsSupported();

// The document's colour space as ICC bytes, empty for none (sRGB): the host's
// profile when it may use profiles and the bytes open as an RGB profile.
std::vector<std::uint8_t> documentProfile();

// Reads the filter rectangle, tile by tile and plane by plane. Null on
// failure, with the result code set; `alpha` receives the alpha plane when
// the document has one (also when the read fails later).
std::unique_ptr<HostImage> CreateImage(std::unique_ptr<AlphaPlane>* alpha);

// Writes `image` back into the host's planes, restoring the fourth plane
// from `alpha` when given. Errors go to the result code.
void UpdateImage(const HostImage& image, const AlphaPlane* alpha);

// `image` rendered into `profile` (empty = sRGB); see RenderedBitmap.
std::unique_ptr<RenderedBitmap> CreateBitmapDataForImageInColorSpace(const HostImage& image,
                                                                     const std::vector<std::uint8_t>& profile);

}  // namespace umbrix::plugin
