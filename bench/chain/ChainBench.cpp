// umbrix-bench-chain: the whole default layer chain, every group switched on,
// full size without a cache (a QBLayer with cache policy 2, as for export), on
// a synthetic colour picture (24 MP by default).
//
// For each thread count (2 and all by default) it runs the chain a few times
// and reports, as medians:
//   - each group's wall time, from the chain's per-group observer (steady
//     clock between calls; the first group's span starts at the call, so it
//     also holds the render's setup, the working copy; the layer-properties
//     group's span holds the grayscale base the chain makes just before it,
//     into a scratch picture it already has; both steps are also timed on
//     their own),
//   - each group's time over a plain row-parallel copy of the picture buffer
//     into another buffer, measured in the same run at the same thread count,
//   - the peak resident memory during each group (VmHWM, reset after every
//     group) and the resident memory after it,
// and at the end the process's peak resident memory (getrusage ru_maxrss).
//
// It is its own program so that the peak resident memory is the chain's (plus
// the input picture), not that of other benchmarks. See README.md.
#include <sys/resource.h>
#include <unistd.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../BenchSupport.h"
#include "../LayerSetup.h"
#include "effects/chain/QBEffectChain.h"
#include "imaging/QBImage.h"
#include "imaging/QBSaturationFilter.h"
#include "imaging/blend/PX_Blend.h"
#include "platform/dispatch/ManualMainQueue.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace {

using umbrix::bench::median;
using umbrix::bench::resetPeak;
using umbrix::bench::statusBytes;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// ---- Options -----------------------------------------------------------------

struct Options {
    int width = 6000;
    int height = 4000;
    int reps = 3;
    std::vector<int> threads;  // filled with {2, all} when not given
    bool json = false;
    bool markdown = false;
};

int hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

void usage(std::ostream& out) {
    out << "usage: umbrix-bench-chain [--size 24mp|6mp|1mp|WxH] [--reps N] [--threads LIST] [--json | --markdown]\n"
           "  --size     picture size: 24mp = 6000 x 4000 (default), 6mp = 3000 x 2000,\n"
           "             1mp = 1200 x 800, or WIDTHxHEIGHT\n"
           "  --reps     timed renders per thread count, median reported (default 3)\n"
           "  --threads  comma-separated thread counts, 'all' = every hardware thread\n"
           "             (default 2,all)\n"
           "  --json     print the figures as JSON instead of the table\n"
           "  --markdown print the figures as the Markdown table of README.md\n";
}

bool parseInt(const std::string& s, int& v) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || n < 1 || n > 1000000) return false;
    v = int(n);
    return true;
}

// Answers an exit code (0 for --help, 2 for bad usage) or -1 to go on.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            return 0;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--markdown") {
            o.markdown = true;
        } else if (a == "--size") {
            const auto v = value();
            if (!v) return usage(std::cerr), 2;
            if (*v == "24mp") o.width = 6000, o.height = 4000;
            else if (*v == "6mp") o.width = 3000, o.height = 2000;
            else if (*v == "1mp") o.width = 1200, o.height = 800;
            else {
                const auto x = v->find('x');
                if (x == std::string::npos || !parseInt(v->substr(0, x), o.width) ||
                    !parseInt(v->substr(x + 1), o.height) || o.width < 64 || o.height < 64) {
                    std::cerr << "umbrix-bench-chain: bad --size '" << *v << "'\n";
                    return 2;
                }
            }
        } else if (a == "--reps") {
            const auto v = value();
            if (!v || !parseInt(*v, o.reps)) {
                std::cerr << "umbrix-bench-chain: --reps needs a positive number\n";
                return 2;
            }
        } else if (a == "--threads") {
            const auto v = value();
            if (!v) return usage(std::cerr), 2;
            std::stringstream list(*v);
            std::string item;
            while (std::getline(list, item, ',')) {
                int n = 0;
                if (item == "all") n = hardwareThreads();
                else if (!parseInt(item, n)) {
                    std::cerr << "umbrix-bench-chain: bad thread count '" << item << "'\n";
                    return 2;
                }
                o.threads.push_back(n);
            }
            if (o.threads.empty()) return usage(std::cerr), 2;
        } else {
            std::cerr << "umbrix-bench-chain: unknown argument '" << a << "'\n";
            usage(std::cerr);
            return 2;
        }
    }
    if (o.threads.empty()) o.threads = {2, hardwareThreads()};
    return -1;
}

