// filter-host: loads a filter plug-in, gives it a document and drives its
// selectors, then writes the document, the result code and a JSON log.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hosts/filter-host/FilterHost.h"
#include "hosts/filter-host/PluginManifest.h"

using namespace umbrix::filterhost;

namespace {

const char* kUsage =
    "usage: filter-host [options]\n"
    "plug-in:   --plugin LIB (default: the first one in $XDG_DATA_HOME/umbrix-filter-host/plug-ins)\n"
    "document:  --input|--image IMAGE | --size WxH [--depth 8|16|32] [--planes 3|4] [--pattern gradient|zero]\n"
    "           [--mode N] [--mask-rect T,L,B,R] [--icc FILE] [--title TEXT] [--resolution DPI]\n"
    "host:      [--rect T,L,B,R] [--tile H[,W]] [--max-space N] [--abort-after N]\n"
    "           [--fail-new-handle N] [--null-lock] [--no-big-document] [--playing]\n"
    "           [--play-info display|dont-display|silent] [--ignore-selection]\n"
    "scripting: [--descriptor ACTION] [--record ACTION] [--fail-record]\n"
    "           | --make-action ACTION KEY=FILE... (writes an action of alias entries and exits)\n"
    "what:      [--about | --selector N | --no-parameters] (default: a whole run)\n"
    "output:    [--output|--out IMAGE] [--log FILE.json]\n"
    "--descriptor: the action file whose descriptor the plug-in gets at Start; --record: where\n"
    "the descriptor the plug-in leaves is written after the run (an empty action when none).\n"
    "--abort-after N: the abort check answers true from its Nth call on.\n"
    "Exit status: 0 when the plug-in answers noErr, 1 for another result, 2 for a host error,\n"
    "3 when the plug-in's manifest refuses the document.\n";

bool parseRect(const char* s, QBVRect* r) {
    // The order is top, left, bottom, right. Fewer than four parsed numbers is a failure, and the
    // fields parsed so far are already written by then, so callers must not use the rect after
    // false.
    return std::sscanf(s, "%d,%d,%d,%d", &r->top, &r->left, &r->bottom, &r->right) == 4;
}

// Returns the exit status for a host error, so a caller can print the reason and leave with one
// "return fail(...)".
int fail(const std::string& message) {
    std::fprintf(stderr, "filter-host: %s\n", message.c_str());
    return 2;
}

}  // namespace

