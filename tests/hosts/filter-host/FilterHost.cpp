/*
 * Plays the host for a filter plug-in: it takes the plug-in through its selectors against a
 * document held in memory and logs what happens. refreshRecord fills the shared record, call
 * enters the plug-in, and advance serves the rectangles and planes the plug-in has written into
 * that record. Output served through a buffer is remembered in pending_ until commit copies it
 * into the document, at the next advance or when the plug-in returns. The callbacks are static and
 * find the host through gHost, which is set before each entry. Calls, advances, progress and abort
 * checks add up over the host's life and end in logJson.
 */
#include "hosts/filter-host/FilterHost.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "platform/filterhost/MacRoman.h"

namespace umbrix::filterhost {

namespace {

// The host whose plug-in call is under way. Not owned, and cleared by the destructor if it still
// points there.
FilterHost* gHost = nullptr;

constexpr QBErr kPropertyUnavailable = -1;
constexpr std::size_t kPresetPathOffset = 92;
constexpr std::size_t kPresetPathCapacity = 256;

// Saturates instead of wrapping: an edge at 40000 becomes 32767. The full value travels in the
// 32-bit rectangle.
QBRect16 clamp16(const QBVRect& r) {
    auto c = [](std::int32_t v) { return std::int16_t(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX)); };
    return {c(r.top), c(r.left), c(r.bottom), c(r.right)};
}

// Edges are half-open, so equal or reversed edges mean no pixels.
bool emptyRect(const QBVRect& r) { return r.bottom <= r.top || r.right <= r.left; }

nlohmann::json rectJson(const QBVRect& r) { return {r.top, r.left, r.bottom, r.right}; }

}  // namespace

// The record is given pointers to members of this object, so the host must stay at one address
// while the plug-in uses it.
FilterHost::FilterHost(HostDocument document, QBPluginEntry entry, HostOptions options)
    : document_(std::move(document)), entry_(entry), options_(options) {
    record_.recordSize = sizeof(QBFilterRecord);
    record_.interfaceVersion = QB_FILTER_INTERFACE_VERSION;
    about_.recordSize = sizeof(QBAboutRecord);
    about_.interfaceVersion = QB_FILTER_INTERFACE_VERSION;
    record_.advanceState = &FilterHost::advanceProc;
    record_.progressProc = &FilterHost::progressProc;
    record_.abortProc = &FilterHost::abortProc;
    record_.handleProcs = handles_.procs();
    propertyProcs_.getProperty = &FilterHost::getPropertyProc;
    descriptor_.recordInfo = plugInDialogDisplay;
    // Made once and reused by each refresh, so repeated runs do not add profile handles.
    if (!document_.iccProfile().empty()) iccHandle_ = handles_.create(document_.iccProfile());
    refreshRecord();
}

FilterHost::~FilterHost() {
    if (gHost == this) gHost = nullptr;
}

// Copies the options and document facts into the record. run calls it first, so options changed
// between runs take effect; the parameters and rectangles the plug-in left there are not reset.
void FilterHost::refreshRecord() {
    const QBVRect whole{0, 0, document_.height(), document_.width()};
    const QBVRect filter = options_.filterRect.value_or(whole);
    record_.filterRect = clamp16(filter);
    big_.filterRect32 = filter;
    // Null tells the plug-in there are no 32-bit coordinates, and makes currentRect read the
    // 16-bit rectangles.
    record_.bigDocumentData = options_.bigDocument ? &big_ : nullptr;
    record_.propertyProcs = options_.properties ? &propertyProcs_ : nullptr;
    descriptor_.playInfo = options_.playInfo;
    descriptor_.readDescriptorProcs = options_.descriptorSuite ? descriptors_.readProcs() : nullptr;
    descriptor_.writeDescriptorProcs = options_.descriptorSuite ? descriptors_.writeProcs() : nullptr;
    record_.descriptorParameters = &descriptor_;
    record_.outTileHeight = std::int16_t(options_.tileHeight);
    record_.outTileWidth = std::int16_t(options_.tileWidth);
    record_.imageMode = document_.mode();
    record_.planes = std::int16_t(document_.planes());
    record_.depth = document_.depth();
    record_.haveMask = document_.mask() ? 1 : 0;
    // Stays null until advance serves a mask rectangle.
    record_.maskData = nullptr;
    record_.canUseICCProfiles = options_.canUseICCProfiles ? 1 : 0;
    record_.iCCprofileData = iccHandle_;
    record_.iCCprofileSize = iccHandle_ ? std::int32_t(document_.iccProfile().size()) : 0;
    record_.maxSpace = options_.maxSpace;
    record_.imageHRes = document_.resolution();
    record_.imageVRes = document_.resolution();
}

