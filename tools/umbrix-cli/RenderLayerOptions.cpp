/*
 * Collects blend mode, opacity and mask while the arguments are scanned, then writes them to the
 * layer once the picture is known. The blend mode is resolved during the scan; opacity and mask
 * path stay text until they are applied, so their errors appear only then. Applying goes in the
 * order blend, opacity, mask and stops at the first problem, with the earlier steps already done.
 */
#include "RenderLayerOptions.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "CliGrayImage.h"
#include "CliRegistry.h"
#include "document/QBMask.h"
#include "document/QBLayer.h"
#include "effects/final/QBFinalEffect.h"
#include "effects/final/QBFinalGroup.h"
#include "imaging/QBImage.h"
#include "imaging/blend/PX_Blend.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace umbrix::cli {
namespace {

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char first.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A mode number 0..20 or a mode name (any case); -1 when neither.
int parseMode(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Text that is a number to its last character is settled here and never tried as a name. "5x"
    // stops strtol early and goes on to the name search.
    if (!text.empty() && end == text.c_str() + text.size()) return PX_BlendModeIsValid(std::int32_t(n)) ? int(n) : -1;
    for (std::int32_t m = 0; m < kPXBlendModeCount; ++m)
        if (lower(PX_BlendName(m)) == lower(text)) return m;
    return -1;
}

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

int takeLayerOption(const std::vector<std::string>& args, std::size_t& i, LayerOptions& options) {
    const std::string& a = args[i];
    if (a != "--blend" && a != "--opacity" && a != "--mask") return 0;
    if (i + 1 >= args.size()) {
        usageError(commandTag() + a + " needs a value");
        return 2;
    }
    // a refers to the element and not to the index, so it still names the option after i has moved
    // on to the value.
    const std::string& v = args[++i];
    if (a == "--blend") {
        const int mode = parseMode(v);
        if (mode < 0) {
            usageError(commandTag() + "--blend expects a mode 0..20 or its name, got '" + v + "'");
            return 2;
        }
        options.blend = mode;
    } else if (a == "--opacity") {
        options.opacity = v;
    } else {
        options.maskPath = v;
    }
    return 1;
}

int applyLayerOptions(QBLayer& layer, const LayerOptions& options, const QBImage& input) {
    // Tested before anything is written, so a layer without the final effect is not changed.
    if (!layer.finalEffect()) return usageError(commandTag() + "this build has no layer-properties group");
    if (options.blend) layer.setBlendMode(*options.blend);
    if (options.opacity) {
        const std::string& text = *options.opacity;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The end pointer must reach the end of the text, which refuses "50%". strtod accepts
        // "inf" and "nan", so those need the finite test.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
            return usageError(commandTag() + "--opacity is not a number: '" + text + "'");
        // 150 becomes 100 and -5 becomes 0; the warning is printed only when the value really
        // changed.
        const double clamped = v < 0 ? 0 : (v > 100 ? 100 : v);
        if (clamped != v)
            std::cerr << "umbrix-cli: warning: " << commandTag() << "--opacity " << text << " is outside 0..100; using "
                      << number(clamped) << "\n";
        layer.setOpacity(float(clamped), false);
    }
    if (options.maskPath) {
        int w = 0, h = 0;
        std::string error;
        const std::vector<std::uint8_t> gray = readGray(*options.maskPath, w, h, error);
        if (gray.empty()) return usageError(commandTag() + "cannot read mask '" + *options.maskPath + "': " + error);
        // The mask bytes are copied one for one without scaling, so the two sizes have to agree
        // exactly.
        if (std::size_t(w) != input.imageWidth() || std::size_t(h) != input.imageHeight())
            return usageError(commandTag() + "mask '" + *options.maskPath + "' is " + std::to_string(w) + " x " +
                              std::to_string(h) + ", the picture " + std::to_string(input.imageWidth()) + " x " +
                              std::to_string(input.imageHeight()));
        // Has to come before the mask is fetched, because the copy below writes the whole of gray
        // into buffers that must have this size.
        layer.configureWithSize({double(w), double(h)});
        auto m = layer.mask();
        if (!m) return failure(commandTag() + "no memory for the mask");
        // A layer of a document may still show its untouched full mask: the
        // bytes given replace it.
        m->setFirstLayerMode(false);
        // Both buffers get the same bytes. gray is captured by reference, so the block must have
        // finished before this scope ends.
        runSynchronouslyOnImageProcessingQueue([&] {
            std::copy(gray.begin(), gray.end(), m->committedBytes());
            std::copy(gray.begin(), gray.end(), m->blendBytes());
        });
    }
    return -1;
}

}  // namespace umbrix::cli
