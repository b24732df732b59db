#include "app/QBBuildVariant.h"

#include "app/QBTopBarView.h"
#include "platform/foundation/UndoContext.h"
#include "ui/panels/cells/QBVignetteControlCell.h"
#include "ui/panels/strip/QBPresetCellController.h"

void QBBuildVariant::apply(bool extension) {
    // The top bar's switch is the one the window, its bars and the tool
    // states read.
    QBTopBarView::setExtensionBuild(extension);
    QBPresetCellController::setExtensionBuild(extension);
    QBVignetteControlCell::setExtensionBuild(extension);
    umbrix::UndoContext::setExtensionBuild(extension);
}

bool QBBuildVariant::isExtensionBuild() { return QBTopBarView::extensionBuild(); }
