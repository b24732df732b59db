// libFuzzer target for stored layers (and the older stored chains): every
// input must give a layer that can run or a clean refusal; a layer that loads
// must store again to an archive that loads to the same archive.
//
// Seed corpus: fuzz/corpus/layer_chain/, layers written by
//   umbrix-cli render ... --save-layer FILE
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/QBLayer.h"
#include "effects/chain/QBChainArchive.h"
#include "imaging/ImageLoadLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A stored layer may carry a mask as large as the largest picture the
    // engine opens; keep that within the fuzzer's memory.
    static const bool limited = [] {
        umbrix::ImageLoadLimits limits;
        limits.maxPixels = 4'000'000;
        limits.maxSide = 8192;
        umbrix::setImageLoadLimits(limits);
        return true;
    }();
    (void)limited;
    const umbrix::archive::Data bytes(data, data + size);
    std::string error;
    auto layer = QBLayer::layerWithData(bytes, &error);
    if (!layer) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (!QBChainArchive::checkLayerGroups(layer->groups(), nullptr)) std::abort();
    auto again = layer->archivedData();
    if (!again) std::abort();  // what loads must store
    auto reloaded = QBLayer::layerWithData(*again, &error);
    if (!reloaded) std::abort();
    auto third = reloaded->archivedData();
    if (!third || *third != *again) std::abort();
    return 0;
}
