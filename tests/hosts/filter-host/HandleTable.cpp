/*
 * Gives a plug-in memory blocks through C-style procedures that carry no context argument, so each
 * one finds its table through the file-wide gCurrent pointer. makeCurrent must therefore run
 * before the plug-in calls in; with no current table the procedures answer null or zero, or do
 * nothing. Every procedure that reaches a table counts its call first, then looks the handle up.
 * The host-side methods work on the same map without touching the counts.
 */
#include "hosts/filter-host/HandleTable.h"

#include <cstring>

namespace umbrix::filterhost {

namespace {
HandleTable* gCurrent = nullptr;
}

HandleTable::HandleTable() {
    procs_.newHandle = &HandleTable::newHandleProc;
    procs_.disposeHandle = &HandleTable::disposeProc;
    procs_.getSize = &HandleTable::getSizeProc;
    procs_.lock = &HandleTable::lockProc;
    procs_.unlock = &HandleTable::unlockProc;
}

HandleTable::~HandleTable() {
    // Another table may have become current since, so only this table's own pointer is cleared.
    if (gCurrent == this) gCurrent = nullptr;
}

void HandleTable::makeCurrent() { gCurrent = this; }

HandleTable::Block* HandleTable::find(QBHandle h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) {
        // Stale or foreign handles are tallied here, which is why the const queries search the map
        // themselves.
        ++counts_.unknown;
        return nullptr;
    }
    return it->second.get();
}

QBHandle HandleTable::create(const std::vector<std::uint8_t>& bytes) {
    auto block = std::make_unique<Block>();
    block->bytes.assign(bytes.begin(), bytes.end());
    // The handle is the block's heap address, which stays the same when ownership moves into the
    // map.
    QBHandle h = reinterpret_cast<QBHandle>(block.get());
    handles_[h] = std::move(block);
    return h;
}

bool HandleTable::contains(QBHandle h) const { return handles_.count(h) != 0; }

std::vector<std::uint8_t> HandleTable::bytes(QBHandle h) const {
    auto it = handles_.find(h);
    if (it == handles_.end()) return {};
    return {it->second->bytes.begin(), it->second->bytes.end()};
}

void HandleTable::setBytes(QBHandle h, const std::vector<std::uint8_t>& bytes) {
    auto it = handles_.find(h);
    if (it != handles_.end()) it->second->bytes.assign(bytes.begin(), bytes.end());
}

bool HandleTable::isLocked(QBHandle h) const {
    auto it = handles_.find(h);
    return it != handles_.end() && it->second->locked;
}

bool HandleTable::anyLocked() const {
    for (const auto& [h, b] : handles_)
        if (b->locked) return true;
    return false;
}

QBHandle HandleTable::newHandleProc(int32_t size) {
    HandleTable* t = gCurrent;
    if (!t) return nullptr;
    ++t->counts_.newHandle;
    // The call is already counted, so a limit of 3 lets two calls through and refuses the third
    // and later ones.
    if (size < 0 || (t->failNewFrom_ > 0 && t->counts_.newHandle >= t->failNewFrom_)) return nullptr;
    return t->create(std::vector<std::uint8_t>(std::size_t(size)));
}

void HandleTable::disposeProc(QBHandle h) {
    HandleTable* t = gCurrent;
    if (!t) return;
    ++t->counts_.dispose;
    if (t->find(h)) t->handles_.erase(h);
}

int32_t HandleTable::getSizeProc(QBHandle h) {
    HandleTable* t = gCurrent;
    if (!t) return 0;
    ++t->counts_.getSize;
    Block* b = t->find(h);
    return b ? int32_t(b->bytes.size()) : 0;
}

char* HandleTable::lockProc(QBHandle h, QBBoolean) {
    HandleTable* t = gCurrent;
    if (!t) return nullptr;
    ++t->counts_.lock;
    Block* b = t->find(h);
    if (!b || t->lockFails_) return nullptr;
    // A flag, not a depth: after two locks a single unlock clears it.
    b->locked = true;
    // A zero-sized handle still locks to a valid pointer.
    if (b->bytes.empty()) b->bytes.reserve(1);
    return b->bytes.data() ? b->bytes.data() : reinterpret_cast<char*>(b);
}

void HandleTable::unlockProc(QBHandle h) {
    HandleTable* t = gCurrent;
    if (!t) return;
    ++t->counts_.unlock;
    if (Block* b = t->find(h)) b->locked = false;
}

}  // namespace umbrix::filterhost
