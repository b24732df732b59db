#pragma once
// Undefined EXIF rationals (stored as 0/0, such as the unknown apertures of
// a zoom lens's LensInfo) survive an export as they were stored. The decoder
// reads them as NaN and the encoder would turn NaN into a huge number, so
// after encoding, those positions are written back as 0/0 in the file's EXIF
// directories.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <OpenImageIO/imageio.h>

namespace umbrix {

struct UndefinedRational {
    int tag = 0;    // EXIF or TIFF tag number
    int index = 0;  // position within the tag's values
};

// The rational-typed EXIF entries of `spec` whose values are NaN.
std::vector<UndefinedRational> undefinedRationals(const OIIO::ImageSpec& spec);

// Reads or writes `size` bytes at `offset` of a TIFF-structured block (an
// EXIF block or a whole TIFF file); false when out of range or failing.
using ExifByteRead = std::function<bool(std::uint64_t offset, std::size_t size, std::uint8_t* out)>;
using ExifByteWrite = std::function<bool(std::uint64_t offset, std::size_t size, const std::uint8_t* in)>;

// Sets the listed rationals to 0/0 in the first directory of the block and
// in its Exif and GPS directories. Answers how many were written; damaged or
// foreign structures are left alone.
int restoreUndefinedRationals(const ExifByteRead& read, const ExifByteWrite& write,
                              const std::vector<UndefinedRational>& rationals);

}  // namespace umbrix
