// The main window's batch action.
#include <QWindow>

#include "app/QBBatchProcessing.h"
#include "app/QBBatchSettingsController.h"
#include "app/QBMainWindowController.h"
#include "app/QBTopBarView.h"
#include "document/QBLayerCoordinator.h"

void QBMainWindowController::openBatchProcessingWindow() {
    // Batch processing belongs to the application only.
    if (QBTopBarView::extensionBuild()) return;
    QBBatchProcessing* batch = QBBatchProcessing::sharedBatchProcessing();
    batch->setBatchSettingsController(new QBBatchSettingsController());
    QBLayerCoordinator::setShouldPostNotifications(false);
    // The block touches no widget: the window's backing scale factor is read
    // here, on the main thread, and handed to it.
    QWidget* w = window();
    const double scale = w && w->windowHandle() ? w->windowHandle()->devicePixelRatio() : (w ? w->devicePixelRatioF() : 1.0);
    QBBatchProcessing::setImageProcessBlock(QBBatchImageProcess(scale));
    QBBatchProcessing::showBatchProcessingIfNeededWithCompletionHandler(
        [] { QBLayerCoordinator::setShouldPostNotifications(true); });
}
