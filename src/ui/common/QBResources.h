#pragma once
// Where the interface finds its bundle resources: the engine's resources
// folder ($UMBRIX_RESOURCES_DIR, the installed folder or the build's).
#include <QString>

class QBResources {
public:
    static QString directory();
    // The folder of generated interface images ("images").
    static QString imagesDirectory();
};