// ---- Memory and machine ------------------------------------------------------

double maxRssBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;  // kilobytes on Linux
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// CPU time of the whole machine (busy, not idle or iowait) and of this
// process, in clock ticks: their difference over a span is what other
// processes took from the benchmark.
struct CpuTicks {
    double machineBusy = 0;
    double self = 0;
    Clock::time_point when = Clock::now();
};

CpuTicks cpuTicks() {
    CpuTicks t;
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    double v[8] = {};
    for (double& x : v) stat >> x;  // user nice system idle iowait irq softirq steal
    t.machineBusy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    std::ifstream self("/proc/self/stat");
    std::string line;
    std::getline(self, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    t.self = utime + stime;
    return t;
}

// Average number of cores other processes kept busy between two readings.
double otherCores(const CpuTicks& a, const CpuTicks& b) {
    const double seconds = std::chrono::duration<double>(b.when - a.when).count();
    const double hz = double(sysconf(_SC_CLK_TCK));
    if (seconds <= 0 || hz <= 0) return 0;
    return std::max(0.0, ((b.machineBusy - a.machineBusy) - (b.self - a.self)) / hz / seconds);
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "unknown";
}

// ---- Measurements ------------------------------------------------------------------

// A plain copy of the picture buffer into another one, row blocks in parallel.
void rowParallelCopy(const QBImage& from, QBImage& to) {
    const std::size_t rowFloats = from.imageWidth() * 4;
    const float* src = from.data();
    float* dst = to.data();
    umbrix::parallelForRows(0, int(from.imageHeight()), [&](int y0, int y1) {
        std::memcpy(dst + std::size_t(y0) * rowFloats, src + std::size_t(y0) * rowFloats,
                    std::size_t(y1 - y0) * rowFloats * sizeof(float));
    });
}

struct GroupFigures {
    std::string name;
    std::vector<double> ms;  // one per timed render
    double peakBytes = -1;   // peak resident set during the group (probe render)
    double afterBytes = -1;  // resident set after the group (probe render)
};

struct ThreadFigures {
    int threads = 0;
    std::vector<GroupFigures> groups;
    std::vector<double> totalMs, copyMs, grayBaseMs, workCopyMs;
    double baselineBytes = -1;  // resident set before the probe render
    double otherCores = 0;      // cores other processes kept busy during the timed renders
    double renderPeakBytes = -1;
};

// One render; answers the group names that ran with their spans and the total.
struct RenderRecord {
    std::vector<std::pair<std::string, double>> spans;
    std::vector<std::pair<double, double>> memory;  // (peak during, after), when probing
    double totalMs = 0;
};

RenderRecord render(QBLayer& chain, const std::shared_ptr<QBImage>& input, bool probeMemory) {
    RenderRecord r;
    r.spans.reserve(chain.groups().size());
    if (probeMemory) resetPeak();
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    const QBChainStageObserver observer = [&](QBGroup& group, const QBImage&) {
        const Clock::time_point now = Clock::now();
        r.spans.emplace_back(group.identifier(), msSince(last, now));
        if (probeMemory) {
            r.memory.emplace_back(statusBytes("VmHWM"), statusBytes("VmRSS"));
            resetPeak();
        }
        last = Clock::now();  // the probe itself is not charged to the next group
    };
    // The layer's full-size render: no cache, the context emptied afterwards,
    // the grayscale base made when the layer-properties group needs it.
    std::shared_ptr<QBImage> result;
    chain.setGroupObservers({}, observer);
    runSynchronouslyOnImageProcessingQueue([&] {
        const double w = double(input->imageWidth()), h = double(input->imageHeight());
        chain.setCachePolicy(2);
        chain.setMakesGrayscaleBaseOnDemand(true);
        chain.setInputImage(input, nullptr, {w, h}, {0, 0, w, h});
        chain.getOutputImage(&result, nullptr);
    });
    chain.setGroupObservers({}, {});
    r.totalMs = msSince(start, Clock::now());
    if (!result) throw std::runtime_error("the chain rendered nothing");
    return r;
}

ThreadFigures measure(QBLayer& chain, const std::shared_ptr<QBImage>& input, int threads, int reps) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
    ThreadFigures f;
    f.threads = threads;

    // Warm-up render (untimed): which groups run; textures and frames loaded.
    const RenderRecord warm = render(chain, input, false);
    for (const auto& span : warm.spans) f.groups.push_back(GroupFigures{span.first, {}, -1, -1});
    const CpuTicks start = cpuTicks();

    for (int rep = 0; rep < reps; ++rep) {
        // The copy peer: a fresh destination, touched before the copy is timed,
        // released before the render so it does not add to the render's memory.
        {
            auto target = QBImage::createWithSize(input->imageWidth(), input->imageHeight());
            std::memset(target->data(), 0, input->imageWidth() * input->imageHeight() * 16);
            for (int k = 0; k < 2; ++k) {
                const Clock::time_point t0 = Clock::now();
                rowParallelCopy(*input, *target);
                f.copyMs.push_back(msSince(t0, Clock::now()));
            }
            // The grayscale base as the render makes it: into a picture
            // already in memory.
            const Clock::time_point t0 = Clock::now();
            QBSaturationFilter::grayscaleImage(*input, *target);
            f.grayBaseMs.push_back(msSince(t0, Clock::now()));
        }
        // The render's setup on its own: the working copy (a fresh picture).
        {
            const Clock::time_point t0 = Clock::now();
            auto work = input->copy();
            f.workCopyMs.push_back(msSince(t0, Clock::now()));
        }
        const RenderRecord r = render(chain, input, false);
        if (r.spans.size() != f.groups.size()) throw std::runtime_error("the groups that ran changed between renders");
        for (std::size_t i = 0; i < r.spans.size(); ++i) f.groups[i].ms.push_back(r.spans[i].second);
        f.totalMs.push_back(r.totalMs);
    }
    f.otherCores = otherCores(start, cpuTicks());
    return f;
}

