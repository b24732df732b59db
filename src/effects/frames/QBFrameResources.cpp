#include "effects/frames/QBFrameResources.h"

#include <cstdlib>

#ifndef UMBRIX_DEFAULT_RESOURCES_DIR
#define UMBRIX_DEFAULT_RESOURCES_DIR "resources"
#endif

namespace QBFrameResources {

std::filesystem::path resourcesDirectory() {
    if (const char* env = std::getenv("UMBRIX_RESOURCES_DIR"); env && *env) return std::filesystem::path(env);
    return std::filesystem::path(UMBRIX_DEFAULT_RESOURCES_DIR);
}

std::filesystem::path framesDirectory() { return resourcesDirectory() / "frames"; }

}  // namespace QBFrameResources
