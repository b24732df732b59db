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

#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "imaging/ImageLoadLimits.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

umbrix::ManualMainQueue* gMain = nullptr;

void settle() {
    for (int i = 0; i < 3; ++i) {
        umbrix::imageProcessingQueue().sync([] {});
        gMain->runOnce();
    }
}

std::shared_ptr<QBImage> picture(std::size_t w, std::size_t h) {
    auto img = QBImage::createWithSize(w, h);
    float* p = img->data();
    for (std::size_t i = 0; i < w * h * 4; ++i) p[i] = float(i % 89) / 89.0f;
    return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        umbrix::ImageLoadLimits limits;
        limits.maxPixels = 4'000'000;
        limits.maxSide = 8192;
        umbrix::setImageLoadLimits(limits);
        static umbrix::ManualMainQueue main;
        static umbrix::ScopedMainQueue installed(main);
        gMain = &main;
        return true;
    }();
    (void)ready;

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
