#pragma once
// The two builds of the shared sources: the umbrix-rw program and the
// photo-library editing extension. What differs between them is a set of
// run-time switches of the shared classes; apply sets them all at once.
// Each build links one copy of variant/BuildVariant.cpp, compiled with its
// own QB_EXTENSION_BUILD, which calls apply while the program or library is
// being loaded, before anything is made. Programs that link neither (tests,
// the gallery) run as the program unless they call apply themselves.
class QBBuildVariant {
public:
    static void apply(bool extension);
    static bool isExtensionBuild();
};
