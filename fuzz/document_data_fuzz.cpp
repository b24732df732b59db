// libFuzzer target for the layer stack a host hands back (-QBPresetPath):
// the bytes go to QBDocument::setDocumentData as the editor's start-up does,
// then a picture is set, whose size differs from the one the stack was made
// for (the crop is reset, the masks resampled). Every input must leave a
// stack of 1 to 10 layers whose archive decodes again to the same archive;
// bytes that do not decode leave the fresh stack.
//
// Seed corpus: fuzz/corpus/document_data/ (stacks written by
// `umbrix-cli document data DOC OUT`).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DocumentFuzzSupport.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"

using Bytes = std::vector<std::uint8_t>;
using fuzzsupport::picture;
using fuzzsupport::settle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::mainQueue();

    auto doc = QBDocument::create();
    doc->setDocumentData(Bytes(data, data + size));
    const auto controller = doc->layerController();
    controller->setImage(picture(14, 9));
    settle();
    const std::size_t layers = controller->layerCount();
    if (layers < 1 || layers > QBLayerController::kMaxLayers) std::abort();
    const Bytes stack = doc->documentData();
    if (stack.empty()) std::abort();
    // What the editor hands back must come back the same on the next run.
    auto again = QBDocument::create();
    again->setDocumentData(stack);
    if (again->documentData() != stack) std::abort();
    return 0;
}
