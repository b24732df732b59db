/*
 * Gathers registered inverses in one open group and moves it, when the outermost level closes,
 * onto the undo stack, or onto the redo stack while an undo runs. Undo and redo each pop a step
 * and run it through runStep, and what its actions register comes back as the opposite step. The
 * state sits in a shared Impl, so the end-of-turn callback can hold it weakly and notice that the
 * manager is gone.
 */
#include "platform/foundation/UndoManager.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoCheckpoint.h"

namespace umbrix {

using Group = std::vector<std::function<void()>>;

struct UndoManager::Impl {
    std::deque<Group> undoStack;
    std::deque<Group> redoStack;
    Group open;             // the outermost open group's actions
    int level = 0;          // grouping level
    bool implicitOpen = false;  // the outermost group was opened by a registration
    bool undoing = false;
    bool redoing = false;
    bool groupsByEvent = true;
    int disabled = 0;
    std::size_t levels = 0;
    const UndoManager* owner = nullptr;

    void checkpoint() const { NotificationCenter::defaultCenter().post(kUndoManagerCheckpointNotification, owner); }

    void trim() {
        // Without this return a limit of 0 would make the loops below drop every step.
        if (levels == 0) return;
        while (undoStack.size() > levels) undoStack.pop_front();
        while (redoStack.size() > levels) redoStack.pop_front();
    }

    void closeOutermost() {
        // The group is taken out and the state reset before the checkpoint is posted, so whoever
        // follows it finds no group open.
        Group g = std::move(open);
        open.clear();
        level = 0;
        implicitOpen = false;
        // A group in which nothing was registered leaves no step and posts no checkpoint.
        if (g.empty()) return;
        if (undoing) redoStack.push_back(std::move(g));
        else undoStack.push_back(std::move(g));
        trim();
        checkpoint();
    }

    void closeAll() {
        if (level > 0) closeOutermost();
    }
};

UndoManager::UndoManager() : impl_(std::make_shared<Impl>()) { impl_->owner = this; }

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(std::function<void()> inverse) {
    Impl& m = *impl_;
    if (m.disabled > 0 || !inverse) return;
    MainQueue* main = MainQueue::current();
    if (main && !main->isMainThread()) {
        std::fprintf(stderr,
                     "umbrix::UndoManager: undo registered off the main thread; post the registration to the "
                     "main queue; aborting\n");
        std::fflush(stderr);
        std::abort();
    }
    // A new edit makes the redo steps invalid, but a running step must keep the others: with redo
    // steps A and B, redoing B registers its inverse and A stays available.
    if (!m.undoing && !m.redoing) m.redoStack.clear();
    if (m.level == 0) {
        if (!m.groupsByEvent) {
            m.undoStack.push_back(Group{std::move(inverse)});
            m.trim();
            m.checkpoint();
            return;
        }
        m.level = 1;
        m.implicitOpen = true;
        if (main) {
            // The callback may run after the manager is destroyed; a strong pointer would keep the
            // state alive until then.
            std::weak_ptr<Impl> weak = impl_;
            main->atEndOfTurn([weak] {
                auto impl = weak.lock();
                // By the end of the turn the group may have been closed by an undo, replaced by an
                // explicit group, or have an explicit one still open inside it (level 2). Only an
                // untouched implicit group is closed here.
                if (impl && impl->level == 1 && impl->implicitOpen && !impl->undoing && !impl->redoing)
                    impl->closeOutermost();
            });
        }
    }
    m.open.push_back(std::move(inverse));
    m.checkpoint();
}

// Nested levels are only counted, and their actions share `open`: begin, begin, register, end, end
// gives one step, pushed by the last end.
void UndoManager::beginGrouping() { ++impl_->level; }

void UndoManager::endGrouping() {
    Impl& m = *impl_;
    if (m.level == 0) return;  // unbalanced: nothing open
    if (m.level == 1) m.closeOutermost();
    else --m.level;
}

int UndoManager::groupingLevel() const { return impl_->level; }

bool UndoManager::groupsByEvent() const { return impl_->groupsByEvent; }

void UndoManager::setGroupsByEvent(bool on) { impl_->groupsByEvent = on; }

bool UndoManager::canUndo() const {
    const Impl& m = *impl_;
    // During an undo the open group holds the coming redo step, so it does not count as something
    // to undo.
    return !m.undoStack.empty() || (!m.undoing && !m.open.empty());
}

bool UndoManager::canRedo() const { return !impl_->redoStack.empty(); }

namespace {
// Runs a step's actions newest first with `flag` set, collecting what they
// register into one group.
void runStep(UndoManager::Impl& m, Group step, bool& flag) {
    // The destructor also runs when an action throws. It closes the group before clearing the
    // flag, because closeOutermost picks the stack by `undoing`; the other order would put a redo
    // step on the undo stack.
    struct Reset {
        UndoManager::Impl& m;
        bool& flag;
        ~Reset() {
            m.closeAll();
            flag = false;
        }
    } reset{m, flag};
    flag = true;
    // Starting at level 1 makes registrations join this group instead of opening an implicit one
    // with its own end-of-turn callback.
    m.level = 1;
    m.implicitOpen = false;
    for (auto it = step.rbegin(); it != step.rend(); ++it) (*it)();
}
}  // namespace

void UndoManager::undo() {
    Impl& m = *impl_;
    if (m.undoing || m.redoing) return;
    // Pending registrations become the newest step first, so they are what this undo takes back.
    m.closeAll();
    if (m.undoStack.empty()) return;
    Group step = std::move(m.undoStack.back());
    m.undoStack.pop_back();
    runStep(m, std::move(step), m.undoing);
    m.checkpoint();
}

void UndoManager::redo() {
    Impl& m = *impl_;
    if (m.undoing || m.redoing) return;
    m.closeAll();
    if (m.redoStack.empty()) return;
    Group step = std::move(m.redoStack.back());
    m.redoStack.pop_back();
    runStep(m, std::move(step), m.redoing);
    m.checkpoint();
}

bool UndoManager::isUndoing() const { return impl_->undoing; }

bool UndoManager::isRedoing() const { return impl_->redoing; }

void UndoManager::setLevelsOfUndo(std::size_t levels) {
    impl_->levels = levels;
    impl_->trim();
}

std::size_t UndoManager::levelsOfUndo() const { return impl_->levels; }

void UndoManager::removeAllActions() {
    Impl& m = *impl_;
    m.undoStack.clear();
    m.redoStack.clear();
    m.open.clear();
    // Inside a running step the level stays at 1, so the actions still to come register into the
    // group that runStep closes.
    if (!m.undoing && !m.redoing) {
        m.level = 0;
        m.implicitOpen = false;
    }
    m.checkpoint();
}

void UndoManager::disableUndoRegistration() { ++impl_->disabled; }

void UndoManager::enableUndoRegistration() {
    if (impl_->disabled > 0) --impl_->disabled;
}

bool UndoManager::isUndoRegistrationEnabled() const { return impl_->disabled == 0; }

std::size_t UndoManager::undoCount() const { return impl_->undoStack.size(); }

std::size_t UndoManager::redoCount() const { return impl_->redoStack.size(); }

}  // namespace umbrix
