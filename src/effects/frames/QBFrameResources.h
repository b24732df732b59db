#pragma once
// Where the frame pieces live: the folder "frames" below the application's
// resources (umbrix::foundation::resourcesDirectory).
#include <filesystem>

namespace QBFrameResources {
std::filesystem::path resourcesDirectory();
std::filesystem::path framesDirectory();
}  // namespace QBFrameResources