// One more render with the resident set read after every group and its peak
// reset, so each group's own peak shows. Resetting the peak also resets what
// getrusage answers, so this runs after ru_maxrss has been read.
void probeMemory(QBLayer& chain, const std::shared_ptr<QBImage>& input, ThreadFigures& f) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(f.threads));
    f.baselineBytes = statusBytes("VmRSS");
    const RenderRecord probe = render(chain, input, true);
    if (probe.spans.size() != f.groups.size()) throw std::runtime_error("the groups that ran changed between renders");
    for (std::size_t i = 0; i < probe.memory.size(); ++i) {
        f.groups[i].peakBytes = probe.memory[i].first;
        f.groups[i].afterBytes = probe.memory[i].second;
        f.renderPeakBytes = std::max(f.renderPeakBytes, probe.memory[i].first);
    }
}

// ---- Output ------------------------------------------------------------------------

constexpr double kMB = 1e6;  // decimal, as the picture's "384 MB" and the "2.5 GB" target

std::string fixed(double v, int digits) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << v;
    return s.str();
}

std::string megabytes(double bytes) { return bytes < 0 ? "n/a" : fixed(bytes / kMB, 0); }

struct Report {
    const Options* options = nullptr;
    std::string cpu;
    int hardware = 0;
    std::string loadBefore, loadAfter;
    double pictureBytes = 0;
    double inputRssBytes = 0;
    double maxRss = 0;
    std::vector<ThreadFigures> runs;
};

