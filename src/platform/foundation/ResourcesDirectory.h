#pragma once
// Where the engine finds its bundled resources (textures, frame pieces,
// displacement maps, OpenCL kernels):
//   1. $UMBRIX_RESOURCES_DIR when set and not empty;
//   2. <prefix>/share/umbrix/resources for an installed program (the running
//      executable in <prefix>/bin), when that folder exists;
//   3. the resources folder of the build tree that made this library.
// Looked up on every call, so a change of the environment takes effect.
#include <filesystem>

namespace umbrix::foundation {

std::filesystem::path resourcesDirectory();

}  // namespace umbrix::foundation
