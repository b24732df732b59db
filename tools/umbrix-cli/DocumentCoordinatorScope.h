#pragma once
// For the length of a document command: the process-wide layer coordinator
// is used on the session's layers and forgets them (active layer, preset
// records) when the scope ends, before the session closes the document.
#include "document/QBLayerCoordinator.h"

namespace umbrix::cli {

class DocumentCoordinatorScope {
public:
    DocumentCoordinatorScope() { QBLayerCoordinator::reset(); }
    ~DocumentCoordinatorScope() { QBLayerCoordinator::reset(); }
    DocumentCoordinatorScope(const DocumentCoordinatorScope&) = delete;
    DocumentCoordinatorScope& operator=(const DocumentCoordinatorScope&) = delete;
};

}  // namespace umbrix::cli
