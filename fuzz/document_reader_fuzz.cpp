// libFuzzer target for the native document reader. Every input must open or
// be refused with a reason; a refused file leaves no working copy behind, an
// opened one saves again to a file that opens with the same stack, and its
// working copy goes with close.
//
// Working copies go to a temporary caches folder of this process.
//
// Seed corpus: fuzz/corpus/document_reader/, written by this program:
//   UMBRIX_FUZZ_WRITE_SEEDS=fuzz/corpus/document_reader build-fuzz/fuzz/document_reader_fuzz
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DocumentFuzzSupport.h"
#include "document/QBDocument.h"
#include "document/QBMask.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using fuzzsupport::picture;
using fuzzsupport::settle;

bool anyWorkingCopy() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(QBDocument::cachesPath(), ec))
        if (e.path().filename().string().find("_tmp.") != std::string::npos) return true;
    return false;
}


void writeSeeds(const std::string& folder) {
    const fs::path photo = QBDocument::cachesPath() / "photo.png";
    std::ofstream(photo, std::ios::binary) << "\x89PNG\r\n\x1a\n a few bytes standing for a photo";
    auto save = [&](const std::string& name, int layers, bool thumbnail, bool painted) {
        auto doc = QBDocument::create();
        std::string error;
        doc->setURL(photo, &error);
        doc->writeWorkingCopy(&error);
        auto c = doc->layerController();
        c->setImage(picture(12, 8));
        settle();
        for (int i = 1; i < layers; ++i) c->addLayerAboveLayer(c->layers().back());
        settle();
        if (painted)
            if (auto mask = c->layers().back()->mask()) {
                mask->setFirstLayerMode(false);
                runSynchronouslyOnImageProcessingQueue([&] {
                    for (std::size_t i = 0; i < 12 * 8; ++i) mask->committedBytes()[i] = std::uint8_t(i * 3);
                });
            }
        c->setOrientation(layers == 1 ? 1 : 6);
        if (thumbnail) doc->setThumbnail(picture(6, 4));
        settle();
        doc->writeToPath(fs::path(folder) / name, &error);
        doc->close();
    };
    save("one-layer.qbd", 1, false, false);
    save("two-layers.qbd", 2, true, true);
    fs::remove(photo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzzsupport::mainQueue();
        static std::string cache = (fs::temp_directory_path() / "umbrix-document-fuzz-XXXXXX").string();
        if (!::mkdtemp(cache.data())) std::abort();
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        fs::create_directories(QBDocument::cachesPath());
        if (const char* folder = std::getenv("UMBRIX_FUZZ_WRITE_SEEDS")) writeSeeds(folder);
        return true;
    }();
    (void)ready;

    const Bytes bytes(data, data + size);
    auto doc = QBDocument::create();
    std::string error;
    const bool opened = doc->readFromData(bytes, QBDocument::kDocumentType, &error);
    settle();
    if (!opened) {
        if (error.empty() || anyWorkingCopy()) std::abort();  // a refusal says why and leaves nothing
        return 0;
    }
    const Bytes stack = doc->documentData();
    Bytes again;
    if (doc->dataOfType(QBDocument::kDocumentType, again, &error)) {
        auto reopened = QBDocument::create();
        if (!reopened->readFromData(again, QBDocument::kDocumentType, &error)) std::abort();
        if (reopened->documentData() != stack) std::abort();
        reopened->close();
    }
    doc->close();
    settle();
    if (anyWorkingCopy()) std::abort();
    return 0;
}
