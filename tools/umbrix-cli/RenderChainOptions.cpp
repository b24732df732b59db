/*
 * Carries the render options that surround the chain: it parses them, loads or stores the layer,
 * and watches a render to write stage pictures, timings and progress. A StageReporter is used in
 * order: begin writes the input picture, install notes the start time and hooks into the layer,
 * and the observers then run around each group. Observers cannot return an exit code, so the first
 * failed stage picture is kept in _stageError until check or finish reports it.
 */
#include "RenderChainOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "CliRegistry.h"
#include "imaging/IccProfile.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/files/AtomicFile.h"

namespace umbrix::cli {
namespace {

// A stored layer is a chain of a few hundred kilobytes and at most one mask,
// a byte a pixel of the largest picture the engine opens.
constexpr std::uintmax_t kMaxLayerFileBytes = std::uintmax_t(320) << 20;

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Tested before the buffer is sized, so a huge file costs no memory. A file of exactly 320 MiB
    // (335,544,320 bytes) still passes.
    if (size > kMaxLayerFileBytes) {
        error = "the file is larger than a layer can be";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.resize(std::size_t(size));
    // The read must deliver all the bytes measured above, so a file that has shrunk since then
    // fails too. An empty file succeeds with no bytes.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        error = "cannot read the file";
        return false;
    }
    return true;
}

double millisecondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int takeChainOption(const std::vector<std::string>& args, std::size_t& i, ChainOptions& options) {
    const std::string& a = args[i];
    const bool withValue = a == "--load-layer" || a == "--save-layer" || a == "--dump-stages" || a == "--threads";
    if (!withValue) {
        if (a != "--timings") return 0;
        options.timings = true;
        return 1;
    }
    if (i + 1 >= args.size()) return usageError(commandTag() + a + " needs a value");
    // a refers to the option's own element of args, so it still names the option after i has moved
    // to the value.
    const std::string& v = args[++i];
    if (v.empty()) return usageError(commandTag() + a + " needs a value");
    if (a == "--load-layer") options.loadLayer = v;
    else if (a == "--save-layer") options.saveLayer = v;
    else if (a == "--dump-stages") options.dumpStages = v;
    else {
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        // "4x" fails because end stops at the x, and "abc" gives 0. A number too large for long
        // comes back as the largest or smallest long and fails the range test, so errno need not
        // be read. The upper limit also makes the cast to int exact.
        if (*end != '\0' || n < 1 || n > 1024)
            return usageError(commandTag() + "--threads expects a number of threads 1 ... 1024, got '" + v + "'");
        options.threads = int(n);
    }
    return 1;
}

// Callers may use layer only after -1: when the stored data is refused, layer is left null.
int makeLayer(const ChainOptions& options, std::shared_ptr<QBLayer>& layer) {
    if (!options.loadLayer) {
        layer = QBLayer::velmoraLayer();
        return -1;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readFile(*options.loadLayer, bytes, error))
        return usageError(commandTag() + "cannot read layer '" + *options.loadLayer + "': " + error);
    layer = QBLayer::layerWithData(bytes, &error);
    if (!layer) return usageError(commandTag() + "cannot load layer '" + *options.loadLayer + "': " + error);
    return -1;
}

int saveLayer(const ChainOptions& options, QBLayer& layer) {
    if (!options.saveLayer) return -1;
    auto data = layer.archivedData();
    if (!data) return failure(commandTag() + "cannot store the layer: " + data.error().message);
    std::string error;
    // The view borrows the bytes held by data, so data has to live until the write is done.
    const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
    if (!umbrix::writeFileAtomically(*options.saveLayer, bytes, &error))
        return failure(commandTag() + "cannot write layer '" + *options.saveLayer + "': " + error);
    return -1;
}

// Options and layer are kept as references and must outlive the reporter. Each group gets an empty
// time slot here, so the number of groups should stay the same until finish.
StageReporter::StageReporter(const ChainOptions& options, QBLayer& layer)
    : _options(options), _layer(layer), _groupMilliseconds(layer.groups().size()) {}

// Groups are compared by address, so two with the same identifier keep separate places. A group
// not found gives the group count, one past the last valid index.
std::size_t StageReporter::placeOf(const QBGroup& group) const {
    const auto& groups = _layer.groups();
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get() == &group) return i;
    return groups.size();
}

