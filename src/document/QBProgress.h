#pragma once
// Progress sheets: a small modal sheet with an animated indicator and a title
// that blocks one window during long document work (making the export image,
// computing a luminosity mask, loading a document's image).
//
// QBProgress keeps, process-wide, the windows that show a sheet and the sheet
// of each (the same index in both lists), at most one sheet per window; the
// lists are released when the last sheet ends. Windows are opaque handles
// (the interface's own window object); the sheets come from the installed
// factory: the interface installs its toolkit's sheet, the command line a
// console sheet, and without any factory sheets are silent.
//
// Called on the main thread (a lock keeps a stray call from another thread
// harmless).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The interface's window as the engine sees it: compared, never looked into.
using QBWindowHandle = const void*;

class QBProgressSheet {
public:
    virtual ~QBProgressSheet() = default;
    // Shows the sheet modally on `window`: the indicator animated and
    // `title`, or the sheet's own text ("Processing...") when none is given.
    virtual void begin(QBWindowHandle window, const std::optional<std::string>& title) = 0;
    // Ends the sheet and takes it off the screen.
    virtual void end() = 0;
};

class QBProgressSheetFactory {
public:
    virtual ~QBProgressSheetFactory() = default;
    virtual std::unique_ptr<QBProgressSheet> makeSheet() = 0;
};

class QBProgress {
public:
    static constexpr const char* kDefaultTitle = "Processing...";

    QBProgress() = delete;

    // Nothing without a window or when the window already shows a sheet;
    // otherwise a new sheet from the factory is listed and begun.
    static void beginProgressForWindow(QBWindowHandle window);
    static void beginProgressForWindow(QBWindowHandle window, const std::optional<std::string>& title);
    // Nothing without a window or for a window that shows no sheet;
    // otherwise its sheet is ended and both entries removed.
    static void endProgressForWindow(QBWindowHandle window);
    static bool isProgressActive(QBWindowHandle window);

    // The two lists (empty while no sheet is shown).
    static std::vector<QBWindowHandle> windows();
    static std::vector<QBProgressSheet*> sheets();

    // Installs the factory of the sheets begun from now on; null: silent
    // sheets. Answers the previous one.
    static std::shared_ptr<QBProgressSheetFactory> setSheetFactory(std::shared_ptr<QBProgressSheetFactory> factory);
};

// The command line's sheet: once the work has taken `delay`, writes
// "<prefix><title>" to `out` and a dot each further second; the end finishes
// the line with " done". Work that ends sooner prints nothing (with a delay
// of zero the title is written at once).
class QBConsoleProgressSheet : public QBProgressSheet {
public:
    QBConsoleProgressSheet(std::FILE* out, std::string prefix, std::chrono::milliseconds delay);
    ~QBConsoleProgressSheet() override;
    void begin(QBWindowHandle window, const std::optional<std::string>& title) override;
    void end() override;

private:
    void run();

    std::FILE* _out;
    std::string _prefix;
    std::string _title;
    std::chrono::milliseconds _delay;
    std::mutex _lock;
    std::condition_variable _ended;
    bool _done = false;
    bool _printed = false;
    std::thread _ticker;
};

class QBConsoleProgressSheetFactory : public QBProgressSheetFactory {
public:
    explicit QBConsoleProgressSheetFactory(std::FILE* out = stderr, std::string prefix = {},
                                           std::chrono::milliseconds delay = std::chrono::seconds(1))
        : _out(out), _prefix(std::move(prefix)), _delay(delay) {}
    std::unique_ptr<QBProgressSheet> makeSheet() override {
        return std::make_unique<QBConsoleProgressSheet>(_out, _prefix, _delay);
    }

private:
    std::FILE* _out;
    std::string _prefix;
    std::chrono::milliseconds _delay;
};
