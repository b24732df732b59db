/*
 * Stands in for the application when document code is tested without a user interface. Answers
 * come from plain fields a test sets beforehand, and calls are counted or stored for checking
 * afterwards. Sheets made by the factory share one SheetLog, so its counts cover them all.
 */
#pragma once
// Fakes of what the document asks of the application: a shell with a main
// window, a user interaction that records errors and alerts, and progress
// sheets that record what they showed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/QBProgress.h"
#include "document/QBShellContext.h"
#include "document/QBUserInteraction.h"

namespace umbrix::test {

struct FakeShell : QBShellContext {
    // Only the address matters: it gives a handle that is not null and is unique to this shell.
    int window = 0;
    bool crop = false, gradient = false, extension = false;
    int terminated = 0;
    QBWindowHandle mainWindow() override { return &window; }
    bool isCropMode() override { return crop; }
    bool isGradientMode() override { return gradient; }
    void terminate() override { ++terminated; }
    bool isLibraryExtension() override { return extension; }
};

struct FakeInteraction : QBUserInteraction {
    std::vector<std::string> errors;
    std::vector<QBAlert> alerts;
    std::size_t answer = 0;
    std::function<void()> onAlert;
    void presentError(const std::string& message) override { errors.push_back(message); }
    std::size_t runModalAlert(const QBAlert& alert) override {
        alerts.push_back(alert);
        // Runs after the alert is stored and before the answer is read, so the hook can inspect
        // the alert and still change the answer.
        if (onAlert) onAlert();
        return answer;
    }
};

struct SheetLog {
    int begun = 0, ended = 0;
    std::vector<std::string> titles;
};

struct RecordingSheet : QBProgressSheet {
    // Not owned; the log must outlive the factory and its sheets.
    SheetLog* log;
    explicit RecordingSheet(SheetLog* l) : log(l) {}
    void begin(QBWindowHandle, const std::optional<std::string>& title) override {
        ++log->begun;
        // A missing title is stored as an empty string, so titles keeps one entry per begin.
        log->titles.push_back(title.value_or(""));
    }
    void end() override { ++log->ended; }
};

struct RecordingFactory : QBProgressSheetFactory {
    SheetLog* log;
    explicit RecordingFactory(SheetLog* l) : log(l) {}
    std::unique_ptr<QBProgressSheet> makeSheet() override { return std::make_unique<RecordingSheet>(log); }
};

}  // namespace umbrix::test
