// The OpenCL bilateral filter against its C++ twin, and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/opencl/BilateralFilterGray.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros when a sanitizer is on, while Clang answers through __has_feature. That
// query sits in its own nested #if because a preprocessor without __has_feature could not parse
// the call, even behind a false condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The OpenCL driver is not built with the sanitizers; its own allocations
// would be reported as ours.
#define SKIP_UNDER_SANITIZERS() \
    if (kSanitized) GTEST_SKIP() << "the OpenCL driver does not run under the sanitizers"

// A textured plane: stripes, a disc and hash noise. 97 x 61 pixels is no
// multiple of any work-group size.
std::vector<float> texturedPlane(int w, int h) {
    // The cast comes before the multiplication, so the product is formed in size_t and not in int.
    std::vector<float> v(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned products wrap by definition where int would overflow, so the noise is the
            // same on each run. For x = 1, y = 0 the hash ends in 93 and adds 0.05 * 0.93 =
            // 0.0465.
            const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
            float p = 0.3f + 0.2f * std::sin(float(x) * 0.4f) + 0.05f * float(hash % 100) / 100.0f;
            // The disc has a radius of about 17.3 around (40, 30) and gives the filter a hard edge
            // of 0.4. A 16 x 9 plane lies wholly outside it; a 33 x 20 plane catches part of it.
            if ((x - 40) * (x - 40) + (y - 30) * (y - 30) < 300) p += 0.4f;
            v[std::size_t(y) * w + x] = p;
        }
    return v;
}

