#pragma once
// Runs the image-process block over many files and writes the results.
//
// Three stages work at once: a reader decodes the next files, one render
// runs (the render itself uses every core; renders go one at a time through
// the image-processing queue), and a writer scales, converts and encodes the
// previous results. The pictures in flight are bounded by memory: a file is
// read only while the pictures already in flight, the new one and the
// render's working memory fit the budget (one picture is always allowed).
//
// Each file ends in one of: written, skipped (its output exists and
// replacing was not asked for), failed (with the reason; the batch goes on)
// or cancelled. An existing output is checked before the file is read and
// again just before writing. After `cancel` no file is begun and nothing more
// is written; a picture whose write had begun is finished (the atomic writer
// never leaves a partial file).
//
// `run` blocks until every file has ended; `cancel` and the reports may
// come from any thread (reports arrive on the stages' threads, one at a
// time).
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/batch/QBBatchImageProcess.h"
#include "app/batch/QBBatchOutput.h"
#include "app/batch/QBBatchSettings.h"

struct QBBatchFileReport {
    enum class Status { Waiting, Reading, Rendering, Writing, Written, Skipped, Failed, Cancelled };
    std::size_t index = 0;
    std::filesystem::path source;
    std::filesystem::path output;
    Status status = Status::Waiting;
    std::string message;  // why it failed; notes on a written file
    bool finished() const { return status >= Status::Written; }
};

const char* QBBatchStatusName(QBBatchFileReport::Status status);

class QBBatchRunner {
public:
    struct Limits {
        int threads;               // cores the render may use; 0: all
        std::size_t memoryBudget;  // bytes; 0: three quarters of the memory available at the start
    };
    using Progress = std::function<void(const QBBatchFileReport& report)>;

    // The preset is looked up here, on the calling thread.
    QBBatchRunner(QBBatchImageProcess block, QBBatchSettings settings, QBBatchOutputOptions output,
                  Limits limits = Limits{0, 0});

    const QBBatchResolvedPreset& preset() const { return _preset; }

    // Processes `files` in order; answers every file's final report.
    std::vector<QBBatchFileReport> run(const std::vector<std::filesystem::path>& files, const Progress& progress = {});
    void cancel() { _cancelled.store(true); }
    bool cancelled() const { return _cancelled.load(); }

    // The memory a render of a picture of `pictureBytes` needs beyond the
    // picture itself (the effect chain's working pictures).
    static std::size_t renderWorkingBytes(std::size_t pictureBytes) { return pictureBytes * 4; }
    // Three quarters of the memory available now (a fixed 2 GiB when unknown).
    static std::size_t defaultMemoryBudget();

private:
    QBBatchImageProcess _block;
    QBBatchSettings _settings;
    QBBatchOutputOptions _output;
    Limits _limits;
    QBBatchResolvedPreset _preset;
    std::atomic<bool> _cancelled{false};
};
