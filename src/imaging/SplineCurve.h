#pragma once
// Natural cubic spline sampling behind tone curves. Points are (x, y) pairs;
// the sampled tables are single-precision floats owned by the caller.
#include "platform/foundation/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

// Exponent g of the x warp for a curve power p (0..1, 0.5 neutral):
// 1 - (p - 0.5) * 1.5 above 0.5, 1 - (p - 0.5) * 5 otherwise.
// p = 0 gives 3.5, p = 0.5 gives 1, p = 1 gives 0.25.
double QBToneCurvePowerFunction(double p);

// Samples the curve through `points` into n + 1 floats in 0..1 (n >= 1).
// Points are sanitised first: non-finite points are dropped, x and y are
// clamped to 0..1, x is warped to x^(1/g), the points are sorted by x (as
// single-precision values) and points whose warped x compare equal are merged,
// the one given last winning. Fewer than two remaining points give the
// identity table T[i] = i / n. Entry i is the spline at n * (i / n)^(1/g).
// A g that is not a positive finite number is treated as 1.
// The result is always finite.
std::unique_ptr<float[]> CreatePreparedSplineCurve(const std::vector<umbrix::Point>& points, int64_t n,
                                                   double g);

// Samples the natural spline through `points` (already sorted by x and scaled
// to 0..n in both coordinates) at the integers 0..n+1, normalised back by 1/n:
// a buffer of n + 2 floats in 0..1. Left of the first point the entries hold
// the first point's y, from the last point's x on the last point's y.
// Segments are evaluated concurrently. Answers null for fewer than two points.
std::unique_ptr<float[]> CreateSplineCurve(const std::vector<umbrix::Point>& points, int64_t n);

// Second derivatives M_0..M_(m-1) of the natural cubic spline through the
// points (M_0 = M_(m-1) = 0); empty for fewer than two points.
std::vector<double> SecondDerivative(const std::vector<umbrix::Point>& points);
