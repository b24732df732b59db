// umbrix-cli preset create / preset dump: preset files from the command line.
//
//   preset create [--set IDENTIFIER=VALUE]... [--off GROUPCLASS]... [--curve CURVE]
//                 [--texture ID[:MODE]] [--centre vignette|lens X,Y] OUT.qbp
//       the preset form of a default layer so changed (only what differs
//       from the defaults); prints the preset identifier
//   preset create --user NAME [the same options]
//       the same preset made by the preset manager in the user's presets
//       ("NAME 2", "NAME 3" ... when the name is taken); prints its name and
//       identifier
//   preset dump FILE.qbp
//       name, identifier, favourite mark and the stored parameters
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "RenderCentreOption.h"
#include "RenderCurveOption.h"
#include "RenderTextureOption.h"
#include "document/QBLayer.h"
#include "document/QBPresetForm.h"
#include "effects/model/QBCustomCellParameter.h"
#include "imaging/QBToneCurve.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "presets/QBPreset.h"
#include "presets/QBPresetManager.h"

namespace {

using umbrix::cli::failure;
using umbrix::cli::usageError;

// One --set option, split but not yet converted: the range of a value is known only once the layer
// exists and the parameter is found.
struct Setting {
    std::string identifier;
    std::string text;
};

// True for a parameter that --set may change: it has a non-empty identifier and is not a custom
// cell, whose content is a list of values rather than one number.
bool isSlider(const QBParameter& p) {
    return p.identifier() && !p.identifier()->empty() && !dynamic_cast<const QBCustomCellParameter*>(&p);
}

// Works in three stages: read all arguments, change a default layer by them, then store that
// layer's preset form in a file or through the preset manager. Every option is checked before the
// storing stage, so a refused option leaves no preset behind.
int runCreate(const std::vector<std::string>& args) {
    std::vector<Setting> settings;
    std::vector<std::string> off, positional;
    std::optional<std::string> curve, texture, user;
    umbrix::cli::CentreOptions centres;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--user") {
            if (i + 1 >= args.size()) return usageError("preset create: --user needs a preset name");
            user = args[++i];
        } else if (a == "--set" || a == "--off") {
            if (i + 1 >= args.size()) return usageError("preset create: " + a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--off") {
                off.push_back(v);
                continue;
            }
            // Splits at the first "=", so "a=b=c" gives the identifier "a" and the text "b=c".
            // "=5" is refused here for its missing identifier; "a=" passes with empty text and is
            // refused when the value is converted.
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                return usageError("preset create: --set expects IDENTIFIER=VALUE, got '" + v + "'");
            settings.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else if (const int c = umbrix::cli::takeCurveOption(args, i, curve); c != 0) {
            if (c == 2) return 2;
        } else if (const int t = umbrix::cli::takeTextureOption(args, i, texture); t != 0) {
            if (t == 2) return 2;
        } else if (const int ce = umbrix::cli::takeCentreOption(args, i, centres); ce != 0) {
            if (ce == 2) return 2;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("preset create: unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    // Exactly one destination is allowed: --user with no positional argument, or one OUT.qbp
    // without --user. The test is whether --user was given, not whether its name is empty.
    if (user ? !positional.empty() : positional.size() != 1)
        return usageError("preset create: expected [chain options] OUT.qbp or --user NAME [chain options]");
    const std::filesystem::path out = user ? std::filesystem::path() : std::filesystem::path(positional[0]);
    // A file preset is named by its file: "looks/Warm.qbp" gives "Warm". Either name must pass the
    // same rule before any layer is built.
    const std::string name = user ? *user : out.stem().string();
    QBPresetError nameError;
    if (!QBPreset::isUsableName(name, &nameError))
        return usageError("preset create: " + nameError.message + ": '" + name + "'");

    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto layer = QBLayer::velmoraLayer();
    // The options are applied in a fixed order, whatever their order on the command line: groups
    // off, values, curve, centres, texture.
    for (const std::string& name : off) {
        QBGroupRef g = layer->groupWithIdentifier(name);
        if (!g) return usageError("preset create: unknown group class '" + name + "'");
        g->setEnabled(false);
    }
    // Settings are applied as given, so when an identifier is repeated the last value stands.
    for (const Setting& s : settings) {
        QBParameterRef p = layer->parameterWithIdentifier(s.identifier);
        if (!p) return usageError("preset create: unknown parameter identifier '" + s.identifier + "'");
        if (!isSlider(*p)) return usageError("preset create: '" + s.identifier + "' is not a value parameter");
        char* end = nullptr;
        const double v = std::strtod(s.text.c_str(), &end);
        // The number must fill the whole text: for "1.5x" the conversion ends after 3 of 4
        // characters and the value is refused. The limits themselves are allowed. NaN is neither
        // below the minimum nor above the maximum, so only the finite test stops it.
        if (s.text.empty() || end != s.text.c_str() + s.text.size() || !std::isfinite(v) || v < p->minValue() ||
            v > p->maxValue())
            return usageError("preset create: value of '" + s.identifier + "' is not a number in its range: '" +
                              s.text + "'");
        // Narrowed to float only after the range test, which compares in double.
        p->setValue(static_cast<float>(v));
    }
    // These helpers answer -1 to go on; 0 or more is an exit code to pass on.
    if (int code = umbrix::cli::applyCurveOption(*layer, curve); code >= 0) return code;
    if (int code = umbrix::cli::applyCentreOptions(*layer, centres); code >= 0) return code;
    if (int code = umbrix::cli::applyTextureOption(*layer, texture); code >= 0) return code;

    if (user) {
        QBPresetError error;
        auto preset = QBPresetManager::sharedManager().createPresetWithName(
            *user, presetParametersOfGroups(layer->groups()), &error);
        // Runs the work queued while the preset was made, before the result is looked at, so it
        // happens on failure too.
        main.runOnce();
        if (!preset) return failure("preset create: " + error.message);
        // The name is read back from the preset because the manager may have numbered it, so it
        // can differ from the one given.
        std::cout << "name: " << preset->name() << "\npresetID: " << preset->presetID() << "\n";
        return 0;
    }

    // This call also serves a path where no file exists yet. Null means something is there that
    // cannot be read as a preset, and it is left untouched.
    auto preset = QBPreset::initWithPath(out);
    if (!preset) return failure("preset create: '" + out.string() + "' is in the way and is no preset");
    // Replaces the parameters as a whole: when OUT already is a preset, its old ones are not
    // merged with the new.
    preset->setParameters(presetParametersOfGroups(layer->groups()));
    if (!preset->save()) return failure("preset create: cannot write '" + out.string() + "'");
    main.runOnce();
    std::cout << preset->presetID() << "\n";
    return 0;
}

// Uses the stream's default format, six significant digits without trailing zeros: 0.5 prints as
// "0.5" and 1234567 as "1.23457e+06". A float 0.1 widened to double therefore still prints as
// "0.1".
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// One stored cell value as text for runDump. Plain kinds are settled first, because the casts at
// the end need an instance. A tone curve is spelled out, as in "QBToneCurve (0, 0) (1, 1) power
// 1"; another object gives only its class name.
std::string describeItem(const umbrix::archive::Object& item) {
    if (item.isNumber()) return number(item.numberValue().doubleValue());
    if (item.isString()) return "\"" + item.stringValue() + "\"";
    if (!item.isInstance()) return umbrix::archive::kindName(item.kind());
    if (auto curve = item.as<QBToneCurve>()) {
        std::string s = "QBToneCurve";
        for (const umbrix::Point& p : curve->controlPoints()) s += " (" + number(p.x) + ", " + number(p.y) + ")";
        return s + " power " + number(curve->power());
    }
    return item.instanceValue()->archiveClassName();
}

int runDump(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-'))
        return usageError("preset dump: expected FILE.qbp");
    // Tested before opening, since initWithPath also accepts a path without a file, as preset
    // create relies on; a mistyped name would otherwise be shown as an empty preset.
    if (!std::filesystem::is_regular_file(args[0])) return usageError("preset dump: no file '" + args[0] + "'");
    umbrix::ManualMainQueue main;
    umbrix::ScopedMainQueue installed(main);
    auto preset = QBPreset::initWithPath(args[0]);
    if (!preset) return usageError("preset dump: '" + args[0] + "' cannot be read as a preset");
    std::cout << "name: " << preset->name() << "\n"
              << "presetID: " << preset->presetID() << "\n"
              << "favourite: " << (preset->favorite() ? "YES" : "NO") << "\n"
              << "parameters:" << (preset->hasParameters() ? "" : " none") << "\n";
    for (const auto& [group, stored] : *preset->parameters()) {
        std::cout << "  " << group << "\n";
        // One output line a parameter: identifier, class, name, value, then range and default in
        // brackets. A missing name prints as an empty pair of quotes.
        for (const auto& [identifier, p] : stored) {
            std::cout << "    \"" << identifier << "\" " << p->archiveClassName() << " \"" << p->name().value_or("")
                      << "\" value " << number(p->value()) << " (" << number(p->minValue()) << " .. "
                      << number(p->maxValue()) << ", default " << number(p->defaultValue()) << ")";
            // A custom cell also carries a list of values, which the single number above does not
            // show. Without a list the brackets stay empty.
            if (auto cell = std::dynamic_pointer_cast<QBCustomCellParameter>(p)) {
                std::cout << " cell " << cell->cellClass().value_or("") << " [";
                if (auto values = cell->values()) {
                    for (std::size_t i = 0; i < values->size(); ++i)
                        std::cout << (i ? ", " : "") << describeItem((*values)[i]);
                }
                std::cout << "]";
            }
            std::cout << "\n";
        }
    }
    return 0;
}

// File-level objects, built when the program starts, enter both commands with their help text and
// function; nothing else here calls runCreate or runDump.
umbrix::cli::CliRegistrar createRegistrar(
    {"preset create",
     "[--set IDENTIFIER=VALUE]... [--off GROUPCLASS]... [--curve CURVE] [--texture ID[:MODE]] "
     "[--centre vignette|lens X,Y] (OUT.qbp | --user NAME)",
     "Writes a preset file holding what the options change in a default layer (with --user: a new preset in the "
     "user's presets, numbered when the name is taken); prints its presetID.",
     runCreate});
umbrix::cli::CliRegistrar dumpRegistrar({"preset dump", "FILE.qbp",
                                         "Prints a preset's name, presetID, favourite mark and stored parameters.",
                                         runDump});

}  // namespace
