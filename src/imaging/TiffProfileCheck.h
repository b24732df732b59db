#pragma once
// A structural check of the colour profiles embedded in a TIFF file (tag
// 34675 of every directory), made before the file reaches the decoder: the
// decoder's profile reader trusts the profile's tag table and reads wherever
// its offsets point, so a crafted profile could crash it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace umbrix {

// Reads `size` bytes at `offset` into `out`; false when the source is shorter.
using TiffByteReader = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// True unless the source is a TIFF (classic or BigTIFF) that embeds a colour
// profile whose header or tag table points outside the profile. Sources that
// are not TIFFs, and directory chains too damaged to follow, answer true: the
// decoder refuses those itself.
bool tiffEmbeddedProfilesAreSound(const TiffByteReader& read);

// False (with the reason in `why`) when the first directory of a TIFF lies
// past `fileSize`, or declares strips or tiles that lie, wholly or in part,
// past it: a file cut short or a strip offset past the end. The decoder would read
// garbage or nothing there. Anything that is not a readable TIFF answers true.
bool tiffStripsLieInside(const TiffByteReader& read, uint64_t fileSize, std::string* why);

// The ISO speed (EXIF tag 34855, the first value) of a TIFF's first
// directory's EXIF directory; none when absent or not a readable TIFF. (The
// decoder's TIFF reader skips this array-valued tag.)
std::optional<uint64_t> tiffExifISOSpeed(const TiffByteReader& read);

// The first directory of a TIFF whose pixels are stored simply: one
// interleaved image in strips of unsigned 8 or 16-bit samples (gray or RGB,
// optionally with extra samples), uncompressed, or deflate-compressed in a
// little-endian file (with or without the horizontal predictor); every strip
// inside the source, an uncompressed one complete. Such rows can be read
// straight from the source, without the decoder. Rows follow each other
// inside a strip.
struct TiffPlainStrips {
    uint64_t width = 0, height = 0;
    int bitsPerSample = 0;     // 8 or 16
    int samplesPerPixel = 0;   // every sample of a pixel, extra ones included
    bool littleEndian = true;  // byte order of 16-bit samples
    uint64_t rowsPerStrip = 0;
    uint64_t rowBytes = 0;
    std::vector<uint64_t> stripOffsets;  // one per strip, in row order
    std::vector<uint64_t> stripBytes;    // their stored sizes
    bool deflate = false;                // zlib streams, else plain rows
    bool predictor = false;              // horizontal differencing (deflate only)
};

// The simple layout of the first directory; none for anything else (other
// compressions, tiles, planes, other sample kinds, a photometric other than
// gray or RGB, strips short or past `sourceSize`).
std::optional<TiffPlainStrips> tiffPlainStrips(const TiffByteReader& read, uint64_t sourceSize);

// Whether `profile` (an ICC profile's bytes) has a sound header and tag table.
bool iccProfileIsSound(const uint8_t* profile, size_t size);

}  // namespace umbrix
