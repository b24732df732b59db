#pragma once
// Undo and redo of a document's edits.
//
// Every edit registers its inverse with `registerUndo`. Registrations made in
// one turn of the main queue form one undo step: the first registration opens
// an implicit group that the main queue closes at the end of the turn.
// `beginGrouping` / `endGrouping` open and close explicit groups; groups nest,
// and a nested group becomes part of the group around it (one step).
//
// `undo` closes any open group, then runs the newest step's actions in reverse
// order of registration; whatever those actions register forms the redo step.
// `redo` runs the newest redo step the same way, and what it registers becomes
// an undo step again. Any other registration clears the redo steps.
//
// `setLevelsOfUndo(n)` keeps at most n steps (the oldest go first); 0 means no
// limit. Main thread only: with a main queue installed, a registration from
// another thread aborts with a message (post it to the main queue instead).
// Without an installed main queue (plain tests, tools without a loop) an
// implicit group stays open until the next undo, redo or explicit close.
//
// After each registration, undo, redo, closed group and removeAllActions the
// manager posts kUndoManagerCheckpointNotification (UndoCheckpoint.h) with
// itself as the sender.
#include <cstddef>
#include <functional>
#include <memory>

namespace umbrix {

class UndoManager {
public:
    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    void registerUndo(std::function<void()> inverse);

    void beginGrouping();
    void endGrouping();
    int groupingLevel() const;

    // Whether registrations outside explicit groups are grouped by main-queue
    // turn (the default). When off, each such registration is its own step.
    bool groupsByEvent() const;
    void setGroupsByEvent(bool on);

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const;
    bool isRedoing() const;

    void setLevelsOfUndo(std::size_t levels);
    std::size_t levelsOfUndo() const;

    void removeAllActions();

    // While disabled (calls nest), registrations are dropped.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const;

    // Number of closed undo and redo steps.
    std::size_t undoCount() const;
    std::size_t redoCount() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace umbrix
