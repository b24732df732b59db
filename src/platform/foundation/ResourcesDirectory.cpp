/*
 * Settles the resources folder by falling through three sources; an empty path from the installed
 * lookup means going on to the next.
 */
#include "platform/foundation/ResourcesDirectory.h"

#include <cstdlib>
#include <system_error>

#ifndef UMBRIX_BUILD_RESOURCES_DIR
#define UMBRIX_BUILD_RESOURCES_DIR "resources"
#endif

namespace umbrix::foundation {

namespace fs = std::filesystem;

namespace {

fs::path installedResources() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    const fs::path bin = exe.parent_path();
    if (bin.filename() != "bin") return {};
    // An executable at /opt/umbrix/bin/app gives /opt/umbrix/share/umbrix/resources.
    const fs::path dir = bin.parent_path() / "share" / "umbrix" / "resources";
    return fs::is_directory(dir, ec) ? dir : fs::path();
}

}  // namespace

fs::path resourcesDirectory() {
    if (const char* env = std::getenv("UMBRIX_RESOURCES_DIR"); env && *env) return fs::path(env);
    // Worked out on the first call that gets here and kept for the process, unlike the variable
    // above, which is read each time.
    static const fs::path installed = installedResources();
    if (!installed.empty()) return installed;
    return fs::path(UMBRIX_BUILD_RESOURCES_DIR);
}

}  // namespace umbrix::foundation
