#include "platform/archive/PlistNode.h"

#include <algorithm>
#include <map>
#include <vector>

namespace umbrix::archive::detail {
namespace {

constexpr size_t kMaxContainerNesting = 256;

uint64_t readBE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

struct Table {
    const uint8_t* bytes;
    uint64_t tableOffset;
    size_t offsetSize;
    size_t refSize;
    uint64_t count;

    uint64_t offsetOf(uint64_t i) const { return readBE(bytes + tableOffset + i * offsetSize, offsetSize); }

    // Element count and first byte after the header of a string or container
    // object; false when the header runs out of the object area.
    bool header(uint64_t offset, uint64_t& n, uint64_t& start) const {
        n = bytes[offset] & 0x0F;
        start = offset + 1;
        if (n != 0x0F) return true;
        if (start >= tableOffset) return false;
        const uint8_t intMarker = bytes[start];
        if ((intMarker >> 4) != 0x1) return false;
        const size_t intSize = size_t(1) << (intMarker & 0x0F);
        if (intSize > 8 || start + 1 + intSize > tableOffset) return false;
        n = readBE(bytes + start + 1, intSize);
        start += 1 + intSize;
        return true;
    }
};

}  // namespace

bool binaryPlistIsSafeToParse(const uint8_t* bytes, size_t size) {
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (!bytes || size < kHeader + kTrailer) return false;
    const uint8_t* trailer = bytes + size - kTrailer;
    Table t{bytes, readBE(trailer + 24, 8), trailer[6], trailer[7], readBE(trailer + 8, 8)};
    const uint64_t top = readBE(trailer + 16, 8);
    if (t.offsetSize < 1 || t.offsetSize > 8 || t.refSize < 1 || t.refSize > 8) return false;
    const uint64_t limit = size - kTrailer;
    if (t.tableOffset < kHeader || t.tableOffset > limit) return false;
    if (t.count > (limit - t.tableOffset) / t.offsetSize) return false;
    if (top >= t.count) return false;

    // Strings: no NUL characters (libplist asserts on them when they are read).
    for (uint64_t i = 0; i < t.count; ++i) {
        const uint64_t offset = t.offsetOf(i);
        if (offset < kHeader || offset >= t.tableOffset) return false;
        const uint8_t kind = bytes[offset] >> 4;
        if (kind != 0x5 && kind != 0x6) continue;
        uint64_t n = 0, start = 0;
        if (!t.header(offset, n, start)) return false;
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (n > (t.tableOffset - start) / unit) return false;
        for (uint64_t k = 0; k < n; ++k) {
            const uint8_t* c = bytes + start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
        }
    }

    // Containers: no cycles and bounded nesting (libplist parses recursively).
    enum : uint8_t { Unseen, Open, Closed };
    std::vector<uint8_t> state(t.count, Unseen);
    struct Frame {
        uint64_t obj;
        uint64_t next;   // index of the next child reference
        uint64_t refs;   // number of child references
        uint64_t first;  // offset of the first reference
    };
    std::vector<Frame> stack;
    auto open = [&](uint64_t obj) -> bool {
        if (obj >= t.count) return false;
        if (state[obj] == Closed) return true;
        if (state[obj] == Open) return false;  // cycle
        const uint64_t offset = t.offsetOf(obj);
        const uint8_t kind = bytes[offset] >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) {
            state[obj] = Closed;
            return true;
        }
        uint64_t n = 0, start = 0;
        if (!t.header(offset, n, start)) return false;
        const uint64_t refs = kind == 0xD ? 2 * n : n;
        if (n > t.tableOffset || refs > (t.tableOffset - start) / t.refSize) return false;
        if (stack.size() >= kMaxContainerNesting) return false;
        state[obj] = Open;
        stack.push_back(Frame{obj, 0, refs, start});
        return true;
    };
    if (!open(top)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.refs) {
            state[f.obj] = Closed;
            stack.pop_back();
            continue;
        }
        const uint64_t child = readBE(bytes + f.first + f.next * t.refSize, t.refSize);
        ++f.next;
        if (!open(child)) return false;
    }
    return true;
}

std::optional<CutPlist> cutLargeData(const uint8_t* bytes, size_t size, size_t from, const uint8_t nonce[8]) {
    constexpr size_t kTrailer = 32, kStandIn = 3 + 16;
    from = std::max<size_t>(from, 32);
    const uint8_t* trailer = bytes + size - kTrailer;
    Table t{bytes, readBE(trailer + 24, 8), trailer[6], trailer[7], readBE(trailer + 8, 8)};

    // Large data objects by offset: [offset, end) and where their bytes start.
    struct Range {
        uint64_t end;
        uint64_t start;
    };
    std::map<uint64_t, Range> ranges;
    std::vector<uint64_t> offsets(t.count);
    for (uint64_t i = 0; i < t.count; ++i) {
        const uint64_t offset = offsets[i] = t.offsetOf(i);
        if ((bytes[offset] >> 4) != 0x4) continue;
        uint64_t n = 0, start = 0;
        if (!t.header(offset, n, start) || n < from || n > t.tableOffset - start) continue;
        ranges.emplace(offset, Range{start + n, start});
    }
    if (ranges.empty()) return std::nullopt;
    // No object may start inside a cut range, nor ranges overlap: a range may
    // not begin before the one in front of it ends (one data object laid
    // inside another's bytes), and no other object may begin inside a range.
    uint64_t previousEnd = 0;
    for (const auto& [offset, r] : ranges) {
        if (offset < previousEnd) return std::nullopt;
        previousEnd = r.end;
    }
    for (uint64_t offset : offsets) {
        auto it = ranges.upper_bound(offset);
        if (it == ranges.begin()) continue;
        --it;
        if (offset != it->first && offset < it->second.end) return std::nullopt;
    }

    CutPlist out;
    out.bytes.reserve(size_t(t.tableOffset) + 64);
    std::vector<std::pair<uint64_t, uint64_t>> removed;  // range offset, bytes removed up to and with it
    uint64_t cursor = 0, cut = 0;
    for (const auto& [offset, r] : ranges) {
        out.bytes.insert(out.bytes.end(), bytes + cursor, bytes + offset);
        const uint64_t index = out.blobs.size();
        out.bytes.insert(out.bytes.end(), {0x4F, 0x10, 16});
        out.bytes.insert(out.bytes.end(), nonce, nonce + 8);
        for (int i = 7; i >= 0; --i) out.bytes.push_back(uint8_t(index >> (8 * i)));
        out.blobs.emplace_back(bytes + r.start, size_t(r.end - r.start));
        cursor = r.end;
        cut += (r.end - offset) - kStandIn;
        removed.emplace_back(offset, cut);
    }
    out.bytes.insert(out.bytes.end(), bytes + cursor, bytes + t.tableOffset);
    for (uint64_t offset : offsets) {
        // Objects after a cut move back by what the cuts before them removed.
        auto after = std::lower_bound(removed.begin(), removed.end(), std::make_pair(offset, uint64_t(0)));
        const uint64_t shift = after == removed.begin() ? 0 : std::prev(after)->second;
        for (size_t i = t.offsetSize; i-- > 0;) out.bytes.push_back(uint8_t((offset - shift) >> (8 * i)));
    }
    out.bytes.insert(out.bytes.end(), trailer, trailer + kTrailer);
    const uint64_t table = t.tableOffset - cut;
    for (int i = 0; i < 8; ++i) out.bytes[out.bytes.size() - 8 + size_t(i)] = uint8_t(table >> (56 - 8 * i));
    return out;
}

}  // namespace umbrix::archive::detail
