#pragma once
// Hue-selective weighting of the smart brush.
//
// A smart stroke paints only pixels whose hue resembles the hue under the
// brush centre. The process keeps a list of named hue ranges (`colors`); for
// each dab the stroke code fills a 360-entry weight table (whole degrees
// 0..359) from the picked hue with `updateSmartBrush` and multiplies the
// brush value of every pixel by table[hue of the pixel].
//
// Ranges are pairs of degrees (first, second), ends included; first > second
// wraps through 0. Degrees must lie in 0 <= d < 360.
//
// The list is built and the tables are filled on the image-processing queue
// only; the row workers of a dab only read a filled table.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

using HueRange = std::pair<float, float>;

inline constexpr int MAX_ANGLE = 360;

// One named hue range.
struct HLSColor {
    std::string name;
    HueRange detectionRange;        // the colour applies when the picked hue lies in it
    HueRange remapRange;            // where it writes its weights
    std::vector<float> remapValues;  // 0..1, spread evenly over the remap range
};

// The process-wide list of colours; empty until initializeSmartBrush.
std::vector<HLSColor>& colors();

// Empties `colors` and builds the nine built-in colours ("Red", "White",
// "Orange", "Yellow", "Green", "Auqa", "Blue", "Purple", "Magenta"), then
// writes "Smart brush used colors: " with their names to standard error.
void initializeSmartBrush();

// What updateSmartBrush fills: a zero-filled table of MAX_ANGLE weights and
// the hues to apply.
struct SmartBrushRecord {
    float* table = nullptr;
    const float* hues = nullptr;
    std::int32_t count = 0;
};

// For every hue of the record, applies (setRemapFunction) every colour whose
// detection range holds it, in list order: later colours overwrite earlier
// ones where their remap ranges overlap.
void updateSmartBrush(const SmartBrushRecord& record);

// Writes `values`, linearly interpolated over the whole degrees of `range`,
// into `table` (MAX_ANGLE entries); entries outside the range stay. A range
// outside 0..360 (debug builds assert), an empty list, or more values than
// the range has degrees, write nothing and answer false.
bool setRemapFunction(float* table, HueRange range, const std::vector<float>& values);

// Whether hue h lies in the range (first, second), ends included, wrapping
// when first > second. A hue below 0 or from 360 is outside. A range end
// outside 0 <= d < 360 answers false (and asserts in debug builds).
bool inRange360(float h, float first, float second);

// The number of whole degrees a range covers (1 when both ends are equal).
float getLength360(HueRange range);

// Complete pairs (values[0], values[1]), (values[2], values[3]), ... of a
// flat list; an odd count is reported on standard error and the incomplete
// pair ignored.
std::vector<HueRange> cstyleVectorPairFF(const float* values, int count);

// Lists of values in (0, 1] from a flat list in which any other value
// separates the lists and 32767 ends it (as does the end of the span).
std::vector<std::vector<float>> cstyleVectorVectorF(std::span<const float> values);

// Self-check of setRemapFunction: 1.0, 0.8 over the wrapping range 325..320.
// Answers the table; with `print`, writes each non-zero entry ("index value",
// four significant digits) to standard output.
std::vector<float> testRemap(bool print);

// Hue in degrees (0 <= h <= 360; single-precision rounding can reach 360)
// of one float A, R, G, B pixel; 0 for grays.
float PXPixelF2H(const float* argb);
