/*
 * Reads the picture's camera data, hands it to the layer on the image processing queue, and then
 * switches the picture itself to export mode.
 */
#include "RenderRawOption.h"

#include "document/QBLayer.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace umbrix::cli {

void preparePictureForChain(QBLayer& layer, QBImage& input) {
    const CamData camData = input.camData();
    runSynchronouslyOnImageProcessingQueue([&] { layer.prepareForCamData(camData); });
    input.convertToExportMode();
}

}  // namespace umbrix::cli
