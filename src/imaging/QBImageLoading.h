#pragma once
// Free functions of the image loaders (QBImage's loading operations are
// declared in QBImage.h and implemented in QBImageLoading.cpp).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "imaging/CamData.h"
#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"

namespace umbrix {
class ImageDecoder;
}

// The property dictionary of the decoder source's first image, with the
// orientation entries removed (top level and "{TIFF}", which is added empty
// when absent). Null without a source.
std::shared_ptr<umbrix::ImageProperties> ExtractProperties(const umbrix::ImageDecoder* source);

// Shooting data from the "{Exif}" group: exposure time, the last ISO rating,
// the f-number (from the aperture value when absent) and the focal length; a
// missing entry gives 0. Nothing when `exif` is null; zeros when `properties`
// is null.
void ExtractTechnnicalInfo(const umbrix::ImageProperties* properties, ExifData* exif);

// Decodes the source's first image into `image`. Answers true with the EXIF
// orientation (0 when absent), the depth entry and the properties (orientation
// removed, "{TIFF}" "Software" set to this program); false with orientation
// -1, depth 8 and no properties when nothing decodes. `type` is always the
// source's type identifier. Any output pointer may be null.
bool CreateCGImageFromSource(umbrix::ImageDecoder* source, umbrix::PlatformBitmap* image,
                             std::int64_t* orientation, std::int64_t* depth,
                             std::shared_ptr<umbrix::ImageProperties>* properties, std::string* type,
                             ExifData* exif);

// The "{TIFF}" "Software" entry written by the decoder road: bundle name and
// short version, or "Umbrix" when the build names neither.
std::string QBSoftwareName();

// out (size x 3) = in · (inᵀ in)⁻¹, i.e. the inverse of inᵀ for a 3 x 3 input.
// Gauss-Jordan with partial pivoting; a vanishing pivot gives the identity.
void pseudoinverse(const double (*in)[3], double (*out)[3], int size);

// Turns a decoded bitmap into packed A, R, G, B floats in the working space:
// the 16-bit X, R, G, B staging, the perceptual colour transform from the
// bitmap's profile and the scaling by 1/65535. An untagged bitmap (RGB is
// then sRGB, gray the sRGB-curve gray) or one tagged with the working profile
// keeps the staged values exactly. Matrix-and-curves profiles convert through
// MatrixShaperTransform, others through Little CMS; rows run on all cores.
// `out` holds width x height x 4 floats. False when the layout is not one the
// staging knows.
bool QBConvertBitmapToWorkingFloat(const umbrix::PlatformBitmap& image, float* out);

// Rows y0 .. y1 - 1 of a source picture as one block: answers the first row
// and sets `stride` to the distance in bytes between rows; may read them into
// `scratch` (the calling thread's own) and point there. Null when the rows
// cannot be read. Called from many threads at once.
using RowBlockReader =
    std::function<const std::uint8_t*(std::size_t y0, std::size_t y1, std::vector<std::uint8_t>& scratch,
                                      std::size_t* stride)>;

// QBConvertBitmapToWorkingFloat for rows that `readRows` supplies: `layout`
// describes them (its bytes may be empty; bytesPerRow is a row's size). The
// same values come out as from a bitmap holding those rows. False also when
// a block cannot be read.
bool QBConvertRowsToWorkingFloat(const umbrix::PlatformBitmap& layout, const RowBlockReader& readRows, float* out);
