#pragma once
// Where the interface finds its bundle resources: $UMBRIX_RESOURCES_DIR when
// set and not empty, else the resources folder of the build (the same folder
// the engine's frames and textures use).
#include <QString>

class QBResources {
public:
    static QString directory();
    // The folder of generated interface images ("images").
    static QString imagesDirectory();
};
