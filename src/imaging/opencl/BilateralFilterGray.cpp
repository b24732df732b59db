/*
 * Smooths a grey float image with a 7 x 7 bilateral filter, in which near neighbours of similar
 * value count most, so edges stay sharp. The OpenCL route picks a device, builds the kernel from a
 * resource file, uploads the pixels, runs the kernel and reads the result back. When OpenCL is not
 * compiled in, or no device or context can be had, the C++ filter does the work instead. A failure
 * after that point prints a message and returns the default result, without running the C++
 * filter.
 */
#include "imaging/opencl/BilateralFilterGray.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "imaging/kernels/KernelParallel.h"
#include "platform/foundation/ResourcesDirectory.h"

#if defined(UMBRIX_HAVE_OPENCL)
#include <CL/cl.h>
#endif

namespace {

constexpr int kRadius = 3;
constexpr float kSpatialScale = 0.125f;  // 1 / (2 sigma_s^2), sigma_s = 2
// A difference of 0.1 gives exp(-0.5), about 0.61; one of 0.5 gives exp(-12.5), about 0.000004, so
// pixels across a strong edge hardly count.
constexpr float kRangeScale = 50.0f;     // 1 / (2 sigma_r^2), sigma_r = 0.1

void say(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

BilateralFilterResult onCpu(const float* source, float* destination, std::uint32_t width, std::uint32_t height) {
    bilateral_filter_gray_cpu(source, destination, width, height);
    BilateralFilterResult r;
    r.ran = BilateralFilterResult::Ran::CPU;
    return r;
}

#if defined(UMBRIX_HAVE_OPENCL)

// Everything one call creates, released on every way out.
struct ClObjects {
    cl_context context = nullptr;
    cl_program program = nullptr;
    cl_kernel kernel = nullptr;
    cl_command_queue queue = nullptr;
    cl_mem input = nullptr;
    cl_mem output = nullptr;
    cl_event event = nullptr;
    // Handles stay null until their create call succeeds, so an early return releases just what
    // exists.
    ~ClObjects() {
        if (event) clReleaseEvent(event);
        if (input) clReleaseMemObject(input);
        if (output) clReleaseMemObject(output);
        if (kernel) clReleaseKernel(kernel);
        if (program) clReleaseProgram(program);
        if (queue) clReleaseCommandQueue(queue);
        if (context) clReleaseContext(context);
    }
};

// A GPU of any platform first, else the first device of any type.
bool pickDevice(cl_device_id& device) {
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return false;
    std::vector<cl_platform_id> platforms(count);
    if (clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS) return false;
    // Type is the outer loop, so a GPU on the last platform is preferred to a CPU on the first.
    for (cl_device_type type : {cl_device_type(CL_DEVICE_TYPE_GPU), cl_device_type(CL_DEVICE_TYPE_ALL)})
        for (cl_platform_id p : platforms)
            if (clGetDeviceIDs(p, type, 1, &device, nullptr) == CL_SUCCESS) return true;
    return false;
}

std::string deviceName(cl_device_id device) {
    char name[256] = {};
    clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name - 1, name, nullptr);
    return name;
}

#endif

}  // namespace

void bilateral_filter_gray_cpu(const float* source, float* destination, std::uint32_t width, std::uint32_t height) {
    if (!source || !destination || width == 0 || height == 0) return;
    const int w = int(width), h = int(height);
    // A row writes only its own part of destination and reads only source, so rows do not depend
    // on each other as long as the two buffers do not overlap.
    umbrix::kernels::forEachRow(h, [&](int32_t y) {
        for (int x = 0; x < w; ++x) {
            const float centre = source[std::size_t(y) * width + std::size_t(x)];
            float sum = 0.0f;
            float weights = 0.0f;
            for (int dy = -kRadius; dy <= kRadius; ++dy) {
                // Coordinates are clamped to the picture, which repeats the border: for y = 0, the
                // offsets -3 to 0 all read row 0.
                const int yy = std::min(std::max(y + dy, 0), h - 1);
                const float* row = source + std::size_t(yy) * width;
                for (int dx = -kRadius; dx <= kRadius; ++dx) {
                    const int xx = std::min(std::max(x + dx, 0), w - 1);
                    const float v = row[xx];
                    const float d = v - centre;
                    // The two exponents are added, so one exp gives the product of the spatial and
                    // range weights. A corner neighbour (3, 3) of equal value gets exp(-18 *
                    // 0.125), about 0.105.
                    const float wgt = std::exp(-(float(dx * dx + dy * dy) * kSpatialScale + d * d * kRangeScale));
                    sum += wgt * v;
                    weights += wgt;
                }
            }
            // The centre pixel has weight exp(0) = 1, so for finite input the divisor is at least
            // 1.
            destination[std::size_t(y) * width + std::size_t(x)] = sum / weights;
        }
    });
}

