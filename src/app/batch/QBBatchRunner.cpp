/*
 * Moves each file through decoding, rendering and writing on three threads, the last being the
 * caller's own. Two one-slot queues link the stages and hold back a stage that runs ahead, while a
 * shared memory gate decides when the next file may be decoded. A file's reservation is made by
 * the reader, travels in its `Job` and must be given back at whichever exit the file takes, or
 * later files would wait on memory nobody uses. Closing runs downstream: the reader closes the
 * first queue, the renderer then drains it and closes the second, and that ends the writer's loop.
 */
#include "app/batch/QBBatchRunner.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "imaging/ImageDecoder.h"
#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"

namespace {

using Status = QBBatchFileReport::Status;
namespace fs = std::filesystem;

// Used for the estimate from the header only: 6000 x 4000 pixels count as 384,000,000 bytes until
// the decoded picture reports its real size.
constexpr std::size_t kBytesPerPixel = 16;

// A picture on its way through the stages.
struct Job {
    std::size_t index = 0;
    std::shared_ptr<QBImage> image;  // the loaded picture, then the render
    umbrix::Size loadedSize;
    std::shared_ptr<const umbrix::ImageProperties> properties;
    int pictureDepth = 8;
    std::size_t bytes = 0;  // what it holds of the memory budget
};

// The bytes a decoded picture takes, from the file's header (0 when the
// header cannot be read here, e.g. a camera raw).
std::size_t estimatedPictureBytes(const fs::path& path) {
    try {
        std::unique_ptr<umbrix::ImageDecoder> decoder = umbrix::ImageDecoder::openFile(path);
        if (!decoder) return 0;
        const auto& header = decoder->spec();
        if (header.width <= 0 || header.height <= 0) return 0;
        return std::size_t(header.width) * std::size_t(header.height) * kBytesPerPixel;
    } catch (...) {
        return 0;
    }
}

// The link itself is examined, not its target, so a dangling symbolic link also counts as an
// existing output.
bool outputExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Runs one stage's work; an exception becomes a failure with its text.
template <class Fn>
auto guarded(std::string* error, Fn&& fn) -> decltype(fn()) {
    // An exception leaving a thread's function would end the process. Here it becomes the same
    // null result as an ordinary failure, so callers need a single test.
    try {
        return fn();
    } catch (const std::exception& e) {
        *error = e.what();
    } catch (...) {
        *error = "unexpected failure";
    }
    return nullptr;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // `equivalent` sees through links but needs the files to exist. When it cannot answer,
    // typically because the output is not there yet, the normalised absolute paths are compared
    // instead.
    if (fs::equivalent(a, b, ec)) return true;
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

// A queue of at most one picture between two stages.
class Handoff {
public:
    // Waits until the slot is free (or the queue closed), then fills it.
    void put(Job job) {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return !_job; });
        _job = std::move(job);
        _changed.notify_all();
    }
    // Waits until the slot is free.
    void waitUntilEmpty() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return !_job; });
    }
    // The next picture, or none once the queue is closed and empty.
    std::optional<Job> take() {
        std::unique_lock lock(_mutex);
        // A picture still in the slot is handed out even after `close`, so closing loses nothing.
        _changed.wait(lock, [&] { return _job || _closed; });
        std::optional<Job> out = std::move(_job);
        // Moving from an optional leaves it engaged with an emptied value; without the reset the
        // slot would look full and `put` would wait forever.
        _job.reset();
        // One condition variable serves both the filling and the taking side, hence notifying all
        // waiters.
        _changed.notify_all();
        return out;
    }
    void close() {
        std::lock_guard lock(_mutex);
        _closed = true;
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::optional<Job> _job;
    bool _closed = false;
};

