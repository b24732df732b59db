#pragma once
// The round brush's falloff table and stamp, cached for the whole process.
//
// The falloff table holds the brush value 0..255 by normalised distance from
// the dab centre (index 0 the centre, 255 the outer edge): full strength up to
// the inner radius, then a Gaussian falling to about 0.0006 at the outer
// radius. The stamp holds the values of a whole dab square of side
// floor(2 outer + 1), centred on column and row floor(outer).
//
// One table and stamp are kept and rebuilt only when the radii change, so a
// stroke with a constant radius reuses them. Used on the image-processing
// queue (the cache itself is guarded, and a stamp stays valid while anyone
// holds it).
#include <cstddef>
#include <cstdint>
#include <memory>

struct BrushStamp {
    std::size_t side = 0;
    std::unique_ptr<std::uint8_t[]> bytes;  // side x side, rows top first
};

// Fills `table` (256 entries) with the falloff for the radii and answers the
// stamp; null (the table still filled) when the stamp cannot be allocated.
std::shared_ptr<const BrushStamp> createLookup(std::int32_t* table, float inner, float outer);

// How many times createLookup has built a table and stamp (for tests).
std::uint64_t brushLookupBuildCount();
