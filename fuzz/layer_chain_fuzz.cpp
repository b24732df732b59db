// libFuzzer target for stored layer chains: every input must give a chain a
// layer can run or a clean refusal; a chain that loads must store again to
// an archive that loads to the same archive.
//
// Seed corpus: fuzz/corpus/layer_chain/, chains written by
//   umbrix-cli render ... --save-layer FILE
#include <cstdint>
#include <cstdlib>
#include <string>

#include "effects/chain/QBChainArchive.h"
#include "effects/chain/QBEffectChain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const umbrix::archive::Data bytes(data, data + size);
    std::string error;
    auto chain = QBChainArchive::chainWithData(bytes, true, &error);
    if (!chain) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (!QBChainArchive::checkLayerGroups(chain->groups(), nullptr)) std::abort();
    auto again = QBChainArchive::archivedData(*chain);
    if (!again) std::abort();  // what loads must store
    auto reloaded = QBChainArchive::chainWithData(*again, true, &error);
    if (!reloaded) std::abort();
    auto third = QBChainArchive::archivedData(*reloaded);
    if (!third || *third != *again) std::abort();
    return 0;
}