// --make-action OUT KEY=FILE...: an action file of alias entries.
int makeAction(int argc, char** argv) {
    if (argc < 3) return fail("--make-action needs an output and KEY=FILE entries");
    std::vector<DescriptorEntry> entries;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // The key is exactly the first four characters, the equals sign stands at index 4 and the
        // path starts at index 5. The shortest valid entry is therefore six characters long, such
        // as "abcd=f".
        if (a.size() < 6 || a[4] != '=') return fail("bad entry '" + a + "': KEY=FILE with a four-character key");
        std::ifstream in(a.substr(5), std::ios::binary);
        if (!in) return fail("cannot read " + a.substr(5));
        // The file's bytes go into the entry unchanged; nothing here checks that they form an
        // alias.
        entries.push_back(DescriptorEntry{QB_FOURCC(a[0], a[1], a[2], a[3]), kAliasType,
                                          std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    std::string error;
    if (!DescriptorStore::writeFile(argv[2], entries, &error)) return fail(error);
    return 0;
}

int main(int argc, char** argv) {
    // Recognised only as the first argument, and handled before the option loop, which would
    // answer it with the usage text and status 2.
    if (argc > 1 && std::string(argv[1]) == "--make-action") return makeAction(argc, argv);
    std::string plugin, input, output, logPath, iccPath, title, pattern = "gradient", descriptorPath, recordPath;
    bool failRecord = false;
    // A mode of -1 and a selector of -1000 mean "not given". Any negative mode leaves the
    // document's own mode alone, and a selector of -1000 leads to a whole run.
    int width = 64, height = 64, depth = 8, planes = 3, mode = -1, selector = -1000;
    std::optional<QBVRect> maskRect;
    std::optional<double> resolution;
    bool about = false, withParameters = true, nullLock = false;
    int failNewHandle = 0;
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument by advancing the loop's own index, so the value is not
        // parsed as an option afterwards. It takes whatever comes next, even text that starts with
        // dashes, and ends the process with status 2 when nothing is left.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "filter-host: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--plugin") plugin = next();
        else if (a == "--input" || a == "--image") input = next();
        else if (a == "--size") {
            if (std::sscanf(next(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
                return fail("bad --size");
        } else if (a == "--depth") depth = std::atoi(next());
        else if (a == "--planes") planes = std::atoi(next());
        else if (a == "--pattern") pattern = next();
        else if (a == "--mode") mode = std::atoi(next());
        else if (a == "--mask-rect") {
            QBVRect r;
            if (!parseRect(next(), &r)) return fail("bad --mask-rect");
            maskRect = r;
        } else if (a == "--icc") iccPath = next();
        else if (a == "--title") title = next();
        else if (a == "--resolution") resolution = std::atof(next());
        else if (a == "--rect") {
            QBVRect r;
            if (!parseRect(next(), &r)) return fail("bad --rect");
            options.filterRect = r;
        } else if (a == "--tile") {
            const char* v = next();
            int h = 0, w = 0;
            // One number sets both sides: "128" gives n = 1 and a tile of 128 by 128. "128,256"
            // gives n = 2, a height of 128 and a width of 256.
            const int n = std::sscanf(v, "%d,%d", &h, &w);
            if (n < 1) return fail("bad --tile");
            options.tileHeight = h;
            options.tileWidth = n == 2 ? w : h;
        } else if (a == "--max-space") options.maxSpace = std::int32_t(std::atol(next()));
        else if (a == "--abort-after") options.abortFrom = std::atoi(next());
        else if (a == "--fail-new-handle") failNewHandle = std::atoi(next());
        else if (a == "--null-lock") nullLock = true;
        else if (a == "--no-big-document") options.bigDocument = false;
        else if (a == "--playing") options.playing = true;
        else if (a == "--play-info") {
            const std::string v = next();
            // A value other than "display" or "silent" selects the don't-display setting; no value
            // is refused.
            options.playInfo = v == "display" ? plugInDialogDisplay
                               : v == "silent" ? plugInDialogSilent
                                               : plugInDialogDontDisplay;
        } else if (a == "--ignore-selection") options.ignoreSelection = true;
        else if (a == "--about") about = true;
        else if (a == "--selector") selector = std::atoi(next());
        else if (a == "--no-parameters") withParameters = false;
        else if (a == "--output" || a == "--out") output = next();
        else if (a == "--descriptor") descriptorPath = next();
        else if (a == "--record") recordPath = next();
        else if (a == "--fail-record") failRecord = true;
        else if (a == "--log") logPath = next();
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    // The document.
    HostDocument doc;
    std::string error;
    // A loaded image brings its own layout, so --size, --depth, --planes and --pattern matter only
    // when there is no input. Mode, mask, profile, title and resolution are applied afterwards to
    // either kind of document.
    if (!input.empty()) {
        if (!doc.load(input, &error)) return fail(error);
    } else {
        if ((depth != 8 && depth != 16 && depth != 32) || planes < 1 || planes > 8) return fail("bad document layout");
        doc = HostDocument(width, height, depth, planes);
        // Only "gradient" fills samples, and only at 8 or 16 bits; otherwise the document stays as
        // its constructor made it.
        if (pattern == "gradient" && depth != 32) {
            // Full scale at 16 bits is 32768 here, not 65535.
            const std::uint32_t full = depth == 8 ? 255 : 32768;
            // The divisor exceeds the largest x + y * 3 + k * 50, so values stay below full scale.
            // For 64x64 with 3 planes at 8 bits the divisor is 64 + 192 + 150 = 406, and the last
            // sample is (63 + 189 + 100) * 255 / 406 = 221. The product is taken in 64 bits
            // because it can outgrow 32 on a large document.
            for (int k = 0; k < planes; ++k)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        doc.setSample(k, x, y, std::uint32_t((std::uint64_t(x + y * 3 + k * 50) * full / std::uint64_t(width + height * 3 + planes * 50)) % (full + 1)));
        }
    }
    if (mode >= 0) doc.setMode(std::int16_t(mode));
    if (maskRect) {
        // The mask has one byte per pixel, row by row, so it can only be sized once the document
        // exists. Everything outside the rect stays 0.
        std::vector<std::uint8_t> m(std::size_t(doc.width()) * std::size_t(doc.height()), 0);
        // Bottom and right are exclusive, and the rect is clipped to the document so the index
        // stays inside the vector. On a 64x64 document, -5,0,10,10 sets rows 0 to 9 and columns 0
        // to 9; a rect wholly outside gives an all-zero mask.
        for (int y = std::max(0, maskRect->top); y < std::min(doc.height(), maskRect->bottom); ++y)
            for (int x = std::max(0, maskRect->left); x < std::min(doc.width(), maskRect->right); ++x)
                m[std::size_t(y) * std::size_t(doc.width()) + std::size_t(x)] = 255;
        doc.setMask(std::move(m));
    }
    if (!iccPath.empty()) {
        std::ifstream in(iccPath, std::ios::binary);
        if (!in) return fail("cannot read " + iccPath);
        doc.setIccProfile(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    if (!title.empty()) doc.setTitle(title);
    // Converts to 16.16 fixed point, with the half added to round to the nearest step: 300 DPI
    // becomes 300 * 65536 = 19660800.
    if (resolution) doc.setResolution(QBFixed(*resolution * 65536.0 + 0.5));

    // The plug-in and its manifest.
    PluginManifest manifest;
    if (!plugin.empty()) {
        if (!PluginManifest::forLibrary(plugin, &manifest, &error)) return fail(error);
    } else {
        const std::string folder = PluginManifest::pluginFolder();
        if (folder.empty() || !PluginManifest::findIn(folder, &manifest, &error)) return fail(error);
    }
    // The about call skips the manifest's check. Every other run is checked before the library is
    // loaded, so a refused document never causes plug-in code to run.
    if (!about) {
        std::string why;
        if (!manifest.accepts(doc.mode(), doc.depth(), doc.planes(), &why)) {
            std::fprintf(stderr, "filter-host: %s refuses the document: %s\n", manifest.name().c_str(), why.c_str());
            // The log is still written on a refusal, with an empty call list, so whoever reads it
            // finds a file of valid JSON.
            if (!logPath.empty()) std::ofstream(logPath) << "{\"refused\": true, \"calls\": []}\n";
            return 3;
        }
    }
    // RTLD_NOW resolves the library's functions here, so a missing one is reported as a load error
    // instead of ending the process in the middle of a run. RTLD_LOCAL keeps its symbols from
    // being used by libraries loaded later.
    void* lib = ::dlopen(manifest.libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(std::string("cannot load the plug-in: ") + ::dlerror());
    auto entry = reinterpret_cast<QBPluginEntry>(::dlsym(lib, manifest.entry().c_str()));
    if (!entry) return fail("the plug-in has no " + manifest.entry());

    int status = 0;
    {
        // The document is moved into the host, so from here on it must be reached through
        // host.document(). The enclosing block destroys the host before main returns, while the
        // plug-in's code is still mapped.
        FilterHost host(std::move(doc), entry, options);
        // The failure switches and the descriptor have to be set before the first selector call,
        // since the plug-in may use handles and descriptors from then on.
        host.handles().failNewHandleFrom(failNewHandle);
        host.handles().setLockFails(nullLock);
        host.descriptors().setOpenWriteFails(failRecord);
        if (!descriptorPath.empty()) {
            auto entries = DescriptorStore::readFile(descriptorPath, &error);
            if (!entries) return fail(error);
            host.setDescriptor(*entries);
        }
        QBErr result = noErr;
        // About wins over a single selector, and a single selector wins over a whole run. The
        // --no-parameters choice affects only the whole run.
        if (about) result = host.call(filterSelectorAbout);
        else if (selector != -1000) result = host.call(std::int16_t(selector));
        else result = host.run(withParameters);
        std::printf("result: %d\n", int(result));
        status = result == noErr ? 0 : 1;
        // The outputs are written even when the plug-in's result is an error, and one failed
        // output does not stop the next. A failure here replaces status 0 or 1 with 2.
        if (!output.empty() && !host.document().save(output, &error)) status = fail(error);
        if (!recordPath.empty() &&
            !DescriptorStore::writeFile(recordPath, host.descriptorEntries().value_or(std::vector<DescriptorEntry>{}), &error))
            status = fail(error);
        if (!logPath.empty()) {
            std::ofstream log(logPath);
            log << host.logJson() << "\n";
            if (!log) status = fail("cannot write " + logPath);
        }
    }
    // The plug-in stays loaded until exit: the host's handles it made are gone.
    return status;
}
