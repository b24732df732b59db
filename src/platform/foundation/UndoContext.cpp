/*
 * Sends an edit's inverse to whichever undo manager the installed provider answers at that moment.
 * The suppression depth of the calling thread is checked before the provider is asked, so a
 * suppressed registration never calls it. The provider is shared by all threads under a mutex,
 * while the depth is kept per thread.
 */
#include "platform/foundation/UndoContext.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace umbrix {

namespace {
std::mutex gProviderMutex;
thread_local int tSuppressionDepth = 0;
std::atomic<bool> gUndoInExtensionBuild{false};
// Allocated on first use and never deleted, so it stays usable while other statics are destroyed
// at exit.
UndoContext::Provider& provider() {
    static UndoContext::Provider* const p = new UndoContext::Provider;
    return *p;
}
}  // namespace

UndoManager* UndoContext::current() {
    // Copied under the lock but called after its release, so a provider that itself calls
    // setProvider does not deadlock.
    Provider p;
    {
        std::lock_guard<std::mutex> lock(gProviderMutex);
        p = provider();
    }
    return p ? p() : nullptr;
}

UndoContext::Provider UndoContext::setProvider(Provider next) {
    std::lock_guard<std::mutex> lock(gProviderMutex);
    return std::exchange(provider(), std::move(next));
}

void UndoContext::setCurrent(UndoManager* manager) {
    if (manager) setProvider([manager] { return manager; });
    else setProvider(nullptr);
}

bool UndoContext::extensionBuild() { return gUndoInExtensionBuild.load(std::memory_order_relaxed); }

void UndoContext::setExtensionBuild(bool on) { gUndoInExtensionBuild.store(on, std::memory_order_relaxed); }

ScopedUndoSuppression::ScopedUndoSuppression() { ++tSuppressionDepth; }

ScopedUndoSuppression::~ScopedUndoSuppression() { --tSuppressionDepth; }

bool ScopedUndoSuppression::active() { return tSuppressionDepth > 0; }

void registerUndo(std::function<void()> inverse) {
    if (UndoContext::extensionBuild()) return;
    registerUndoInEveryBuild(std::move(inverse));
}

void registerUndoInEveryBuild(std::function<void()> inverse) {
    if (tSuppressionDepth > 0) return;
    if (UndoManager* manager = UndoContext::current()) manager->registerUndo(std::move(inverse));
}

}  // namespace umbrix
