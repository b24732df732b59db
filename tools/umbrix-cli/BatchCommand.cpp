// umbrix-cli batch: one preset, at a layer opacity, applied to many pictures.
//
//   batch --out DIR [--preset-group G] [--preset NAME [--preset-id ID]] [--opacity 0..100]
//         [--format jpeg|tiff|png] [--depth 8|16] [--quality 1..100] [--replace] [--jobs N]
//         FILE|DIR...
//
// A folder stands for the pictures directly in it (by extension, in name
// order). Outputs are full size, named after their sources (" 2", " 3", ...
// for sources sharing a base name), written with their sources' metadata;
// an existing output is kept unless --replace is given. A group without
// --preset takes the group's first preset; a preset name that matches
// nothing renders the default parameters at the opacity. --jobs limits the
// cores the render uses (default: all).
//
// One line a file on standard output, as each ends:
//   written SOURCE -> OUTPUT[ (note)]
//   skipped SOURCE: OUTPUT exists
//   failed SOURCE: reason
// Exit 0 when no file failed, 1 when one did, 2 on bad usage.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CliNumbers.h"
#include "CliRegistry.h"
#include "app/batch/QBBatchRunner.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "presets/QBPresetManager.h"

namespace {

namespace fs = std::filesystem;
using umbrix::cli::usageError;

// What the command line said, before any preset is looked up. The optional members tell an option
// that was not given from one given with an empty value, and makeSettings() chooses its case by
// that.
struct Options {
    std::optional<fs::path> out;
    std::optional<std::string> group, preset, presetID;
    double opacity = 100;
    QBBatchOutputOptions output;
    // Records that --depth appeared, since output.depth alone can't show whether its value came
    // from the user.
    bool depthGiven = false;
    int jobs = 0;
    std::vector<std::string> inputs;
};

// Fills o from the arguments and answers -1 to go on, or an exit code of 0 or more to stop. Errors
// are printed where they are found, so run() only passes the code on.
int parse(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the value, so the loop doesn't read it again as an argument. The reference
        // a still names the option afterwards. A value is taken as it stands, even when it begins
        // with a dash.
        const auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                usageError("batch: " + a + " needs a value");
                return nullptr;
            }
            return &args[++i];
        };
        const auto wholeNumber = [&](const std::string& v, int low, int high) -> std::optional<int> {
            const auto d = umbrix::cli::parseNumber(v);
            // Numbers are parsed as doubles, so a fraction shows up when cutting it off changes
            // the value: 90.5 becomes 90 and is refused. Both bounds are inclusive.
            if (!d || *d != double(int(*d)) || *d < low || *d > high) return std::nullopt;
            return int(*d);
        };
        if (a == "--replace") {
            o.output.replace = true;
        } else if (a == "--out" || a == "--preset-group" || a == "--preset" || a == "--preset-id" ||
                   a == "--opacity" || a == "--format" || a == "--depth" || a == "--quality" || a == "--jobs") {
            const std::string* v = value();
            if (!v) return 2;
            if (a == "--out") {
                o.out = fs::path(*v);
            } else if (a == "--preset-group") {
                o.group = *v;
            } else if (a == "--preset") {
                o.preset = *v;
            } else if (a == "--preset-id") {
                o.presetID = *v;
            } else if (a == "--opacity") {
                const auto d = umbrix::cli::parseNumber(*v);
                if (!d || *d < 0 || *d > 100) return usageError("batch: --opacity expects 0 ... 100, got '" + *v + "'");
                o.opacity = *d;
            } else if (a == "--format") {
                const auto f = QBBatchOutput::formatNamed(*v);
                if (!f) return usageError("batch: --format expects jpeg, tiff or png, got '" + *v + "'");
                o.output.format = *f;
            } else if (a == "--depth") {
                // The text is compared before it is converted, so std::stoi sees only "8" or "16"
                // and cannot throw.
                if (*v != "8" && *v != "16") return usageError("batch: --depth expects 8 or 16, got '" + *v + "'");
                o.output.depth = std::stoi(*v);
                o.depthGiven = true;
            } else if (a == "--quality") {
                const auto q = wholeNumber(*v, 1, 100);
                if (!q) return usageError("batch: --quality expects 1 ... 100, got '" + *v + "'");
                o.output.quality = *q;
            } else {
                // This last branch is --jobs only because the other names in the condition above
                // have their own branches. An option added to that condition needs its own branch
                // before this one.
                const auto n = wholeNumber(*v, 1, 1024);
                if (!n) return usageError("batch: --jobs expects 1 ... 1024, got '" + *v + "'");
                o.jobs = *n;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not caught here and counts as an input. A file whose name begins with
            // a dash has to be written with a path, such as ./-a.png.
            return usageError("batch: unknown option '" + a + "'");
        } else {
            o.inputs.push_back(a);
        }
    }
    // Checks that involve several options wait until all arguments are read, so the options may
    // come in any order.
    if (!o.out) return usageError("batch: --out DIR is required");
    if (o.inputs.empty()) return usageError("batch: expected at least one FILE or DIR");
    if (o.presetID && !o.preset) return usageError("batch: --preset-id needs --preset");
    // Without --depth the depth becomes 0, whatever QBBatchOutputOptions starts with. It stands
    // for "not given" and passes the limit check below for every format.
    if (!o.depthGiven) o.output.depth = 0;
    // The limit depends on the format, and --format may follow --depth, so only the final pair can
    // be judged.
    if (o.output.depth > QBBatchOutput::maximumDepth(o.output.format))
        return usageError(std::string("batch: ") + QBBatchOutput::formatName(o.output.format) + " holds " +
                          std::to_string(QBBatchOutput::maximumDepth(o.output.format)) + " bits a channel at most");
    return -1;
}

