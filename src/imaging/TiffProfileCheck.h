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

namespace umbrix {

// Reads `size` bytes at `offset` into `out`; false when the source is shorter.
using TiffByteReader = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// True unless the source is a TIFF (classic or BigTIFF) that embeds a colour
// profile whose header or tag table points outside the profile. Sources that
// are not TIFFs, and directory chains too damaged to follow, answer true: the
// decoder refuses those itself.
bool tiffEmbeddedProfilesAreSound(const TiffByteReader& read);

// False (with the reason in `why`) when the first directory of a TIFF
// declares strips or tiles that lie, wholly or in part, past `fileSize`: a
// file cut short or a strip offset past the end. The decoder would read
// garbage or nothing there. Anything that is not a readable TIFF answers true.
bool tiffStripsLieInside(const TiffByteReader& read, uint64_t fileSize, std::string* why);

// The ISO speed (EXIF tag 34855, the first value) of a TIFF's first
// directory's EXIF directory; none when absent or not a readable TIFF. (The
// decoder's TIFF reader skips this array-valued tag.)
std::optional<uint64_t> tiffExifISOSpeed(const TiffByteReader& read);

// Whether `profile` (an ICC profile's bytes) has a sound header and tag table.
bool iccProfileIsSound(const uint8_t* profile, size_t size);

}  // namespace umbrix