// The memory budget shared by the pictures in flight.
class MemoryGate {
public:
    explicit MemoryGate(std::size_t budget) : _budget(budget) {}
    // Waits until a picture of `bytes` fits beside those in flight and the
    // render's working memory (always when nothing is in flight), then
    // reserves it. Answers false when `stop` says so while waiting.
    template <class Stop>
    bool reserve(std::size_t bytes, const Stop& stop) {
        std::unique_lock lock(_mutex);
        for (;;) {
            if (stop()) return false;
            // `_largest` never falls: the render under way may be working on a bigger picture than
            // the new one, and its working memory has to be counted.
            const std::size_t largest = std::max(bytes, _largest);
            // With a budget of 600 MB and pictures of 100 MB, the second fits (100 + 100 + 400),
            // while the third (200 + 100 + 400) waits for a release. The empty case lets a picture
            // larger than the whole budget through instead of blocking the batch.
            if (_inFlight == 0 || _inFlight + bytes + QBBatchRunner::renderWorkingBytes(largest) <= _budget) break;
            // Cancelling sets a flag and does not notify this condition variable, so the wait
            // wakes at intervals to ask `stop` again.
            _changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        _inFlight += bytes;
        _largest = std::max(_largest, bytes);
        return true;
    }
    void adjust(std::size_t from, std::size_t to) {
        std::lock_guard lock(_mutex);
        // The subtraction is capped at what is held, since the unsigned total would otherwise wrap
        // to a huge value and block later reservations.
        _inFlight = _inFlight - std::min(_inFlight, from) + to;
        _largest = std::max(_largest, to);
        _changed.notify_all();
    }
    void release(std::size_t bytes) { adjust(bytes, 0); }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::size_t _budget;
    std::size_t _inFlight = 0;
    std::size_t _largest = 0;
};

}  // namespace

const char* QBBatchStatusName(QBBatchFileReport::Status status) {
    switch (status) {
        case Status::Waiting: return "waiting";
        case Status::Reading: return "reading";
        case Status::Rendering: return "rendering";
        case Status::Writing: return "writing";
        case Status::Written: return "written";
        case Status::Skipped: return "skipped";
        case Status::Failed: return "failed";
        case Status::Cancelled: return "cancelled";
    }
    return "";
}

// Reads key, number and unit in threes until the wanted key turns up. 8,000,000 kB available gives
// a budget of 6,144,000,000 bytes.
std::size_t QBBatchRunner::defaultMemoryBudget() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024 / 4 * 3;
    return std::size_t(2) << 30;
}

QBBatchRunner::QBBatchRunner(QBBatchImageProcess block, QBBatchSettings settings, QBBatchOutputOptions output,
                             Limits limits)
    : _block(std::move(block)), _settings(std::move(settings)), _output(std::move(output)), _limits(limits) {
    _preset = _block.resolve(_settings);
}

