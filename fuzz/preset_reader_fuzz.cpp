// libFuzzer target for the preset file reader. Every input must give a
// preset or none, without a crash; a preset that reads must archive again to
// bytes that read back to the same identifier.
//
// With UMBRIX_FUZZ_DUMP=FOLDER a failing round trip leaves both archives
// there (first.bin, second.bin).
//
// Seed corpus: fuzz/corpus/preset_reader/, written by this program:
//   UMBRIX_FUZZ_WRITE_SEEDS=fuzz/corpus/preset_reader build-fuzz/fuzz/preset_reader_fuzz
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "effects/model/QBCustomCellParameter.h"
#include "imaging/QBToneCurve.h"
#include "presets/QBPreset.h"

namespace {

void writeSeeds(const std::string& folder) {
    auto write = [&](const std::string& name, const umbrix::archive::Data& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    QBPresetParameters parameters;
    auto exposure = QBParameter::parameterWithName(std::string("Exposure"), -100, 100, 0,
                                                   std::string("QBExposureEffect_Exposure"));
    exposure->setValue(20);
    parameters["QBBasicTuneGroup"]["QBExposureEffect_Exposure"] = exposure;
    parameters["QBCurveGroup"][""] = QBCustomCellParameter::parameterWithCellClass(
        "QBToneCurveCell",
        QBValueList{umbrix::archive::Object(QBToneCurve::curveWithPoints({{0, 0}, {0.3, 0.2}, {1, 1}}, 0.5))},
        std::string());
    parameters["QBVignetteGroup"]["QBVignetteEffect_Centre"] = QBCustomCellParameter::parameterWithCellClass(
        "QBVignetteControlCell",
        QBValueList{umbrix::archive::Object::number(0.25), umbrix::archive::Object::number(0.75)},
        std::string("QBVignetteEffect_Centre"));
    auto preset = QBPreset::initWithPath(folder + "/unused.qbp");
    preset->setParameters(parameters);
    write("values.qbp", preset->archivedData());
    write("empty.qbp", QBPreset::initWithPath(folder + "/none.qbp")->archivedData());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool seeded = [] {
        if (const char* folder = std::getenv("UMBRIX_FUZZ_WRITE_SEEDS")) writeSeeds(folder);
        return true;
    }();
    (void)seeded;
    auto preset = QBPreset::initWithData(data, size);
    if (!preset) return 0;
    const umbrix::archive::Data again = preset->archivedData();
    if (again.empty()) return 0;  // nothing the writer accepts (reported by save)
    auto back = QBPreset::initWithData(again.data(), again.size());
    if (!back || back->presetID() != preset->presetID()) {
        // Both archives, for a failure that depends on what ran before.
        if (const char* folder = std::getenv("UMBRIX_FUZZ_DUMP")) {
            const umbrix::archive::Data second = back ? back->archivedData() : umbrix::archive::Data();
            std::ofstream(std::string(folder) + "/first.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(again.data()), static_cast<std::streamsize>(again.size()));
            std::ofstream(std::string(folder) + "/second.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
        }
        std::abort();
    }
    return 0;
}
