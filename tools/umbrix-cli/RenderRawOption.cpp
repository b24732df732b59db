#include "RenderRawOption.h"

#include "effects/chain/QBEffectChain.h"
#include "imaging/QBImage.h"

namespace umbrix::cli {

void preparePictureForChain(QBEffectChain& chain, QBImage& input) {
    const CamData camData = input.camData();
    for (const QBGroupRef& group : chain.groups())
        for (const QBEffectRef& effect : group->effects()) effect->prepareForCamData(camData);
    input.convertToExportMode();
}

}  // namespace umbrix::cli
