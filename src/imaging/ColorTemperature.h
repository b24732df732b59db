#pragma once
// Colour-temperature functions of the pixel-kernel library: the CIE daylight
// locus as linear sRGB, the temperature/tint search for an RGB white, the
// black-body table and the per-pixel colour-temperature shift of non-raw
// images.
#include <cstddef>
#include <cstdint>

// Number of rows of the black-body table: 2000 K .. 40000 K in 100 K steps.
inline constexpr int kBlackBodyRowCount = 381;

using BlackBodyTable = float[kBlackBodyRowCount][3];

// Row i holds the colour of 2000 + 100 i kelvin in linear RGB, scaled so that
// its largest component is 1 (three floats R, G, B a row). Built once on first
// use (thread-safe) from Planck's law and the CIE 1931 observer, with the
// reference rows held at their published values.
const BlackBodyTable& blackBodyWhiteBalance();

// CIE 1931 RGB -> XYZ and its inverse (row-major, single precision).
extern const float CIE_RGB_XYZ[3][3];
extern const float CIE_XYZ_RGB[3][3];
// XYZ -> linear sRGB (D65).
extern const double rgb_xyz[3][3];

// The CIE daylight locus at `temperature` kelvin as linear sRGB, divided by its
// largest component.
void Temperature_to_RGB(double rgb[3], double temperature);

// Finds the temperature whose daylight colour has the blue/red ratio of `rgb`
// (bisection over 2000..15000 K) and the green ratio (tint) against it,
// clamped to 0.2..2.5. Either output pointer may be null.
void RGB_to_Temperature(const double rgb[3], double* temperature, double* green);

// The black-body table row of a temperature (clamped to the table).
void getBlackBodyColorR(float* r, float* g, float* b, float temperature);

// Colour-temperature shift of a non-raw image: `dst` and `src` are packed
// A, R, G, B float buffers of width x height pixels (they may be the same
// buffer). The 5400 K row with tint 1 is the neutral reference.
void PXFX_ColorTemperatureF(float* dst, const float* src, size_t width, size_t height,
                            float temperature, float tint);
