#pragma once
// A structural check of the colour profiles embedded in a TIFF file (tag
// 34675 of every directory), made before the file reaches the decoder: the
// decoder's profile reader trusts the profile's tag table and reads wherever
// its offsets point, so a crafted profile could crash it.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace umbrix {

// Reads `size` bytes at `offset` into `out`; false when the source is shorter.
using TiffByteReader = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// True unless the source is a TIFF (classic or BigTIFF) that embeds a colour
// profile whose header or tag table points outside the profile. Sources that
// are not TIFFs, and directory chains too damaged to follow, answer true: the
// decoder refuses those itself.
bool tiffEmbeddedProfilesAreSound(const TiffByteReader& read);

// Whether `profile` (an ICC profile's bytes) has a sound header and tag table.
bool iccProfileIsSound(const uint8_t* profile, size_t size);

}  // namespace umbrix
