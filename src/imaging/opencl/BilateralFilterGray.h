#pragma once
// Bilateral filter of a float gray plane, on an OpenCL device or on the CPU.
//
// The filter: every pixel becomes the weighted mean of its 7 x 7 window
// (edges repeated), each neighbour weighted by
//   exp(-((dx^2 + dy^2) / (2 * 2^2) + (v - centre)^2 / (2 * 0.1^2))).
// The widths are fixed in the kernel resources/opencl/bilateral_filter.cl; the
// C++ filter computes the same exponents and adds the same terms, the kernel in
// another order (a window row at a time), so the two agree to a few units in
// the last place.
#include <cstdint>
#include <string>

struct BilateralFilterResult {
    enum class Ran { OpenCL, CPU, Failed };
    Ran ran = Ran::Failed;
    std::string device;  // the OpenCL device that ran the kernel
    bool ok() const { return ran != Ran::Failed; }
};

// Optional timings of one OpenCL call, in seconds.
struct BilateralFilterTiming {
    double setup = 0;   // platform, context, program build, kernel and queue
    double kernel = 0;  // the kernel itself (event profiling)
    double total = 0;   // the whole call
};

// Compiles the kernel from the resources folder (never from a path a caller
// chooses), runs it over the plane on a GPU when there is one, else on any
// OpenCL device, and reads the result into the destination. With no OpenCL
// platform, device or context the C++ filter fills the destination and the
// result says Ran::CPU. Any other failure prints its message to standard
// error, releases everything made so far, leaves the destination untouched
// and answers Ran::Failed.
BilateralFilterResult bilateral_filter_gray_cl(const float* source, float* destination, std::uint32_t width,
                                               std::uint32_t height, BilateralFilterTiming* timing = nullptr);

// The same filter in C++, rows on all cores. Source and destination differ.
void bilateral_filter_gray_cpu(const float* source, float* destination, std::uint32_t width, std::uint32_t height);
