/*
 * Reports a failed kernel check on standard error, then ends the program.
 */
#include "imaging/kernels/KernelAssert.h"

#include <cstdio>
#include <cstdlib>

namespace umbrix::kernels {

void kernelAssertionFailed(const char* condition, const char* function, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", condition, function, file,
                 line);
    // Needed because abort need not flush streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace umbrix::kernels