void printTable(const Report& rep) {
    const Options& o = *rep.options;
    std::cout << "umbrix-bench-chain: default layer chain, every group on, full size without cache\n"
              << "picture   " << o.width << " x " << o.height << " (" << fixed(o.width * double(o.height) / 1e6, 1)
              << " MP, " << megabytes(rep.pictureBytes) << " MB a float ARGB picture)\n"
              << "machine   " << rep.cpu << ", " << rep.hardware << " hardware threads\n"
              << "load avg  " << rep.loadBefore << " (start), " << rep.loadAfter << " (end)\n"
              << "others    cores kept busy by other processes during the timed renders:";
    bool busy = false;
    for (const ThreadFigures& f : rep.runs) {
        std::cout << " " << fixed(f.otherCores, 2) << " (" << f.threads << " threads)";
        busy = busy || f.otherCores > 0.5;
    }
    std::cout << (busy ? "  -- NOT QUIET, figures unreliable" : "") << "\n"
              << "figures   median of " << o.reps << " renders; x copy = group time / row-parallel copy of the "
              << "picture at the same thread count\n\n";

    std::ostringstream head1, head2;
    head1 << std::left << std::setw(30) << "";
    head2 << std::left << std::setw(30) << "group";
    for (const ThreadFigures& f : rep.runs) {
        head1 << std::right << std::setw(28) << (std::to_string(f.threads) + " threads");
        head2 << std::right << std::setw(10) << "ms" << std::setw(9) << "x copy" << std::setw(9) << "peak MB";
    }
    head1 << std::right << std::setw(10) << "";
    head2 << std::right << std::setw(10) << "after MB";
    std::cout << head1.str() << "\n" << head2.str() << "\n";

    // One row: per run, the time, its ratio to the copy and (when known) the
    // peak memory of the group; then the memory after it in the last run.
    auto row = [&](const std::string& label, auto&& msOf, auto&& peakOf, double after) {
        std::cout << std::left << std::setw(30) << label;
        for (const ThreadFigures& f : rep.runs) {
            const double ms = msOf(f);
            const double peak = peakOf(f);
            std::cout << std::right << std::setw(10) << fixed(ms, 1) << std::setw(9) << fixed(ms / median(f.copyMs), 1)
                      << std::setw(9) << (peak < 0 ? std::string("") : megabytes(peak));
        }
        std::cout << std::right << std::setw(10) << (after < 0 ? std::string("") : megabytes(after)) << "\n";
    };
    auto none = [](const ThreadFigures&) { return -1.0; };
    const ThreadFigures& last = rep.runs.back();
    for (std::size_t i = 0; i < last.groups.size(); ++i) {
        const std::string label = last.groups[i].name + (i == 0 ? " *" : "");
        row(label, [i](const ThreadFigures& f) { return median(f.groups[i].ms); },
            [i](const ThreadFigures& f) { return f.groups[i].peakBytes; }, last.groups[i].afterBytes);
    }
    row("whole render", [](const ThreadFigures& f) { return median(f.totalMs); },
        [](const ThreadFigures& f) { return f.renderPeakBytes; }, -1);
    std::cout << "\n";
    row("* setup: working copy", [](const ThreadFigures& f) { return median(f.workCopyMs); }, none, -1);
    row("* " + (last.groups.empty() ? std::string("first group") : last.groups[0].name) + " net",
        [](const ThreadFigures& f) {
            return f.groups.empty() ? 0.0 : median(f.groups[0].ms) - median(f.workCopyMs);
        },
        none, -1);
    row("+ grayscale base", [](const ThreadFigures& f) { return median(f.grayBaseMs); }, none, -1);
    std::cout << std::left << std::setw(30) << "plain copy";
    for (const ThreadFigures& f : rep.runs)
        std::cout << std::right << std::setw(10) << fixed(median(f.copyMs), 1) << std::setw(9)
                  << fixed(rep.pictureBytes / 1e9 / (median(f.copyMs) / 1e3), 1) << std::setw(9) << "";
    std::cout << "   (ms, GB/s copied)\n\n"
              << "* the first group's span starts at the render call, so it holds the setup (the working copy);\n"
              << "  the setup row times that step alone, 'net' subtracts it.\n"
              << "+ the layer-properties group's span holds the grayscale base (its blend picture), made just\n"
              << "  before it into a scratch picture the chain has; this row times that step alone.\n"
              << "memory (one extra render per thread count, after the timed ones): peak = VmHWM during the\n"
              << "  group (reset after each group; the first includes the setup), after = VmRSS after the group;\n"
              << "  both include the input picture (" << megabytes(rep.inputRssBytes)
              << " MB resident before rendering).\n\n";
    double probePeak = -1;
    for (const ThreadFigures& f : rep.runs) probePeak = std::max(probePeak, f.renderPeakBytes);
    const double peak = std::max(rep.maxRss, probePeak);
    std::cout << "peak resident memory: " << megabytes(rep.maxRss) << " MB over the timed renders (ru_maxrss), "
              << megabytes(probePeak) << " MB in the memory renders\n"
              << "                      " << fixed(peak / 1e9, 2) << " GB, target under 2.5 GB: "
              << (peak < 2.5e9 ? "met" : "NOT met") << "\n";
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A byte count as a JSON integer, null when unknown.
std::string jsonBytes(double bytes) { return bytes < 0 ? "null" : std::to_string(static_cast<long long>(bytes)); }

void printJson(const Report& rep) {
    const Options& o = *rep.options;
    std::ostringstream j;
    j << "{\n  \"width\": " << o.width << ", \"height\": " << o.height << ", \"repetitions\": " << o.reps
      << ",\n  \"cpu\": " << jsonString(rep.cpu) << ", \"hardware_threads\": " << rep.hardware
      << ",\n  \"load_average_start\": " << jsonString(rep.loadBefore)
      << ", \"load_average_end\": " << jsonString(rep.loadAfter)
      << ",\n  \"picture_bytes\": " << jsonBytes(rep.pictureBytes)
      << ", \"input_rss_bytes\": " << jsonBytes(rep.inputRssBytes) << ", \"max_rss_bytes\": " << jsonBytes(rep.maxRss)
      << ",\n  \"runs\": [";
    for (std::size_t r = 0; r < rep.runs.size(); ++r) {
        const ThreadFigures& f = rep.runs[r];
        const double copy = median(f.copyMs);
        j << (r ? "," : "") << "\n    {\"threads\": " << f.threads << ", \"copy_ms\": " << fixed(copy, 3)
          << ", \"other_cores_busy\": " << fixed(f.otherCores, 2)
          << ", \"render_ms\": " << fixed(median(f.totalMs), 3)
          << ", \"grayscale_base_ms\": " << fixed(median(f.grayBaseMs), 3)
          << ", \"setup_working_copy_ms\": " << fixed(median(f.workCopyMs), 3)
          << ", \"render_peak_rss_bytes\": " << jsonBytes(f.renderPeakBytes) << ",\n     \"groups\": [";
        for (std::size_t i = 0; i < f.groups.size(); ++i) {
            const GroupFigures& g = f.groups[i];
            const double ms = median(g.ms);
            j << (i ? "," : "") << "\n       {\"group\": " << jsonString(g.name) << ", \"ms\": " << fixed(ms, 3)
              << ", \"ratio_copy\": " << fixed(ms / copy, 3) << ", \"peak_rss_bytes\": " << jsonBytes(g.peakBytes)
              << ", \"rss_after_bytes\": " << jsonBytes(g.afterBytes) << "}";
        }
        j << "]}";
    }
    j << "\n  ]\n}\n";
    std::cout << j.str();
}

// The figures as README.md records them: one row per group, ms and ratio to
// the copy for each thread count, then the group's peak memory.
void printMarkdown(const Report& rep) {
    const Options& o = *rep.options;
    std::ostringstream m;
    m << "Picture " << o.width << " x " << o.height << ", median of " << o.reps << " renders; " << rep.cpu << ", "
      << rep.hardware << " hardware threads; load average " << rep.loadBefore << " at the start; other processes kept";
    for (const ThreadFigures& f : rep.runs) m << " " << fixed(f.otherCores, 2);
    m << " cores busy.\n\n| group |";
    for (const ThreadFigures& f : rep.runs) m << " ms, " << f.threads << " thr | x copy |";
    m << " peak MB |\n|---|";
    for (std::size_t i = 0; i < rep.runs.size(); ++i) m << "--:|--:|";
    m << "--:|\n";
    const ThreadFigures& last = rep.runs.back();
    auto row = [&](const std::string& label, auto&& msOf, double peak) {
        m << "| " << label << " |";
        for (const ThreadFigures& f : rep.runs)
            m << " " << fixed(msOf(f), 1) << " | " << fixed(msOf(f) / median(f.copyMs), 1) << " |";
        m << " " << (peak < 0 ? std::string("") : megabytes(peak)) << " |\n";
    };
    for (std::size_t i = 0; i < last.groups.size(); ++i)
        row(last.groups[i].name + (i == 0 ? " (with setup)" : ""),
            [i](const ThreadFigures& f) { return median(f.groups[i].ms); }, last.groups[i].peakBytes);
    row("setup: working copy (in the first group)", [](const ThreadFigures& f) { return median(f.workCopyMs); }, -1);
    row("grayscale base (in the last group)", [](const ThreadFigures& f) { return median(f.grayBaseMs); }, -1);
    row("**whole render**", [](const ThreadFigures& f) { return median(f.totalMs); }, last.renderPeakBytes);
    m << "| plain copy (ms) |";
    for (const ThreadFigures& f : rep.runs) m << " " << fixed(median(f.copyMs), 1) << " | 1.0 |";
    m << " |\n\nPeak resident memory (ru_maxrss): " << megabytes(rep.maxRss) << " MB; input picture and process "
      << "before rendering: " << megabytes(rep.inputRssBytes) << " MB.\n";
    std::cout << m.str();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int code = parse(argc, argv, o); code >= 0) return code;

    // Models post nothing that needs a running main loop, but keep one in place.
    umbrix::ManualMainQueue mainQueue;
    umbrix::ScopedMainQueue installed(mainQueue);

    Report rep;
    rep.options = &o;
    rep.cpu = cpuModel();
    rep.hardware = hardwareThreads();
    rep.loadBefore = loadAverage();
    rep.pictureBytes = double(o.width) * double(o.height) * 16.0;

    try {
        std::cerr << "umbrix-bench-chain: drawing a " << o.width << " x " << o.height << " picture\n";
        const std::shared_ptr<QBImage> input = umbrix::bench::makePicture(o.width, o.height);
        rep.inputRssBytes = statusBytes("VmRSS");

        auto chain = QBLayer::velmoraLayer();
        chain->setUseOriginalSource(true);
        std::string error;
        if (!umbrix::bench::configure(*chain, *input, error)) {
            std::cerr << "umbrix-bench-chain: " << error << "\n";
            return 1;
        }
        for (int threads : o.threads) {
            std::cerr << "umbrix-bench-chain: " << threads << " threads, " << o.reps << " renders\n";
            rep.runs.push_back(measure(*chain, input, threads, o.reps));
            mainQueue.runOnce();
        }
        rep.maxRss = maxRssBytes();

        if (resetPeak()) {
            std::cerr << "umbrix-bench-chain: memory of each group\n";
            for (ThreadFigures& f : rep.runs) probeMemory(*chain, input, f);
        } else {
            std::cerr << "umbrix-bench-chain: cannot reset the peak resident set; no per-group memory\n";
        }

        // Every group of the chain must have run: each was moved off its defaults.
        for (const ThreadFigures& f : rep.runs) {
            std::vector<std::string> missing;
            for (const QBGroupRef& g : chain->groups()) {
                const bool ran = std::any_of(f.groups.begin(), f.groups.end(),
                                             [&](const GroupFigures& r) { return r.name == g->identifier(); });
                if (!ran) missing.push_back(g->identifier());
            }
            for (const std::string& name : QBEffectChain::defaultGroupClassNames())
                if (!chain->groupWithIdentifier(name)) missing.push_back(name + " (not in this build)");
            if (!missing.empty()) {
                std::cerr << "umbrix-bench-chain: groups that did not run with " << f.threads << " threads:";
                for (const std::string& m : missing) std::cerr << " " << m;
                std::cerr << "\n";
                return 1;
            }
        }
    } catch (const std::bad_alloc&) {
        std::cerr << "umbrix-bench-chain: out of memory (peak so far " << megabytes(maxRssBytes()) << " MB)\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "umbrix-bench-chain: " << e.what() << "\n";
        return 1;
    }

    rep.loadAfter = loadAverage();
    if (o.json) printJson(rep);
    else if (o.markdown) printMarkdown(rep);
    else printTable(rep);
    return 0;
}
