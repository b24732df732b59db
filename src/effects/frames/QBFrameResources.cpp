/*
 * Joins "frames" to the application's resource path on each call, without checking here that the
 * folder exists.
 */
#include "effects/frames/QBFrameResources.h"

#include "platform/foundation/ResourcesDirectory.h"

namespace QBFrameResources {

std::filesystem::path resourcesDirectory() { return umbrix::foundation::resourcesDirectory(); }

std::filesystem::path framesDirectory() { return resourcesDirectory() / "frames"; }

}  // namespace QBFrameResources