// Each file gets one final report, and the returned list keeps the order of `files`. A cancelled
// runner stays cancelled, as nothing here clears the flag.
std::vector<QBBatchFileReport> QBBatchRunner::run(const std::vector<fs::path>& files, const Progress& progress) {
    std::vector<QBBatchFileReport> reports(files.size());
    const std::vector<fs::path> outputs = QBBatchOutput::outputPaths(files, _output.folder, _output.format);
    for (std::size_t i = 0; i < files.size(); ++i) {
        reports[i].index = i;
        reports[i].source = files[i];
        reports[i].output = outputs[i];
    }
    std::mutex reportMutex;
    const auto report = [&](std::size_t i, Status status, std::string message = {}) {
        // The lock is held during the callback too. A slow callback therefore stalls any stage
        // that has something to report; calling `cancel` from it is fine, as that takes no lock.
        std::lock_guard lock(reportMutex);
        QBBatchFileReport& r = reports[i];
        r.status = status;
        r.message = std::move(message);
        if (progress) progress(r);
    };
    const std::string presetNote =
        _preset.missing ? "no preset named '" + _settings.presetName + "': default parameters" : std::string();

    // The limit applies to the whole process for as long as this object lives, that is until `run`
    // returns.
    std::unique_ptr<tbb::global_control> threadLimit;
    if (_limits.threads > 0)
        threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                            std::size_t(_limits.threads));
    MemoryGate gate(_limits.memoryBudget ? _limits.memoryBudget : defaultMemoryBudget());
    Handoff toRender, toWrite;
    const QBBatchImageProcessRequest base{false, true, {}, {}, _settings};

    // Reads the files in order; one picture at most waits for the render.
    std::thread reader([&] {
        std::size_t lastBytes = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The loop goes on after a cancel so that each remaining file still gets its report.
            if (cancelled()) {
                report(i, Status::Cancelled);
                continue;
            }
            // Tested before the existence check, so that writing a.jpg over itself is a failure
            // even when replacing is allowed.
            if (sameFile(files[i], outputs[i])) {
                report(i, Status::Failed, "the output would replace the source");
                continue;
            }
            if (!_output.replace && outputExists(outputs[i])) {
                report(i, Status::Skipped, "the output exists");
                continue;
            }
            // Waiting before the decode, not just in `put`, keeps a second decoded picture from
            // piling up behind the one in the slot. The reader is the only one to fill it, so it
            // stays free until then.
            toRender.waitUntilEmpty();
            std::size_t bytes = estimatedPictureBytes(files[i]);
            // An unreadable header borrows the size of the last picture loaded, a fair guess for a
            // run of similar raw files.
            if (bytes == 0) bytes = lastBytes;
            if (!gate.reserve(bytes, [&] { return cancelled(); })) {
                report(i, Status::Cancelled);
                continue;
            }
            report(i, Status::Reading);
            QBBatchImageProcessRequest request = base;
            request.imageUrl = files[i];
            std::string error;
            std::shared_ptr<QBImage> image = guarded(&error, [&] { return _block.load(request, &error); });
            if (!image) {
                report(i, Status::Failed, error);
                gate.release(bytes);
                continue;
            }
            Job job;
            job.index = i;
            // Size, properties and depth are noted now because `image` will be replaced by the
            // render, while the final stage needs those of the loaded picture.
            job.loadedSize = umbrix::Size{double(image->imageWidth()), double(image->imageHeight())};
            job.properties = image->imageProperties();
            job.pictureDepth = int(image->exportDepth());
            job.bytes = image->dataSize();
            // The estimate gives way to the real size before the job is handed over; from then on
            // `job.bytes` is the figure to release.
            gate.adjust(bytes, job.bytes);
            lastBytes = job.bytes;
            job.image = std::move(image);
            toRender.put(std::move(job));
        }
        // Without this the renderer would wait in `take` forever and the joins below would hang.
        toRender.close();
    });

    // Renders one picture at a time; a result waits for the writer.
    std::thread renderer([&] {
        while (std::optional<Job> job = toRender.take()) {
            if (cancelled()) {
                // The picture is freed before its bytes are released, so the reader does not start
                // decoding into memory still in use. Jobs are drained rather than abandoned, or
                // the reader could block on a full slot.
                job->image.reset();
                report(job->index, Status::Cancelled);
                gate.release(job->bytes);
                continue;
            }
            report(job->index, Status::Rendering);
            QBBatchImageProcessRequest request = base;
            request.imageUrl = files[job->index];
            request.imageSize = job->loadedSize;
            std::string error;
            // The job gives up its reference to the loaded picture and receives the render in its
            // place, or null on failure.
            job->image = guarded(&error, [&] { return _block.process(request, _preset, std::move(job->image), &error); });
            if (!job->image) {
                report(job->index, Status::Failed, error);
                gate.release(job->bytes);
                continue;
            }
            toWrite.put(std::move(*job));
        }
        toWrite.close();
    });

    // Scales, converts and writes the results.
    while (std::optional<Job> job = toWrite.take()) {
        const std::size_t i = job->index;
        if (cancelled()) {
            job->image.reset();
            report(i, Status::Cancelled);
            gate.release(job->bytes);
            continue;
        }
        report(i, Status::Writing);
        QBBatchImageProcessRequest request = base;
        request.imageUrl = files[i];
        request.imageSize = job->loadedSize;
        std::string error;
        std::shared_ptr<const umbrix::ImageProperties> properties;
        const int depth = QBBatchOutput::depthToWrite(_output, job->pictureDepth);
        std::shared_ptr<umbrix::PlatformBitmap> bitmap = guarded(&error, [&] {
            return _block.finish(request, job->loadedSize, job->properties, std::move(job->image), &properties, depth,
                                 &error);
        });
        if (!bitmap) {
            report(i, Status::Failed, error);
            gate.release(job->bytes);
            continue;
        }
        // The last chance to cancel: once the write below starts, it runs to its end.
        if (cancelled()) {
            report(i, Status::Cancelled);
            gate.release(job->bytes);
            continue;
        }
        if (!_output.replace && outputExists(outputs[i])) {
            report(i, Status::Skipped, "the output exists");
            gate.release(job->bytes);
            continue;
        }
        const bool written = QBBatchOutput::write(*bitmap, outputs[i], properties.get(), _output, &error);
        // Freed ahead of the release further down, so that the gate does not offer this memory too
        // early.
        bitmap.reset();
        if (written) report(i, Status::Written, presetNote);
        else report(i, Status::Failed, "cannot write '" + outputs[i].string() + "': " + error);
        gate.release(job->bytes);
    }
    // Both threads use locals of this function by reference and must end before it returns. Their
    // queues are already closed here, so the joins do not wait long.
    reader.join();
    renderer.join();
    return reports;
}
