/*
 * Keeps the state of the current host call and reaches the two host-owned handles and the filter
 * rectangles through it. The handles must exist before lockHandles, which checks their sizes and
 * publishes the raw pointers; initParameters, initData and ignoreSelection work on those pointers
 * and do nothing, or answer false, while they are null. unlockHandles clears them again. Failures
 * are passed to the host through report().
 */
#include "plugin/PluginState.h"

#include <cstring>

#include "plugin/PluginHooks.h"

namespace umbrix::plugin {

PluginState& state() {
    static PluginState s;
    return s;
}

void report(QBErr code) {
    // Without a result pointer the code is dropped.
    if (state().result) *state().result = code;
}

QBHandle dataHandle() {
    const PluginState& s = state();
    // The slot stores the handle as an integer, so a slot holding 0 gives null just as a missing
    // slot does.
    return s.dataSlot ? reinterpret_cast<QBHandle>(*s.dataSlot) : nullptr;
}

QBHandleProcs* hostHandleProcs() {
    QBFilterRecord* f = state().filter;
    QBHandleProcs* p = f ? f->handleProcs : nullptr;
    // All five are checked together, so callers may use any of them after one null test.
    if (p && p->newHandle && p->disposeHandle && p->getSize && p->lock && p->unlock) return p;
    return nullptr;
}

namespace {

QBHandleProcs* handleProcs() { return hostHandleProcs(); }

// Copied bytewise, so the record needs no particular alignment.
void put16(char* at, std::int16_t v) { std::memcpy(at, &v, sizeof v); }

bool use32BitRects() {
    // Getter and setters all ask this, so they agree on which set of rectangles is in use.
    const QBFilterRecord* f = state().filter;
    return f && f->bigDocumentData && f->bigDocumentData->PluginUsing32BitCoordinates;
}

QBRect16 to16(const QBVRect& r) {
    auto c = [](std::int32_t v) -> std::int16_t {
        // Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
        return std::int16_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
    };
    return {c(r.top), c(r.left), c(r.bottom), c(r.right)};
}

}  // namespace

bool createParametersHandle() {
    QBHandleProcs* procs = handleProcs();
    if (!procs) {
        report(filterBadParameters);
        return false;
    }
    QBHandle h = procs->newHandle(kParametersSize);
    if (!h) {
        report(memFullErr);
        return false;
    }
    // The filter record cannot be null here, since the procedures were found through it.
    state().filter->parameters = h;
    return true;
}

bool createDataHandle() {
    QBHandleProcs* procs = handleProcs();
    if (!procs || !state().dataSlot) {
        report(filterBadParameters);
        return false;
    }
    QBHandle h = procs->newHandle(kDataRecordSize);
    if (!h) {
        report(memFullErr);
        return false;
    }
    *state().dataSlot = reinterpret_cast<intptr_t>(h);
    return true;
}

bool lockHandles() {
    PluginState& s = state();
    QBHandleProcs* procs = handleProcs();
    QBHandle params = s.filter ? s.filter->parameters : nullptr;
    QBHandle data = dataHandle();
    if (!procs || !params || !data) {
        report(filterBadParameters);
        return false;
    }
    // Both handles came back from the host: they must still be large enough
    // for what is written into them.
    if (procs->getSize(params) < kParametersSize || procs->getSize(data) < kDataRecordSize) {
        pluginLog("A stored handle is smaller than its record.");
        report(filterBadParameters);
        return false;
    }
    // The pointers hold only while the handles are locked; the size check above guarantees that
    // writes at the records' offsets stay inside them.
    s.parameters = procs->lock(params, true);
    s.data = procs->lock(data, true);
    if (!s.parameters || !s.data) {
        report(memFullErr);
        return false;
    }
    return true;
}

void unlockHandles() {
    PluginState& s = state();
    QBHandleProcs* procs = handleProcs();
    if (procs) {
        // Unlocking goes by handle, not by the saved pointers, so it does not depend on
        // lockHandles having set them.
        if (QBHandle data = dataHandle()) procs->unlock(data);
        if (s.filter->parameters) procs->unlock(s.filter->parameters);
    }
    // Cleared so that later helpers see null instead of memory the host may move or free.
    s.parameters = nullptr;
    s.data = nullptr;
}

void initParameters() {
    char* p = state().parameters;
    if (!p) return;
    put16(p + kParamAmountOffset, kDefaultAmount);
    put16(p + kParamDispositionOffset, kDefaultDisposition);
    // The flag and its pad byte are both written, so all six bytes of the record are defined.
    p[kParamIgnoreSelectionOffset] = 0;
    p[kParamIgnoreSelectionOffset + 1] = 0;
}

void initData() {
    // Zeroing also makes the preset path at byte 92 an empty string.
    if (char* d = state().data) std::memset(d, 0, std::size_t(kDataRecordSize));
}

bool ignoreSelection() {
    const char* p = state().parameters;
    return p && p[kParamIgnoreSelectionOffset] != 0;
}

QBVRect getFilterRect() {
    const QBFilterRecord* f = state().filter;
    // An empty rectangle stands for "no filter record", as in an About call.
    if (!f) return {0, 0, 0, 0};
    if (use32BitRects()) return f->bigDocumentData->filterRect32;
    return {f->filterRect.top, f->filterRect.left, f->filterRect.bottom, f->filterRect.right};
}

void setInRect(const QBVRect& r) {
    QBFilterRecord* f = state().filter;
    if (!f) return;
    // Just one of the two records is written, the one the host reads in the current mode.
    if (use32BitRects()) f->bigDocumentData->inRect32 = r;
    else f->inRect = to16(r);
}

void setOutRect(const QBVRect& r) {
    QBFilterRecord* f = state().filter;
    if (!f) return;
    if (use32BitRects()) f->bigDocumentData->outRect32 = r;
    else f->outRect = to16(r);
}

void setMaskRect(const QBVRect& r) {
    QBFilterRecord* f = state().filter;
    if (!f) return;
    if (use32BitRects()) f->bigDocumentData->maskRect32 = r;
    else f->maskRect = to16(r);
}

}  // namespace umbrix::plugin
