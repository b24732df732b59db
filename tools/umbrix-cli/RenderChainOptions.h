#pragma once
// The chain options of umbrix-cli render:
//   --load-layer FILE    start from a stored layer (or an older stored chain)
//                        instead of the default one (other options then change
//                        it further)
//   --save-layer FILE    store the layer as configured, before rendering
//   --dump-stages DIR    write DIR/00-input.png and, after each group that
//                        runs, DIR/NN-<group class>.png (NN: its place in the
//                        chain), so one run shows the whole chain; 16-bit
//                        PNGs with --depth 16, else 8-bit
//   --threads N          use at most N threads for the pixel work
//   --timings            per-group milliseconds on standard error
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/QBLayer.h"

namespace umbrix::cli {

struct ChainOptions {
    std::optional<std::string> loadLayer;
    std::optional<std::string> saveLayer;
    std::optional<std::string> dumpStages;
    std::optional<int> threads;
    bool timings = false;
};

// When args[i] is one of the options above, takes it and its value (moving
// i) and answers 1; answers 0 for any other argument and 2 after reporting a
// usage error.
int takeChainOption(const std::vector<std::string>& args, std::size_t& i, ChainOptions& options);

// The default layer, or the layer stored in --load-layer. Answers an exit
// code (2) after reporting an unreadable or refused file, or -1.
int makeLayer(const ChainOptions& options, std::shared_ptr<QBLayer>& layer);

// Writes --save-layer (atomically); an exit code (1) after reporting, or -1.
int saveLayer(const ChainOptions& options, QBLayer& layer);

// Observes a render for --dump-stages and --timings, and reports progress on
// standard error once a render has taken more than about a second.
class StageReporter {
public:
    StageReporter(const ChainOptions& options, QBLayer& layer);

    // Bits a channel of the stage pictures: 8 (default) or 16, so that
    // stages of two builds can be compared to the last 16-bit step.
    void setStageDepth(int depth) { _stageDepth = depth == 16 ? 16 : 8; }
    // Prepares the stage folder and writes the input; an exit code or -1.
    int begin(const QBImage& input);
    // Installs the layer's group observers (stage pictures, timings and
    // progress).
    void install();
    // An exit code when a stage picture could not be written, or -1.
    int check() const;
    // Prints the timings (when asked); an exit code when a stage could not
    // be written, or -1.
    int finish(double loadMilliseconds, double writeMilliseconds);

private:
    using Clock = std::chrono::steady_clock;
    bool writeStage(const QBImage& image, const std::string& name);
    std::size_t placeOf(const QBGroup& group) const;
    void reportProgress(const QBGroup& group, std::size_t place, Clock::time_point now);

    const ChainOptions& _options;
    QBLayer& _layer;
    Clock::time_point _renderStart{}, _groupStart{};
    bool _sawFirstGroup = false;
    double _setupMilliseconds = 0;
    std::vector<std::optional<double>> _groupMilliseconds;
    std::string _stageError;
    int _stageDepth = 8;
};

}  // namespace umbrix::cli
