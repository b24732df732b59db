#pragma once
// Where edits register their inverses: the undo manager of the current
// document. The application installs a provider answering the current
// document's manager; the answer may be none (no document, the extension
// build, batch work, most tests), and then registrations do nothing.
#include <functional>

#include "platform/foundation/UndoManager.h"

namespace umbrix {

class UndoContext {
public:
    using Provider = std::function<UndoManager*()>;

    // The current document's undo manager, or null.
    static UndoManager* current();

    // Installs the provider (null: no manager anywhere). Answers the previous.
    static Provider setProvider(Provider provider);
    // Installs a provider answering `manager` (which the caller keeps alive).
    static void setCurrent(UndoManager* manager);

    // The photo-library extension build keeps undo only for the crop, mask
    // replacement, the use of the original source and layer moves (those
    // register through registerUndoInEveryBuild); every other registration
    // is dropped there. Set once, before any document is made.
    static bool extensionBuild();
    static void setExtensionBuild(bool on);
};

// Registers `inverse` with the current document's undo manager, if any,
// unless registrations are suppressed on the calling thread or this is the
// extension build.
void registerUndo(std::function<void()> inverse);
// The same, also in the extension build.
void registerUndoInEveryBuild(std::function<void()> inverse);

// While one lives, registrations made through `registerUndo` on the thread
// that made it are dropped (scopes nest). Work on private copies that belong
// to no document (preset previews) runs inside one, on any thread.
class ScopedUndoSuppression {
public:
    ScopedUndoSuppression();
    ~ScopedUndoSuppression();
    ScopedUndoSuppression(const ScopedUndoSuppression&) = delete;
    ScopedUndoSuppression& operator=(const ScopedUndoSuppression&) = delete;
    // Whether the calling thread is inside one.
    static bool active();
};

// Installs `manager` as the current one for the lifetime of this object.
class ScopedUndoContext {
public:
    explicit ScopedUndoContext(UndoManager* manager)
        : previous_(UndoContext::setProvider([manager] { return manager; })) {}
    ~ScopedUndoContext() { UndoContext::setProvider(std::move(previous_)); }
    ScopedUndoContext(const ScopedUndoContext&) = delete;
    ScopedUndoContext& operator=(const ScopedUndoContext&) = delete;

private:
    UndoContext::Provider previous_;
};

}  // namespace umbrix
