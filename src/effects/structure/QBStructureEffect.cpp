/*
 * Turns slider values into factors and radii, then runs up to four stages in place on the output:
 * clarity, structure, micro structure and boost. Their order matters, since each works on the
 * pixels left by the one before. The factors alone decide which stages run, and a stage at rest
 * takes no pass and no pooled image. The pixel arithmetic sits in the stage functions; the code
 * here picks the stages, scales their radii and lends them buffers.
 */
#include "effects/structure/QBStructureEffect.h"

#include "effects/model/QBKernelImage.h"
#include "effects/model/QBPooledScratch.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBPictureRatio.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/structure/StructureStages.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/guided_filter/guided_filter.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "platform/foundation/Localization.h"

namespace {

constexpr int32_t kMaxRadius = 65535;

// trunc(v) held to 0..kMaxRadius (NaN gives 0).
int32_t truncatedRadius(float v) {
    // The negated comparison also catches NaN, which fails every ordered comparison, along with
    // negatives and fractions below 1.
    if (!(v >= 1.0f)) return 0;
    // This has to precede the cast: converting a float beyond the int32_t range is undefined
    // behaviour. Infinity ends here too.
    if (v >= float(kMaxRadius)) return kMaxRadius;
    return static_cast<int32_t>(v);
}

using StageScratch = QBPooledScratch;

}  // namespace

QBParameterList QBStructureEffect::defaultParameters() {
    auto loc = [](const char* key) { return umbrix::Localization::string(key, key); };
    // The titles Amount and Protection repeat between sections, so the suffix is what tells the
    // identifiers apart.
    auto slider = [&](const char* title, const char* suffix, float min, float max) {
        return QBParameter::parameterWithName(loc(title), min, max, 0, identifier(suffix));
    };
    auto divider = [] { return QBSepparatorParameter::parameterWithName(std::nullopt, false); };
    // The order must match the Position values. Titles and dividers take places too (0, 3, 4, 7
    // and 8), so inserting or moving an entry shifts what processImage reads.
    return {QBPicWithTitleSeparatorParameter::parameterWithName(loc("Clarity"), "clarity_icon"),
            slider("Clarity", "Clarity", 0, 100),
            slider("Protection", "ClarityHP", 0, 100),
            divider(),
            QBPicWithTitleSeparatorParameter::parameterWithName(loc("Structure"), "structure_icon"),
            slider("Amount", "LStructureAmountGlobal", -100, 100),
            slider("Protection", "LStructureHP", 0, 100),
            divider(),
            QBPicWithTitleSeparatorParameter::parameterWithName(loc("Micro Structure"), "microstructure_icon"),
            slider("Amount", "MStructureAmountGlobal", -100, 100),
            slider("Boost", "StructureAmountMicro", 0, 100),
            slider("Protection", "MStructureHP", 0, 100)};
}

QBStructureEffect::Factors QBStructureEffect::factorsFor(float clarity, float clarityHP, float lStructure,
                                                         float lStructureHP, float mStructure, float boost,
                                                         float mStructureHP) {
    Factors f;
    f.clarity = clarity * 0.01f;
    f.clarityProtection = clarityHP * 0.01f;
    // Maps -100..100 onto 0..1: an amount of +50 gives 0.75, and 0 gives exactly 0.5, which
    // processImage compares without a tolerance.
    f.structure = (lStructure / 100.0f + 1.0f) * 0.5f;
    f.structureProtection = lStructureHP * 0.01f;
    f.micro = (mStructure / 100.0f + 1.0f) * 0.5f;
    f.microProtection = mStructureHP * 0.01f;
    f.boost = boost * 0.01f;
    return f;
}

float QBStructureEffect::detailFactor(float s) {
    // The branches meet at 1 for s = 0.5. An s of 0.25 gives 0.5, while 0.75 gives 2 x 0.25 x 4.6
    // + 1 = 3.3.
    return s < 0.5f ? 2.0f * s : 2.0f * (s - 0.5f) * 4.6f + 1.0f;
}