// The files the inputs name; answers an exit code (2) or -1.
int collectFiles(const Options& o, std::vector<fs::path>& files) {
    // Inputs keep their command-line order, and a picture named twice is listed twice.
    for (const std::string& input : o.inputs) {
        std::error_code ec;
        const fs::path path(input);
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> found;
            // The iterator doesn't descend into subfolders. A failure to open the folder is put in
            // ec and reported after the loop.
            for (const auto& entry : fs::directory_iterator(path, ec)) {
                const std::string name = entry.path().filename().string();
                if (name.empty() || name[0] == '.') continue;
                std::error_code e2;
                // The picture test applies only to files found in a folder. A file named directly
                // is added below without it, so an unsuitable one is left for the runner to
                // report.
                if (entry.is_regular_file(e2) && QBBatchOutput::isPictureFile(entry.path())) found.push_back(entry.path());
            }
            if (ec) return usageError("batch: cannot list '" + input + "': " + ec.message());
            // Directory order is unspecified, so sorting makes runs repeatable. Only this folder's
            // files are sorted, before they join the list, which leaves the order of the inputs
            // alone.
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (fs::exists(path, ec)) {
            files.push_back(path);
        } else {
            return usageError("batch: no such file or folder '" + input + "'");
        }
    }
    // Reached when folders were given but held no pictures, since a missing path has already ended
    // the call.
    if (files.empty()) return usageError("batch: no pictures to process");
    return -1;
}

// The settings the options describe (a group alone: its first preset), as
// the settings window would hold them; answers an exit code (2) or -1.
int makeSettings(const Options& o, QBBatchSettings& settings) {
    // Set before the early returns, so the opacity holds in every case, including the one with
    // neither preset nor group.
    settings.presetOpacity = o.opacity;
    // A named preset is passed on without a lookup here, so a misspelt name is no usage error.
    // Absent group and ID become empty strings.
    if (o.preset) {
        settings.presetGroup = o.group.value_or("");
        settings.presetName = *o.preset;
        settings.presetID = o.presetID.value_or("");
        return -1;
    }
    // With neither option, the settings keep their defaults apart from the opacity.
    if (!o.group) return -1;
    const QBPresetManager& manager = QBPresetManager::sharedManager();
    std::vector<QBPresetGroupRef> groups = manager.defaultPresetGroups();
    // Custom groups go after the default ones and the search stops at the first match, so a
    // default group wins when both share a name.
    for (const QBPresetGroupRef& g : manager.customPresetGroups()) groups.push_back(g);
    for (const QBPresetGroupRef& g : groups)
        if (g && g->name() == *o.group) {
            // front() on an empty list is undefined, so an empty group has to be refused before
            // its first preset is read.
            if (g->presetList().empty()) return usageError("batch: the preset group '" + *o.group + "' is empty");
            settings.presetGroup = g->name();
            settings.presetName = g->presetList().front()->name();
            settings.presetID = g->presetList().front()->presetID();
            return -1;
        }
    return usageError("batch: no preset group named '" + *o.group + "'");
}

