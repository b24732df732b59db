/*
 * Pairs each window showing progress with its sheet in one mutex-guarded registry, and supplies a
 * console sheet that reports from a background thread. A begin call makes and lists the sheet
 * under the lock, then starts it with the lock released; an end call unlists it under the lock,
 * then ends and destroys it. The console sheet has its own mutex and condition variable, through
 * which its end stops the thread before the line is finished.
 */
#include "document/QBProgress.h"

#include <algorithm>

namespace {

struct SilentSheet : QBProgressSheet {
    void begin(QBWindowHandle, const std::optional<std::string>&) override {}
    void end() override {}
};

struct Registry {
    std::mutex lock;
    std::shared_ptr<QBProgressSheetFactory> factory;
    // Made on the first sheet, released after the last.
    std::unique_ptr<std::vector<QBWindowHandle>> windows;
    std::unique_ptr<std::vector<std::unique_ptr<QBProgressSheet>>> sheets;

    std::ptrdiff_t indexOf(QBWindowHandle window) const {
        if (!windows) return -1;
        auto it = std::find(windows->begin(), windows->end(), window);
        return it == windows->end() ? -1 : it - windows->begin();
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void QBProgress::beginProgressForWindow(QBWindowHandle window) { beginProgressForWindow(window, std::nullopt); }

void QBProgress::beginProgressForWindow(QBWindowHandle window, const std::optional<std::string>& title) {
    Registry& r = registry();
    QBProgressSheet* sheet = nullptr;
    {
        std::lock_guard lock(r.lock);
        // Begins are not counted: after two for one window, a single end closes the sheet.
        if (!window || r.indexOf(window) >= 0) return;
        // The factory runs with the lock held, so makeSheet must not call back into QBProgress.
        std::unique_ptr<QBProgressSheet> made = r.factory ? r.factory->makeSheet() : nullptr;
        if (!made) made = std::make_unique<SilentSheet>();
        if (!r.windows) {
            r.windows = std::make_unique<std::vector<QBWindowHandle>>();
            r.sheets = std::make_unique<std::vector<std::unique_ptr<QBProgressSheet>>>();
        }
        // The sheet's address survives the move into the list and later reallocations, since only
        // the owning pointer moves.
        sheet = made.get();
        r.windows->push_back(window);
        r.sheets->push_back(std::move(made));
    }
    // Outside the lock: a toolkit sheet may run its own event loop here.
    sheet->begin(window, title);
}

void QBProgress::endProgressForWindow(QBWindowHandle window) {
    Registry& r = registry();
    std::unique_ptr<QBProgressSheet> sheet;
    {
        std::lock_guard lock(r.lock);
        const std::ptrdiff_t at = window ? r.indexOf(window) : -1;
        if (at < 0) return;
        // Taking ownership first keeps the sheet alive past the erases, so it can be ended below
        // without the lock.
        sheet = std::move((*r.sheets)[std::size_t(at)]);
        r.windows->erase(r.windows->begin() + at);
        r.sheets->erase(r.sheets->begin() + at);
        if (r.windows->empty()) {
            r.windows.reset();
            r.sheets.reset();
        }
    }
    sheet->end();
}

bool QBProgress::isProgressActive(QBWindowHandle window) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    return window && r.indexOf(window) >= 0;
}

std::vector<QBWindowHandle> QBProgress::windows() {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    return r.windows ? *r.windows : std::vector<QBWindowHandle>();
}

std::vector<QBProgressSheet*> QBProgress::sheets() {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    std::vector<QBProgressSheet*> out;
    if (r.sheets)
        for (const auto& s : *r.sheets) out.push_back(s.get());
    return out;
}

std::shared_ptr<QBProgressSheetFactory> QBProgress::setSheetFactory(std::shared_ptr<QBProgressSheetFactory> factory) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    // Sheets already listed keep running; only later begins use the new factory.
    std::swap(r.factory, factory);
    return factory;
}

// ---------------------------------------------------------------------------

QBConsoleProgressSheet::QBConsoleProgressSheet(std::FILE* out, std::string prefix, std::chrono::milliseconds delay)
    : _out(out), _prefix(std::move(prefix)), _delay(delay) {}

// Destroying a joinable thread would terminate the program, so a running ticker is stopped first.
QBConsoleProgressSheet::~QBConsoleProgressSheet() { end(); }

void QBConsoleProgressSheet::begin(QBWindowHandle, const std::optional<std::string>& title) {
    std::unique_lock lock(_lock);
    if (_ticker.joinable() || _printed) return;
    _title = title.value_or(QBProgress::kDefaultTitle);
    _done = false;
    if (_delay.count() <= 0) {
        std::fprintf(_out, "%s%s", _prefix.c_str(), _title.c_str());
        std::fflush(_out);
        _printed = true;
    }
    // The new thread blocks on the lock held here, so it starts with the title and _printed
    // settled.
    _ticker = std::thread([this] { run(); });
}

// With a delay of 1 s and work lasting 3.5 s, the title appears at 1 s and dots at about 2 s and 3
// s.
void QBConsoleProgressSheet::run() {
    std::unique_lock lock(_lock);
    if (!_printed) {
        // The predicate also catches an end that came before this wait began.
        if (_ended.wait_for(lock, _delay, [this] { return _done; })) return;
        std::fprintf(_out, "%s%s", _prefix.c_str(), _title.c_str());
        std::fflush(_out);
        _printed = true;
    }
    while (!_ended.wait_for(lock, std::chrono::seconds(1), [this] { return _done; })) {
        std::fputc('.', _out);
        std::fflush(_out);
    }
}

void QBConsoleProgressSheet::end() {
    {
        std::lock_guard lock(_lock);
        if (!_ticker.joinable()) return;
        _done = true;
    }
    _ended.notify_all();
    // Joined without the lock, because the ticker must retake it to leave its wait.
    _ticker.join();
    std::lock_guard lock(_lock);
    if (_printed) {
        std::fprintf(_out, " done\n");
        std::fflush(_out);
        // Cleared so that the same sheet can begin again.
        _printed = false;
    }
}
