#pragma once
// The full-size render of a chain of groups without any cache: what a layer
// does for export and what the headless renderer runs.
#include <functional>
#include <memory>
#include <vector>

#include "effects/model/QBGroup.h"
#include "imaging/CamData.h"

class QBImage;
class QBPreprocessor;

// The picture a bottom layer blends onto: a copy of `image` converted to gray
// in place (all four lanes 0.299 R + 0.587 G + 0.114 B). Throws
// std::bad_alloc when memory runs out.
std::shared_ptr<QBImage> QBMakeGrayscaleBase(const QBImage& image);

// Writes the grayscale base of `source` into `base` (same size): a raw source
// is first developed at its camera's as-shot balance (its default
// temperature and green ratio, exposure 1.0), as the layer stack does, so the
// base has the developed picture's brightness; then all four lanes become
// 0.299 R + 0.587 G + 0.114 B.
void QBWriteGrayscaleBase(const std::shared_ptr<QBImage>& source, QBImage& base);

// Loads `context` for a full-size render of `input`: the input itself, the
// grayscale base of a copy as blend image (none when `withBase` is false),
// the input's size as original size, the whole image as crop rectangle and
// the input's camera data. The context's original-source flag is left as the
// caller set it.
void QBLoadFullSizeContext(QBPreprocessor& context, const std::shared_ptr<QBImage>& input, bool withBase = true);

// Called around each group that runs, with the group and the picture so far
// (before: the group's input; after: its output).
using QBChainStageObserver = std::function<void(QBGroup& group, const QBImage& image)>;

// Copies the context's input image; then, for each group in order whose
// needsProcessingForData answers YES for `camData`, runs every effect of the
// group in order with the copy as both input and output, no thumbnail and
// `context`; `beforeGroup` and `afterGroup` are called around each group that
// runs. Answers the copy (null when the context has no input). No cached
// image is read or written. Throws std::bad_alloc when memory runs out.
std::shared_ptr<QBImage> QBProcessGroupsNoCache(const std::vector<QBGroupRef>& groups, QBPreprocessor& context,
                                                const CamData& camData,
                                                const QBChainStageObserver& afterGroup = {},
                                                const QBChainStageObserver& beforeGroup = {});