int run(const std::vector<std::string>& args) {
    Options o;
    // The helpers answer -1 to go on, so a code of 0 or more ends the command. Arguments and
    // inputs are checked before the output folder is created, so a mistyped path leaves no folder
    // behind.
    if (int code = parse(args, o); code >= 0) return code;
    std::vector<fs::path> files;
    if (int code = collectFiles(o, files); code >= 0) return code;
    std::error_code ec;
    fs::create_directories(*o.out, ec);
    // This test alone decides. It covers both a folder that could not be created and a plain file
    // already standing at that path.
    if (!fs::is_directory(*o.out, ec)) return usageError("batch: '" + o.out->string() + "' is not a folder");
    o.output.folder = *o.out;

    umbrix::ManualMainQueue main;
    // Installed before the preset manager and the runner are used. Declaring it after the queue
    // matters too: locals are destroyed in reverse order, so the installation ends while the queue
    // still exists.
    umbrix::ScopedMainQueue installed(main);
    QBBatchSettings settings;
    if (int code = makeSettings(o, settings); code >= 0) return code;

    QBBatchRunner runner(QBBatchImageProcess(), settings, o.output, {o.jobs, 0});
    std::mutex printing;
    const auto reports = runner.run(files, [&](const QBBatchFileReport& r) {
        // Reports on files still in progress are dropped, which keeps the output to one line a
        // file.
        if (!r.finished()) return;
        // Held until the flush, so lines from reports arriving on different threads can't mix.
        std::lock_guard lock(printing);
        switch (r.status) {
            case QBBatchFileReport::Status::Written:
                std::cout << "written " << r.source.string() << " -> " << r.output.string()
                          << (r.message.empty() ? std::string() : " (" + r.message + ")") << "\n";
                break;
            case QBBatchFileReport::Status::Skipped:
                std::cout << "skipped " << r.source.string() << ": " << r.output.string() << " exists\n";
                break;
            case QBBatchFileReport::Status::Failed:
                std::cout << "failed " << r.source.string() << ": " << r.message << "\n";
                break;
            // Any other finished status is printed as cancelled. It doesn't affect the exit code,
            // which looks at Failed alone.
            default:
                std::cout << "cancelled " << r.source.string() << "\n";
                break;
        }
        // Flushing each line lets a program reading through a pipe follow the progress, as piped
        // output is otherwise usually held back in a buffer.
        std::cout.flush();
    });
    main.runOnce();
    // Skipped files don't count as failures: a second run over the same pictures without --replace
    // can skip them all and still exit with 0.
    const bool failed = std::any_of(reports.begin(), reports.end(), [](const QBBatchFileReport& r) {
        return r.status == QBBatchFileReport::Status::Failed;
    });
    return failed ? 1 : 0;
}

// Constructing this global registers the command, and nothing else in the file refers to run().
// The option summary is plain text, so a change in parse() has to be repeated here by hand.
umbrix::cli::CliRegistrar registrar(
    {"batch",
     "--out DIR [--preset-group G] [--preset NAME [--preset-id ID]] [--opacity 0..100] [--format jpeg|tiff|png] "
     "[--depth 8|16] [--quality 1..100] [--replace] [--jobs N] FILE|DIR...",
     "Applies one preset at a layer opacity to many pictures (a folder: the pictures in it) and writes each at full "
     "size into DIR, keeping existing files unless --replace; one line a file, exit 1 when a file failed.",
     run});

}  // namespace