// Enters the plug-in once and logs the call. The statics are set again each time because another
// host may have run in between.
QBErr FilterHost::call(std::int16_t selector, void* parentWindow) {
    gHost = this;
    handles_.makeCurrent();
    descriptors_.makeCurrent();
    // The counts are running totals, so the log needs the difference: 12 locks before and 15 after
    // means this call made 3.
    const HandleTable::Counts before = handles_.counts();
    const std::size_t advancesBefore = advances_.size();
    QBErr result = noErr;
    std::int16_t raw = 0;
    // About gets its own smaller record and cannot leave output behind, so nothing is committed
    // after it.
    if (selector == filterSelectorAbout) {
        about_.parentWindow = parentWindow;
        entry_(selector, &about_, &dataSlot_, &raw);
    } else {
        entry_(selector, &record_, &dataSlot_, &raw);
        // The plug-in may return without another advanceState, so the last output buffer is
        // written back here, whatever the result was.
        commit();
    }
    result = raw;
    HandleTable::Counts delta = handles_.counts();
    delta.newHandle -= before.newHandle;
    delta.dispose -= before.dispose;
    delta.getSize -= before.getSize;
    delta.lock -= before.lock;
    delta.unlock -= before.unlock;
    delta.unknown -= before.unknown;
    // Locks are sampled after the return, which shows handles the plug-in left locked between
    // calls.
    events_.push_back({selector, result, handles_.anyLocked(), delta, int(advances_.size() - advancesBefore)});
    return result;
}

// Runs one whole filter pass. The first error ends it at once and is returned, without a Finish
// call.
QBErr FilterHost::run(bool withParameters) {
    refreshRecord();
    QBErr r = noErr;
    if (withParameters && (r = call(filterSelectorParameters)) != noErr) return r;
    if ((r = call(filterSelectorPrepare)) != noErr) return r;
    // Placed between Prepare and Start, so Start already sees the changed parameter byte.
    if (options_.ignoreSelection) setIgnoreSelection(*options_.ignoreSelection);
    if ((r = call(filterSelectorStart)) != noErr) return r;
    // Caps the loop at 1000 rounds, so a plug-in that keeps asking for more cannot hold the host
    // forever; Finish is called after the cap too.
    for (int guard = 0; guard < 1000; ++guard) {
        const QBVRect in = currentRect(record_.inRect, big_.inRect32);
        const QBVRect out = currentRect(record_.outRect, big_.outRect32);
        const QBVRect mask = currentRect(record_.maskRect, big_.maskRect32);
        // The plug-in signals that it is done by leaving all three rectangles empty; a mask
        // request alone keeps the loop going.
        if (emptyRect(in) && emptyRect(out) && emptyRect(mask)) break;
        // Serve what the plug-in asked for, as a host does before Continue.
        gHost = this;
        handles_.makeCurrent();
        if ((r = advance()) != noErr) return r;
        if ((r = call(filterSelectorContinue)) != noErr) return r;
    }
    return call(filterSelectorFinish);
}

// The 32-bit rectangle counts when the host offered the big-document data and the plug-in set its
// flag; in any other case the 16-bit one does.
QBVRect FilterHost::currentRect(const QBRect16& r16, const QBVRect& r32) const {
    if (record_.bigDocumentData && big_.PluginUsing32BitCoordinates) return r32;
    return {r16.top, r16.left, r16.bottom, r16.right};
}

// The far edges may equal the document's size because they lie one past the last pixel.
bool FilterHost::validRect(const QBVRect& r) const {
    return r.top >= 0 && r.left >= 0 && r.bottom <= document_.height() && r.right <= document_.width() &&
           r.top <= r.bottom && r.left <= r.right;
}