// Points the engine's resources folder somewhere else for one test.
class ResourcesFolder {
public:
    explicit ResourcesFolder(const std::string& kernelSource, bool withKernel) {
        // Process id plus object address keep the folders of parallel test processes, and of
        // objects alive together, apart.
        dir_ = fs::temp_directory_path() / ("umbrix-cl-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(dir_ / "opencl");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test can load it.
        if (withKernel) std::ofstream(dir_ / "opencl" / "bilateral_filter.cl") << kernelSource;
        // The old value is copied before setenv runs, since that call may invalidate the pointer
        // from getenv. The comma puts both assignments under the if.
        if (const char* old = std::getenv("UMBRIX_RESOURCES_DIR")) previous_ = old, hadPrevious_ = true;
        ::setenv("UMBRIX_RESOURCES_DIR", dir_.c_str(), 1);
    }
    ~ResourcesFolder() {
        // An unset variable is removed again instead of being set to an empty string, which getenv
        // would report as present.
        if (hadPrevious_) ::setenv("UMBRIX_RESOURCES_DIR", previous_.c_str(), 1);
        else ::unsetenv("UMBRIX_RESOURCES_DIR");
        std::error_code ec;
        // This overload reports a failure through ec; an exception leaving a destructor would end
        // the process.
        fs::remove_all(dir_, ec);
    }

private:
    fs::path dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace

TEST(BilateralFilterCL, OpenCLResultEqualsTheCppFilter) {
    SKIP_UNDER_SANITIZERS();
    if (std::getenv("OCL_ICD_VENDORS")) GTEST_SKIP() << "OpenCL platforms are hidden in this run";
    const int w = 97, h = 61;
    const auto src = texturedPlane(w, h);
    // The two fills differ, so if neither filter wrote a pixel the difference would be 1.0 and the
    // comparison would fail.
    std::vector<float> gpu(src.size(), -1.0f), cpu(src.size(), -2.0f);
    const BilateralFilterResult r = bilateral_filter_gray_cl(src.data(), gpu.data(), w, h);
    // Without this check a fallback to the CPU would compare the C++ filter with itself and pass.
    ASSERT_EQ(r.ran, BilateralFilterResult::Ran::OpenCL) << "no OpenCL device (is pocl-opencl-icd installed?)";
    EXPECT_FALSE(r.device.empty());
    bilateral_filter_gray_cpu(src.data(), cpu.data(), w, h);
    double largest = 0;
    for (std::size_t i = 0; i < src.size(); ++i) largest = std::max(largest, double(std::fabs(gpu[i] - cpu[i])));
    // A small tolerance, because device and host may round floating-point steps differently.
    EXPECT_LE(largest, 1e-5);
    // And it smooths: the stripes' neighbours are pulled together.
    double before = 0, after = 0;
    // Adds up the steps between neighbours along row 5. That row is 25 above the disc's centre, so
    // only stripes and noise count, not the disc's edge.
    for (int x = 1; x < 20; ++x) {
        before += std::fabs(src[std::size_t(5) * w + x] - src[std::size_t(5) * w + x - 1]);
        after += std::fabs(cpu[std::size_t(5) * w + x] - cpu[std::size_t(5) * w + x - 1]);
    }
    EXPECT_LT(after, before);
}

TEST(BilateralFilterCL, MissingOrBrokenKernelsFailWithoutTouchingTheDestination) {
    SKIP_UNDER_SANITIZERS();
    if (std::getenv("OCL_ICD_VENDORS")) GTEST_SKIP() << "OpenCL platforms are hidden in this run";
    const int w = 16, h = 9;
    const auto src = texturedPlane(w, h);
    struct Case { const char* name; bool withKernel; std::string source; std::string message; };
    // Each case gets one stage further than the one before: opening the file, building the
    // program, then finding the kernel. The last source is valid OpenCL C and builds, but holds no
    // kernel of the wanted name.
    const Case cases[] = {
        {"missing file", false, "", "Failed to open OpenCL source file: '"},
        {"syntax error", true, "__kernel void bilateral_filter(__global float* in { this is not C }",
         "Error: Failed to build program executable!"},
        {"no such kernel", true, "__kernel void something_else(__global float* p) { p[0] = 1.0f; }",
         "Error: Failed to create compute kernel!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so its destructor restores the variable before the next
        // case and before the final call after the loop.
        ResourcesFolder folder(c.source, c.withKernel);
        std::vector<float> dst(src.size(), 42.0f);
        testing::internal::CaptureStderr();
        const BilateralFilterResult r = bilateral_filter_gray_cl(src.data(), dst.data(), w, h);
        const std::string err = testing::internal::GetCapturedStderr();
        // Failed is distinct from CPU: a bad kernel must not be covered up by the C++ fallback,
        // which is meant for a machine without a platform.
        EXPECT_EQ(r.ran, BilateralFilterResult::Ran::Failed);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        for (float v : dst) ASSERT_EQ(v, 42.0f);
    }
    // The process goes on, and a sound kernel still runs afterwards.
    std::vector<float> dst(src.size());
    EXPECT_EQ(bilateral_filter_gray_cl(src.data(), dst.data(), w, h).ran, BilateralFilterResult::Ran::OpenCL);
}

// Run by CTest with OCL_ICD_VENDORS naming an empty folder: no platform at all.
TEST(BilateralFilterCL, WithoutAnyPlatformTheCppFilterFillsTheDestination) {
    SKIP_UNDER_SANITIZERS();
    // The reverse of the skip in the other tests, so one run of the program exercises either the
    // device or the fallback.
    if (!std::getenv("OCL_ICD_VENDORS")) GTEST_SKIP() << "runs with OCL_ICD_VENDORS naming an empty folder";
    const int w = 33, h = 20;
    const auto src = texturedPlane(w, h);
    std::vector<float> viaCl(src.size(), -1.0f), cpu(src.size());
    testing::internal::CaptureStderr();
    const BilateralFilterResult r = bilateral_filter_gray_cl(src.data(), viaCl.data(), w, h);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.ran, BilateralFilterResult::Ran::CPU);
    EXPECT_NE(err.find("Error: Failed to create a device group!"), std::string::npos);
    bilateral_filter_gray_cpu(src.data(), cpu.data(), w, h);
    // Exact equality, with no tolerance, because both buffers should come from the same C++
    // filter.
    EXPECT_EQ(viaCl, cpu);
}
