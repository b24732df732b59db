#pragma once
// Incremental preview renders in umbrix-cli render, as the canvas asks for
// them while a slider is dragged:
//   --preview WxH                    the picture fitted into W x H (never
//                                    enlarged) with a thumbnail fitting 500 x
//                                    500, rendered through the layer's cache
//   --drag IDENTIFIER=FROM:TO:STEPS  then the slider moved from FROM to TO in
//                                    STEPS steps, one render a step
// Standard output gets one line a render (milliseconds, effects run, the
// groups that ran effects), then whether the last result equals a render of
// a copy of the layer from the same inputs, bit for bit; it must, or the
// command fails (exit 1). OUT receives the last preview.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBImage;
class QBLayer;
namespace umbrix {
class ManualMainQueue;
}

namespace umbrix::cli {

struct PreviewOptions {
    std::optional<std::pair<int, int>> size;
    std::optional<std::string> identifier;
    double from = 0, to = 0;
    int steps = 0;
    bool active() const { return size.has_value(); }
};

// When args[i] is one of the options above, takes it and its value (moving
// i) and answers 1; answers 0 for any other argument and 2 after reporting a
// usage error.
int takePreviewOption(const std::vector<std::string>& args, std::size_t& i, PreviewOptions& options);

// Runs the preview renders of `layer` (set up as the bottom layer: input and
// blend pictures loaded here) and leaves the last preview in `result`.
// Answers an exit code after reporting a problem or a mismatch, or -1.
int runPreview(QBLayer& layer, const PreviewOptions& options, const std::shared_ptr<QBImage>& input,
               umbrix::ManualMainQueue& main, std::shared_ptr<QBImage>& result);

}  // namespace umbrix::cli
