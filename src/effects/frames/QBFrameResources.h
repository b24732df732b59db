#pragma once
// Where the frame pieces live: the folder "frames" below the application's
// resources, which are found through UMBRIX_RESOURCES_DIR when set (and not
// empty), else at the resources folder of the build that made this library.
#include <filesystem>

namespace QBFrameResources {
std::filesystem::path resourcesDirectory();
std::filesystem::path framesDirectory();
}  // namespace QBFrameResources