BilateralFilterResult bilateral_filter_gray_cl(const float* source, float* destination, std::uint32_t width,
                                               std::uint32_t height, BilateralFilterTiming* timing) {
    const auto t0 = std::chrono::steady_clock::now();
    BilateralFilterResult result;
    // Null pointers give the default result; the C++ filter would return silently and still be
    // reported as CPU.
    if (!source || !destination) return result;
    // OpenCL rejects buffers of zero bytes, so empty images never get that far.
    if (width == 0 || height == 0) return onCpu(source, destination, width, height);
#if !defined(UMBRIX_HAVE_OPENCL)
    say("Error: Failed to create a device group!");
    return onCpu(source, destination, width, height);
#else
    ClObjects cl;
    cl_int err = CL_SUCCESS;

    // 1-2. Device and context; without them the C++ filter runs.
    cl_device_id device = nullptr;
    if (!pickDevice(device)) {
        say("Error: Failed to create a device group!");
        return onCpu(source, destination, width, height);
    }
    cl.context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err);
    if (!cl.context || err != CL_SUCCESS) {
        say("Error: Failed to create a compute context!");
        return onCpu(source, destination, width, height);
    }

    // 3.
    cl_bool images = CL_FALSE;
    // Only printed: the filter uses plain buffers, and no later step depends on the answer.
    clGetDeviceInfo(device, CL_DEVICE_IMAGE_SUPPORT, sizeof images, &images, nullptr);
    std::fprintf(stderr, "OpenCL images support: %u\n", unsigned(images));

    // 4. The kernel source, from the resources folder only.
    const std::string path = (umbrix::foundation::resourcesDirectory() / "opencl" / "bilateral_filter.cl").string();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "Failed to open OpenCL source file: '%s'\n", path.c_str());
        return result;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    // 5-7. Program and kernel.
    const char* sources[] = {text.c_str()};
    cl.program = clCreateProgramWithSource(cl.context, 1, sources, nullptr, &err);
    if (!cl.program || err != CL_SUCCESS) {
        say("Error: Failed to create compute program!");
        return result;
    }
    if (clBuildProgram(cl.program, 1, &device, nullptr, nullptr, nullptr) != CL_SUCCESS) {
        say("Error: Failed to build program executable!");
        char log[2048] = {};
        clGetProgramBuildInfo(cl.program, device, CL_PROGRAM_BUILD_LOG, sizeof log - 1, log, nullptr);
        std::fprintf(stderr, "%s\n", log);
        return result;
    }
    cl.kernel = clCreateKernel(cl.program, "bilateral_filter", &err);
    if (!cl.kernel || err != CL_SUCCESS) {
        say("Error: Failed to create compute kernel!");
        return result;
    }

    // 8. The queue (profiled only when timings are asked for).
    cl.queue = clCreateCommandQueue(cl.context, device, timing ? CL_QUEUE_PROFILING_ENABLE : 0, &err);
    if (!cl.queue || err != CL_SUCCESS) {
        say("Error: Failed to create a command commands!");
        return result;
    }

    // 9-10. Buffers and the upload.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    const std::size_t bytes = count * sizeof(float);
    // The access flags are from the kernel's side: it reads input and writes output.
    cl.input = clCreateBuffer(cl.context, CL_MEM_READ_ONLY, bytes, nullptr, &err);
    cl.output = clCreateBuffer(cl.context, CL_MEM_WRITE_ONLY, bytes, nullptr, &err);
    if (!cl.input || !cl.output) {
        say("Error: Failed to allocate device memory!");
        return result;
    }
    // The blocking write (CL_TRUE) returns once source has been copied out, so the queue no longer
    // needs the caller's buffer.
    if (clEnqueueWriteBuffer(cl.queue, cl.input, CL_TRUE, 0, bytes, source, 0, nullptr, nullptr) != CL_SUCCESS) {
        say("Error: Failed to write to source array!");
        return result;
    }

    // 11-12. Arguments and the work-group size.
    const cl_uint w = width, h = height;
    // Arguments go by position, so this order must match the kernel's parameters. Or-ing the codes
    // keeps a failure of any call visible in the one test.
    err = clSetKernelArg(cl.kernel, 0, sizeof(cl_mem), &cl.input);
    err |= clSetKernelArg(cl.kernel, 1, sizeof(cl_mem), &cl.output);
    err |= clSetKernelArg(cl.kernel, 2, sizeof(cl_uint), &w);
    err |= clSetKernelArg(cl.kernel, 3, sizeof(cl_uint), &h);
    if (err != CL_SUCCESS) {
        std::fprintf(stderr, "Error: Failed to set kernel arguments! %d\n", err);
        return result;
    }
    std::size_t group = 0;
    err = clGetKernelWorkGroupInfo(cl.kernel, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof group, &group, nullptr);
    // A zero group size would make the rounding below divide by zero.
    if (err != CL_SUCCESS || group == 0) {
        std::fprintf(stderr, "Error: Failed to retrieve kernel work group info! %d\n", err);
        return result;
    }
    if (timing) timing->setup = secondsSince(t0);

    // 13-14. Launch over the pixel count rounded up to the group size, read back.
    const std::size_t global = (count + group - 1) / group * group;
    if (clEnqueueNDRangeKernel(cl.queue, cl.kernel, 1, nullptr, &global, nullptr, 0, nullptr,
                               timing ? &cl.event : nullptr) != CL_SUCCESS) {
        say("Error: Failed to execute kernel!");
        return result;
    }
    // The profiling times can only be read once the kernel's command has completed.
    clFinish(cl.queue);
    err = clEnqueueReadBuffer(cl.queue, cl.output, CL_TRUE, 0, bytes, destination, 0, nullptr, nullptr);
    if (err != CL_SUCCESS) {
        std::fprintf(stderr, "Error: Failed to read output array! %d\n", err);
        return result;
    }
    if (timing) {
        // Device times are in nanoseconds: a span of 2500000 becomes 0.0025 s. If either query
        // fails, timing->kernel keeps the caller's value.
        cl_ulong start = 0, end = 0;
        if (cl.event && clGetEventProfilingInfo(cl.event, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr) ==
                            CL_SUCCESS &&
            clGetEventProfilingInfo(cl.event, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr) == CL_SUCCESS)
            timing->kernel = double(end - start) * 1e-9;
        timing->total = secondsSince(t0);
    }
    // Set last, so OpenCL is reported only after destination has been filled.
    result.ran = BilateralFilterResult::Ran::OpenCL;
    result.device = deviceName(device);
    return result;
#endif
}
