/*
 * Collects the settings of a render from the arguments and applies them to a layer in a fixed
 * order. Scanning only stores what was given, handing options it does not know to the curve,
 * centre, texture and layer parsers in turn. Applying starts with groups switched off, the frame
 * and the slider values, then goes through curve, centres, texture and layer options. The first
 * stage to answer an exit code ends the run, and what was applied before it stays in the layer.
 */
#include "RenderSettingOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "CliRegistry.h"
#include "RenderCurveOption.h"
#include "RenderTextureOption.h"
#include "document/QBLayer.h"
#include "effects/chain/QBEffectChain.h"
#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/model/QBCustomCellParameter.h"

namespace umbrix::cli {
namespace {

void warn(const std::string& message) { std::cerr << "umbrix-cli: warning: render: " << message << "\n"; }

std::string formatNumber(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

bool SettingOptions::any() const {
    // A frame of 0 means that none was asked for, since --frame accepts only 1 to 11.
    return !settings.empty() || !off.empty() || frame != 0 || curve || !centres.empty() || texture ||
           layer.blend || layer.opacity || layer.maskPath;
}

bool isSliderParameter(const QBParameter& p) {
    // Parameters without a usable identifier cannot be named in --set, and custom cell parameters
    // are not plain numbers to write.
    return p.identifier() && !p.identifier()->empty() && !dynamic_cast<const QBCustomCellParameter*>(&p);
}

int takeSettingOption(const std::vector<std::string>& args, std::size_t& i, SettingOptions& o) {
    const std::string& a = args[i];
    // Moves i only when a value follows. Otherwise the error is already reported, and the caller
    // has only to return 2.
    auto next = [&](const char* what) -> const std::string* {
        if (i + 1 >= args.size()) {
            usageError(std::string("render: ") + a + " needs " + what);
            return nullptr;
        }
        return &args[++i];
    };
    if (a == "--set") {
        const std::string* v = next("IDENTIFIER=VALUE");
        if (!v) return 2;
        // The split is at the first equals sign, so "A=1=2" keeps "1=2" as its value. Whether that
        // is a number is tested in configure, where the parameter and its range are at hand.
        const auto eq = v->find('=');
        if (eq == std::string::npos || eq == 0)
            return usageError("render: --set expects IDENTIFIER=VALUE, got '" + *v + "'");
        o.settings.push_back({v->substr(0, eq), v->substr(eq + 1)});
        return 1;
    }
    if (a == "--off") {
        const std::string* v = next("a group class name");
        if (!v) return 2;
        o.off.push_back(*v);
        return 1;
    }
    if (a == "--frame") {
        const std::string* v = next("a frame number 1 ... 11");
        if (!v) return 2;
        char* end = nullptr;
        const long n = std::strtol(v->c_str(), &end, 10);
        if (v->empty() || *end != '\0' || n < 1 || n > 11)
            return usageError("render: --frame expects a frame number 1 ... 11, got '" + *v + "'");
        // A repeated --frame replaces the earlier one, while repeated --set and --off options add
        // up.
        o.frame = int(n);
        return 1;
    }
    // 0 means the argument belongs to someone else, so the next parser is asked; 1 and 2 are
    // passed on. The last parser's 0 tells the caller that no one here knows the option.
    if (const int taken = takeCurveOption(args, i, o.curve); taken != 0) return taken;
    if (const int taken = takeCentreOption(args, i, o.centres); taken != 0) return taken;
    if (const int taken = takeTextureOption(args, i, o.texture); taken != 0) return taken;
    return takeLayerOption(args, i, o.layer);
}

namespace {

// --off, --frame and --set; an exit code (2) or -1.
int configure(QBLayer& chain, const SettingOptions& o) {
    // This list tells a group that is merely absent from the layer, which gets a warning, from a
    // misspelt name, which is an error.
    const auto& known = QBEffectChain::defaultGroupClassNames();
    for (const std::string& name : o.off) {
        if (QBGroupRef g = chain.groupWithIdentifier(name)) {
            g->setEnabled(false);
        } else if (std::find(known.begin(), known.end(), name) != known.end()) {
            warn("group '" + name + "' is not part of this build; --off " + name + " ignored");
        } else {
            return usageError("render: unknown group class '" + name + "'");
        }
    }
    if (o.frame > 0) {
        QBPhotoFramesEffect* frames = nullptr;
        // Every effect of the group is looked at, and the last photo frames effect found is the
        // one used.
        if (QBGroupRef g = chain.groupWithIdentifier("QBPhotoFramesGroup"))
            for (const QBEffectRef& e : g->effects())
                if (auto f = dynamic_cast<QBPhotoFramesEffect*>(e.get())) frames = f;
        if (!frames) return usageError("render: this build has no photo frames");
        // The result is dereferenced directly, which relies on the 1 to 11 limit applied when
        // --frame was taken.
        frames->setFrame(*QBPhotoFramesEffect::builtInFrame(o.frame), false);
    }
    // Applied in the order given, so of two settings for the same identifier the later one wins.
    for (const SettingOptions::Setting& s : o.settings) {
        QBParameterRef p = chain.parameterWithIdentifier(s.identifier);
        if (!p) return usageError("render: unknown parameter identifier '" + s.identifier + "'");
        if (!isSliderParameter(*p)) return usageError("render: '" + s.identifier + "' is not a value parameter");
        const char* begin = s.text.c_str();
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        // The whole text has to be a finite number: "4200K" is refused and not read as 4200.
        if (s.text.empty() || end != begin + s.text.size() || !std::isfinite(v))
            return usageError("render: value of '" + s.identifier + "' is not a number: '" + s.text + "'");
        double clamped = v;
        // With a range of 0 to 100, 120 becomes 100 and is reported with a warning instead of
        // ending the render.
        if (clamped < p->minValue()) clamped = p->minValue();
        if (clamped > p->maxValue()) clamped = p->maxValue();
        if (clamped != v)
            warn(s.identifier + "=" + s.text + " is outside " + formatNumber(p->minValue()) + ".." +
                 formatNumber(p->maxValue()) + "; using " + formatNumber(clamped));
        p->setValue(static_cast<float>(clamped));
    }
    return -1;
}

}  // namespace

int applySettingOptions(QBLayer& layer, const SettingOptions& o, const QBImage& input) {
    // -1 means go on, and any code from 0 upwards is handed back at once.
    if (int code = configure(layer, o); code >= 0) return code;
    if (int code = applyCurveOption(layer, o.curve); code >= 0) return code;
    if (int code = applyCentreOptions(layer, o.centres); code >= 0) return code;
    if (int code = applyTextureOption(layer, o.texture); code >= 0) return code;
    // The only stage that needs the input picture, because a mask must have exactly its size.
    return applyLayerOptions(layer, o.layer, input);
}

}  // namespace umbrix::cli
