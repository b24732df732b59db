#pragma once
// The test host's handles: blocks of bytes the plug-in reaches through the
// handle procedures, with call counts and fault injection.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/filterhost/qb_filter_host.h"

namespace umbrix::filterhost {

class HandleTable {
public:
    HandleTable();
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // The procedures to hand the plug-in; they reach this table while it is
    // the current one (the host makes it so around each call).
    QBHandleProcs* procs() { return &procs_; }
    void makeCurrent();

    QBHandle create(const std::vector<std::uint8_t>& bytes);
    bool contains(QBHandle h) const;
    std::vector<std::uint8_t> bytes(QBHandle h) const;
    void setBytes(QBHandle h, const std::vector<std::uint8_t>& bytes);
    bool isLocked(QBHandle h) const;
    bool anyLocked() const;
    std::size_t liveCount() const { return handles_.size(); }

    // Faults: newHandle answers null (from the given call on, 1-based; 0 =
    // never); lock answers null.
    void failNewHandleFrom(int call) { failNewFrom_ = call; }
    void setLockFails(bool fails) { lockFails_ = fails; }

    struct Counts {
        int newHandle = 0, dispose = 0, getSize = 0, lock = 0, unlock = 0, unknown = 0;
    };
    const Counts& counts() const { return counts_; }
    void resetCounts() { counts_ = {}; }

private:
    struct Block {
        std::vector<char> bytes;
        bool locked = false;
    };
    Block* find(QBHandle h);

    static QBHandle newHandleProc(int32_t size);
    static void disposeProc(QBHandle h);
    static int32_t getSizeProc(QBHandle h);
    static char* lockProc(QBHandle h, QBBoolean moveHigh);
    static void unlockProc(QBHandle h);

    QBHandleProcs procs_{};
    std::map<QBHandle, std::unique_ptr<Block>> handles_;
    Counts counts_;
    int failNewFrom_ = 0;
    bool lockFails_ = false;
};

}  // namespace umbrix::filterhost