// Splits the interleaved output buffer back into the document's planes and clears the pending
// state, so a second commit does not write the same output again.
void FilterHost::commit() {
    // hi below lo means no output is waiting. In-place output was written straight into the plane,
    // and outBuffer_ does not hold it.
    if (pending_.hi < pending_.lo || pending_.inPlace) {
        pending_ = {};
        return;
    }
    const QBVRect r = pending_.rect;
    const int b = document_.bytesPerSample();
    const int n = pending_.hi - pending_.lo + 1;
    const std::size_t w = std::size_t(r.right - r.left);
    for (int y = r.top; y < r.bottom; ++y) {
        // With 10 pixels, 3 planes and 2-byte samples a row is 60 bytes, and plane 1 of pixel 2
        // starts at (2 * 3 + 1) * 2 = 14.
        const std::uint8_t* src = outBuffer_.data() + std::size_t(y - r.top) * w * std::size_t(n * b);
        for (int k = 0; k < n; ++k) {
            std::uint8_t* dst = document_.plane(pending_.lo + k) + (std::size_t(y) * document_.width() + r.left) * b;
            for (std::size_t x = 0; x < w; ++x)
                std::memcpy(dst + x * b, src + (x * n + std::size_t(k)) * b, std::size_t(b));
        }
    }
    pending_ = {};
}

// Serves the plug-in's current request: the input, mask and output data, in that order. It runs
// both from run before each Continue and from the plug-in's own advanceState calls.
QBErr FilterHost::advance() {
    // Earlier output must reach the document before the input is read and before outBuffer_ is
    // reused, so an overlapping input sees the new pixels.
    commit();
    const QBVRect in = currentRect(record_.inRect, big_.inRect32);
    const QBVRect out = currentRect(record_.outRect, big_.outRect32);
    const QBVRect mask = currentRect(record_.maskRect, big_.maskRect32);
    // Logged before the checks, so a refused request shows up too.
    advances_.push_back({in, out, mask, record_.inLoPlane, record_.inHiPlane, record_.outLoPlane,
                         record_.outHiPlane});
    const int b = document_.bytesPerSample();
    const int planes = document_.planes();
    const std::size_t docW = std::size_t(document_.width());

    // Pointers from the last request are cleared, so an empty rectangle, or one after a refusal,
    // leaves null and a row size of 0.
    record_.inData = nullptr;
    record_.outData = nullptr;
    record_.maskData = nullptr;
    record_.inRowBytes = record_.outRowBytes = record_.maskRowBytes = 0;

    if (!emptyRect(in)) {
        const int lo = record_.inLoPlane, hi = record_.inHiPlane;
        if (!validRect(in) || lo < 0 || hi >= planes || hi < lo) return filterBadParameters;
        const int n = hi - lo + 1;
        const std::size_t w = std::size_t(in.right - in.left);
        // The document keeps its planes apart, so direct access works for a single plane; several
        // planes have to be interleaved in a buffer.
        if (options_.zeroCopy && n == 1) {
            record_.inData = document_.plane(lo) + (std::size_t(in.top) * docW + std::size_t(in.left)) * b;
            // The step is the document's full row, not the rectangle's: a 100-pixel-wide document
            // with 2-byte samples gives 200, even for a rectangle 10 wide.
            record_.inRowBytes = std::int32_t(docW * b);
        } else {
            inBuffer_.assign(w * std::size_t(n * b) * std::size_t(in.bottom - in.top), 0);
            for (int y = in.top; y < in.bottom; ++y)
                for (int k = 0; k < n; ++k) {
                    const std::uint8_t* src = document_.plane(lo + k) + (std::size_t(y) * docW + in.left) * b;
                    std::uint8_t* dst = inBuffer_.data() + std::size_t(y - in.top) * w * std::size_t(n * b);
                    for (std::size_t x = 0; x < w; ++x)
                        std::memcpy(dst + (x * n + std::size_t(k)) * b, src + x * b, std::size_t(b));
                }
            record_.inData = inBuffer_.data();
            record_.inRowBytes = std::int32_t(w * std::size_t(n * b));
        }
    }
    // A mask request without a mask in the document is not an error; maskData just stays null.
    if (record_.haveMask && document_.mask() && !emptyRect(mask)) {
        if (!validRect(mask)) return filterBadParameters;
        const std::size_t w = std::size_t(mask.right - mask.left);
        const std::vector<std::uint8_t>& m = *document_.mask();
        if (options_.zeroCopy) {
            // The mask has one byte a pixel at every depth, so no sample size enters the offset.
            record_.maskData = const_cast<std::uint8_t*>(m.data()) + std::size_t(mask.top) * docW + mask.left;
            record_.maskRowBytes = std::int32_t(docW);
        } else {
            maskBuffer_.resize(w * std::size_t(mask.bottom - mask.top));
            for (int y = mask.top; y < mask.bottom; ++y)
                std::memcpy(maskBuffer_.data() + std::size_t(y - mask.top) * w,
                            m.data() + std::size_t(y) * docW + mask.left, w);
            record_.maskData = maskBuffer_.data();
            record_.maskRowBytes = std::int32_t(w);
        }
    }
    if (!emptyRect(out)) {
        const int lo = record_.outLoPlane, hi = record_.outHiPlane;
        if (!validRect(out) || lo < 0 || hi >= planes || hi < lo) return filterBadParameters;
        const int n = hi - lo + 1;
        const std::size_t w = std::size_t(out.right - out.left);
        // Set once the request has passed its checks, so commit has a valid rectangle and plane
        // range to work with.
        pending_.rect = out;
        pending_.lo = lo;
        pending_.hi = hi;
        if (options_.zeroCopy && n == 1) {
            record_.outData = document_.plane(lo) + (std::size_t(out.top) * docW + std::size_t(out.left)) * b;
            record_.outRowBytes = std::int32_t(docW * b);
            // Makes commit skip the copy.
            pending_.inPlace = true;
        } else {
            // The buffer starts with the document's present pixels, because commit writes back the
            // whole rectangle: pixels the plug-in leaves alone keep their values.
            outBuffer_.assign(w * std::size_t(n * b) * std::size_t(out.bottom - out.top), 0);
            for (int y = out.top; y < out.bottom; ++y)
                for (int k = 0; k < n; ++k) {
                    const std::uint8_t* src = document_.plane(lo + k) + (std::size_t(y) * docW + out.left) * b;
                    std::uint8_t* dst = outBuffer_.data() + std::size_t(y - out.top) * w * std::size_t(n * b);
                    for (std::size_t x = 0; x < w; ++x)
                        std::memcpy(dst + (x * n + std::size_t(k)) * b, src + x * b, std::size_t(b));
                }
            record_.outData = outBuffer_.data();
            record_.outRowBytes = std::int32_t(w * std::size_t(n * b));
        }
    }
    return noErr;
}

