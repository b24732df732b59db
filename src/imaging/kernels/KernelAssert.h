#pragma once
// Argument assertions of the pixel kernels. Unlike assert(), they stay on in
// release builds: a failed check prints
//   Assertion failed: (<condition>), function <name>, file <file>, line <n>.
// to standard error and stops the program.
namespace umbrix::kernels {
[[noreturn]] void kernelAssertionFailed(const char* condition, const char* function, const char* file, int line);
}  // namespace umbrix::kernels

#define UMBRIX_KERNEL_ASSERT(condition)                                                           \
    ((condition) ? static_cast<void>(0)                                                           \
                 : ::umbrix::kernels::kernelAssertionFailed(#condition, __func__, __FILE__, __LINE__))
