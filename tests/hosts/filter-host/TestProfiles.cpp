/*
 * Builds an RGB profile with Little CMS, serialises it into memory and returns the bytes, or an
 * empty vector when creating or saving it fails.
 */
#include "hosts/filter-host/TestProfiles.h"

#include <lcms2.h>

namespace umbrix::filterhost {

std::vector<std::uint8_t> wideGamutProfileForTests() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // One curve serves all three channels, so it is freed once; the profile keeps its own copy.
    cmsFreeToneCurve(gamma);
    std::vector<std::uint8_t> bytes;
    if (!profile) return bytes;
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace umbrix::filterhost