QBErr FilterHost::advanceProc() { return gHost ? gHost->advance() : QBErr(filterBadParameters); }

void FilterHost::progressProc(int32_t done, int32_t total) {
    if (gHost) gHost->progress_.emplace_back(done, total);
}

QBBoolean FilterHost::abortProc() {
    if (!gHost) return 0;
    // With abortFrom at 3 the first two checks answer no and the third and later ones yes; 0 or
    // less never aborts. The count runs on across calls.
    const int n = ++gHost->abortChecks_;
    return gHost->options_.abortFrom > 0 && n >= gHost->options_.abortFrom;
}

// Knows two properties: the playing flag comes back through simple and the title through complex,
// and a null pointer for the one needed makes the property unavailable.
QBErr FilterHost::getPropertyProc(QBFourCC signature, QBFourCC key, int32_t, intptr_t* simple, QBHandle* complex) {
    FilterHost* h = gHost;
    if (!h || signature != qbPropertySignature) return kPropertyUnavailable;
    if (key == qbPropertyPlayInProgress) {
        if (!simple) return kPropertyUnavailable;
        *simple = h->options_.playing ? 1 : 0;
        return noErr;
    }
    if (key == qbPropertyTitle) {
        // An empty title is reported as unavailable instead of as an empty handle.
        if (!complex || h->document_.title().empty()) return kPropertyUnavailable;
        const std::string bytes = MacRoman::fromUtf8(h->document_.title());
        *complex = h->handles_.create(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return noErr;
    }
    return kPropertyUnavailable;
}

// Changes the fifth byte of the plug-in's parameter block through a copy. Without a known
// parameter handle it does nothing, and a block of 4 bytes or fewer keeps its contents.
void FilterHost::setIgnoreSelection(bool on) {
    if (!record_.parameters || !handles_.contains(record_.parameters)) return;
    std::vector<std::uint8_t> bytes = handles_.bytes(record_.parameters);
    if (bytes.size() > 4) bytes[4] = on ? 1 : 0;
    handles_.setBytes(record_.parameters, bytes);
}

void FilterHost::setDescriptor(const std::vector<DescriptorEntry>& entries) {
    handles_.makeCurrent();
    // The old descriptor is released before it is replaced; one the table no longer knows is
    // skipped, so it is not disposed of twice.
    if (descriptor_.descriptor && handles_.contains(descriptor_.descriptor)) handles_.procs()->disposeHandle(descriptor_.descriptor);
    descriptor_.descriptor = descriptors_.makeDescriptor(entries);
}

std::optional<std::vector<DescriptorEntry>> FilterHost::descriptorEntries() const {
    return descriptors_.entries(descriptor_.descriptor);
}

// Reads the path from the block the plug-in keeps in its data slot. The field ends at 92 + 256 =
// 348 bytes, and a shorter block gives an empty path.
std::string FilterHost::storedPresetPath() const {
    const QBHandle h = reinterpret_cast<QBHandle>(dataSlot_);
    const std::vector<std::uint8_t> bytes = handles_.bytes(h);
    if (bytes.size() < kPresetPathOffset + kPresetPathCapacity) return {};
    const char* field = reinterpret_cast<const char*>(bytes.data()) + kPresetPathOffset;
    // A path that fills the field has no terminating zero, so the search stops at the capacity.
    return std::string(field, ::strnlen(field, kPresetPathCapacity));
}

void FilterHost::setStoredPresetPath(const std::string& path) {
    const QBHandle h = reinterpret_cast<QBHandle>(dataSlot_);
    std::vector<std::uint8_t> bytes = handles_.bytes(h);
    if (bytes.size() < kPresetPathOffset + kPresetPathCapacity) return;
    // Clearing the field first keeps the tail of a longer old path from showing after a shorter
    // new one.
    std::fill(bytes.begin() + kPresetPathOffset, bytes.begin() + kPresetPathOffset + kPresetPathCapacity, 0);
    // Longer paths are cut at 256 bytes, which leaves no terminator; storedPresetPath reads such a
    // field correctly.
    std::memcpy(bytes.data() + kPresetPathOffset, path.data(), std::min(path.size(), kPresetPathCapacity));
    handles_.setBytes(h, bytes);
}

std::string FilterHost::logJson() const {
    static const char* const kNames[] = {"About", "Parameters", "Prepare", "Start", "Continue", "Finish"};
    nlohmann::json calls = nlohmann::json::array();
    for (const CallEvent& e : events_) {
        nlohmann::json c;
        c["selector"] = e.selector;
        // The table covers selectors 0 to 5; others are logged by number alone.
        if (e.selector >= 0 && e.selector <= 5) c["name"] = kNames[e.selector];
        c["result"] = e.result;
        c["handlesLocked"] = e.handlesLocked;
        c["advanceCalls"] = e.advanceCalls;
        c["handleCalls"] = {{"new", e.counts.newHandle}, {"dispose", e.counts.dispose},
                            {"getSize", e.counts.getSize}, {"lock", e.counts.lock},
                            {"unlock", e.counts.unlock}, {"unknown", e.counts.unknown}};
        calls.push_back(c);
    }
    nlohmann::json advances = nlohmann::json::array();
    for (const AdvanceCall& a : advances_)
        advances.push_back({{"in", rectJson(a.in)}, {"out", rectJson(a.out)}, {"mask", rectJson(a.mask)},
                            {"inPlanes", {a.inLo, a.inHi}}, {"outPlanes", {a.outLo, a.outHi}}});
    nlohmann::json progress = nlohmann::json::array();
    for (const auto& [done, total] : progress_) progress.push_back({done, total});
    nlohmann::json log;
    log["calls"] = calls;
    log["advanceState"] = advances;
    log["progress"] = progress;
    log["abortChecks"] = abortChecks_;
    log["maxSpace"] = record_.maxSpace;
    log["bufferSpace"] = record_.bufferSpace;
    log["presetPath"] = storedPresetPath();
    log["recordInfo"] = descriptor_.recordInfo;
    nlohmann::json keys = nlohmann::json::array();
    // Without a readable descriptor the key list stays empty. Each key is split from its highest
    // byte down, so 0x616C6973 prints as "alis".
    if (auto entries = descriptorEntries())
        for (const DescriptorEntry& e : *entries)
            keys.push_back(std::string{char(e.key >> 24), char(e.key >> 16), char(e.key >> 8), char(e.key)});
    log["descriptorKeys"] = keys;
    return log.dump(2);
}

}  // namespace umbrix::filterhost