QBStructureEffect::Radii QBStructureEffect::radiiFor(std::size_t width, float ratio) {
    const auto W = static_cast<float>(width);
    Radii r;
    // With W = 2048 and ratio 1 this is 100; a crop with W = 1024 and ratio 2 gives the same. At
    // ratio 1, widths up to 20 truncate to 0, and clarityStage then takes its separate passes.
    r.clarityBlur = truncatedRadius(ratio * 50.0f * W * 0.0009765625f);
    r.clarityMaskBlur = truncatedRadius(ratio * 20.0f * W * 0.0009765625f);
    r.structure = W * 46.08f * ratio * 0.0009765625f;
    r.microStructure = W * 4.6080003f * ratio * 0.0009765625f;
    r.pyramidSpatial = ratio * 0.009765625f * W;
    r.edgeSigma = ratio * W * 0.5f * 0.0009765625f + 1.0f;
    return r;
}

void QBStructureEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                     const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* preprocessor) {
    if (!input || !output) return;
    const std::size_t width = input->imageWidth();
    const std::size_t height = input->imageHeight();
    // The stages step through both images as rows of width * 4 floats, so other layouts or
    // differing sizes go to the base class.
    if (!QBIsKernelImage(*input) || !QBIsKernelImage(*output) || output->imageWidth() != width ||
        output->imageHeight() != height) {
        QBEffect::processImage(input, output, nullptr, preprocessor);
        return;
    }

    const QBParameterList& p = parameters();
    auto valueAt = [&](std::size_t position) {
        const float v = position < p.size() && p[position] ? p[position]->value() : 0.0f;
        // A missing parameter or a non-finite value counts as 0, the rest position, so it cannot
        // switch a stage on.
        return std::isfinite(v) ? v : 0.0f;
    };
    const Factors f = factorsFor(valueAt(kClarityPosition), valueAt(kClarityHPPosition),
                                 valueAt(kLStructureAmountPosition), valueAt(kLStructureHPPosition),
                                 valueAt(kMStructureAmountPosition), valueAt(kBoostPosition),
                                 valueAt(kMStructureHPPosition));

    // The output is the working copy; it starts as an exact copy of the input.
    if (output != input) std::memcpy(output->data(), input->data(), width * height * 16);
    // Protection values are left out because they only temper a stage that runs.
    const bool anyStage = f.clarity > 0 || f.structure != 0.5f || f.micro != 0.5f || f.boost != 0;
    if (!anyStage) return;

    float* work = output->data();
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    const Radii radii = radiiFor(width, QBPictureRatio(preprocessor));
    const std::size_t plane = width * height;

    // One allocation of working memory serves the clarity mask planes and
    // the guided filter of both structure stages: fresh memory costs a page
    // fault and a cleared page per 4 KB, every time it is taken. (The mask
    // planes stay out of the pool, which would otherwise hold a second whole
    // image through the structure stages.)
    umbrix::kernels::ScratchBuffer<float> working;
    // Boost alone uses none of this memory, so the buffer then stays empty.
    if (f.clarity > 0 || f.structure != 0.5f || f.micro != 0.5f)
        working = umbrix::kernels::ScratchBuffer<float>(guidedFilterScratchFloats(width, height, 4));
    if (f.clarity > 0) {
        StageScratch blurred(preprocessor, width, height);
        // The mask and its blurred copy take the first two planes of the working memory; the
        // guided filter may overwrite them afterwards.
        umbrix::structure::clarityStage(work, w, h, f.clarity, f.clarityProtection, radii.clarityBlur,
                                        radii.clarityMaskBlur, blurred.data(), working.data(),
                                        working.data() + plane);
    }
    // Each stage's scratch image lives only within its braces, so two are not held at once.
    if (f.structure != 0.5f) {
        StageScratch base(preprocessor, width, height);
        umbrix::structure::structureStage(work, w, h, detailFactor(f.structure), f.structureProtection,
                                          radii.structure, base.data(), working.data());
    }
    if (f.micro != 0.5f) {
        StageScratch base(preprocessor, width, height);
        umbrix::structure::structureStage(work, w, h, detailFactor(f.micro), f.microProtection,
                                          radii.microStructure, base.data(), working.data());
    }
    // Frees the working memory before boost, which does not use it, so the two do not add up.
    working = {};
    if (f.boost != 0) {
        StageScratch planes(preprocessor, width, height);
        // Boost has no protection slider of its own and shares that of micro structure. One
        // scratch image holds both its planes, edge strength and blurred edges.
        umbrix::structure::boostStage(work, w, h, f.boost, f.microProtection, radii.pyramidSpatial,
                                      radii.edgeSigma, planes.data(), planes.data() + plane);
    }
}

QB_REGISTER_EFFECT(QBStructureEffect)