// Needs dumpStages to be set, which both callers test first.
bool StageReporter::writeStage(const QBImage& image, const std::string& name) {
    if (!_stageError.empty()) return false;  // report the first failure only
    const std::string path = (std::filesystem::path(*_options.dumpStages) / (name + ".png")).string();
    // Converted straight from the chain's picture (no copy of it), at the
    // stage depth, tagged like an export.
    const auto& own = image.colorSpace();
    // The picture's own colour profile is used when it holds data, otherwise the working space's.
    auto bitmap = CreateCGImageFromDataF(image.data(), image.imageWidth(), image.imageHeight(), _stageDepth,
                                         own && own->hasData() ? own : umbrix::IccProfile::workingSpace());
    // Set beforehand for the case of a null bitmap, where writeToFile never runs and so cannot
    // supply a message.
    std::string error = "the picture could not be converted for writing";
    if (!bitmap || !bitmap->writeToFile(path, nullptr, &error)) {
        _stageError = commandTag() + "cannot write stage '" + path + "': " + error;
        return false;
    }
    return true;
}

int StageReporter::begin(const QBImage& input) {
    if (!_options.dumpStages) return -1;
    std::error_code ec;
    // A folder that already exists is no error, and missing parent folders are made as well.
    std::filesystem::create_directories(*_options.dumpStages, ec);
    if (ec) return failure(commandTag() + "cannot make stage folder '" + *_options.dumpStages + "': " + ec.message());
    if (!writeStage(input, "00-input")) return failure(_stageError);
    return -1;
}

// Both observers capture this, so the reporter must stay alive and in place while the layer can
// call them. Call it just before rendering, as the clock for setup time, progress and the render
// total starts here.
void StageReporter::install() {
    _renderStart = Clock::now();
    auto beforeGroup = [this](QBGroup&, const QBImage&) {
        _groupStart = Clock::now();
        // Only the first group sets this: the time from install to that group is what finish
        // prints as "context and working copy".
        if (!_sawFirstGroup) _setupMilliseconds = millisecondsBetween(_renderStart, _groupStart);
        _sawFirstGroup = true;
    };
    auto afterGroup = [this](QBGroup& group, const QBImage& image) {
        // Taken before the stage picture is written, so that a group's time leaves out the PNG
        // work. The next group's start is taken afresh, so the work does not count there either.
        const Clock::time_point end = Clock::now();
        const std::size_t place = placeOf(group);
        if (place < _groupMilliseconds.size()) _groupMilliseconds[place] = millisecondsBetween(_groupStart, end);
        reportProgress(group, place, end);
        if (_options.dumpStages) {
            std::ostringstream name;
            // Places are counted from 1 because 00 is the input picture: index 0 gives "01-" and
            // index 11 gives "12-".
            name << std::setw(2) << std::setfill('0') << place + 1 << "-" << group.identifier();
            writeStage(image, name.str());
        }
    };
    _layer.setGroupObservers(beforeGroup, afterGroup);
}

int StageReporter::check() const { return _stageError.empty() ? -1 : failure(_stageError); }

void StageReporter::reportProgress(const QBGroup& group, std::size_t place, Clock::time_point now) {
    // Quiet for quick renders; past about a second, one line a group.
    const double elapsed = millisecondsBetween(_renderStart, now);
    if (elapsed < 1000.0) return;
    std::cerr << "umbrix-cli: " << commandTag() << "" << place + 1 << " of " << _layer.groups().size() << " groups done ("
              << group.identifier() << ", " << std::fixed << std::setprecision(1) << elapsed / 1000.0 << " s)\n"
              << std::defaultfloat;
}

int StageReporter::finish(double loadMilliseconds, double writeMilliseconds) {
    if (_options.timings) {
        // Runs from install to this call, so it also covers work between the groups and the
        // writing of stage pictures, and can exceed the "all groups" sum.
        const double render = millisecondsBetween(_renderStart, Clock::now());
        auto line = [](const std::string& what, const std::string& value) {
            std::cerr << "  " << std::left << std::setw(28) << what << std::right << std::setw(10) << value << "\n";
        };
        auto ms = [](double v) {
            std::ostringstream s;
            s << std::fixed << std::setprecision(1) << v;
            return s.str();
        };
        std::cerr << "umbrix-cli: " << commandTag() << "timings in milliseconds\n";
        line("load", ms(loadMilliseconds));
        line("context and working copy", ms(_setupMilliseconds));
        double groups = 0;
        for (std::size_t i = 0; i < _groupMilliseconds.size(); ++i) {
            const auto& t = _groupMilliseconds[i];
            // An empty slot means the observer after the group never ran; it is shown as "skipped"
            // and adds nothing to the sum.
            line(_layer.groups()[i]->identifier(), t ? ms(*t) : std::string("skipped"));
            if (t) groups += *t;
        }
        line("all groups", ms(groups));
        line("render", ms(render));
        line("write", ms(writeMilliseconds));
    }
    // Comes after the timings, so they are printed even when a stage picture failed.
    if (!_stageError.empty()) return failure(_stageError);
    return -1;
}

}  // namespace umbrix::cli
