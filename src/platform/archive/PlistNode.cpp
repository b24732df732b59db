#include "platform/archive/PlistNode.h"

namespace umbrix::archive::detail {
namespace {

uint64_t readBE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

bool binaryPlistStringsAreSafe(const uint8_t* bytes, size_t size) {
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (!bytes || size < kHeader + kTrailer) return false;
    const uint8_t* trailer = bytes + size - kTrailer;
    const size_t offsetSize = trailer[6];
    const uint64_t objectCount = readBE(trailer + 8, 8);
    const uint64_t tableOffset = readBE(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8) return false;
    const uint64_t limit = size - kTrailer;
    if (tableOffset < kHeader || tableOffset > limit) return false;
    if (objectCount > (limit - tableOffset) / offsetSize) return false;

    for (uint64_t i = 0; i < objectCount; ++i) {
        const uint64_t offset = readBE(bytes + tableOffset + i * offsetSize, offsetSize);
        if (offset < kHeader || offset >= tableOffset) return false;
        const uint8_t marker = bytes[offset];
        const uint8_t kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) continue;
        uint64_t count = marker & 0x0F;
        uint64_t start = offset + 1;
        if (count == 0x0F) {
            if (start >= tableOffset) return false;
            const uint8_t intMarker = bytes[start];
            if ((intMarker >> 4) != 0x1) return false;
            const size_t intSize = size_t(1) << (intMarker & 0x0F);
            if (intSize > 8 || start + 1 + intSize > tableOffset) return false;
            count = readBE(bytes + start + 1, intSize);
            start += 1 + intSize;
        }
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (count > (tableOffset - start) / unit) return false;
        for (uint64_t k = 0; k < count; ++k) {
            const uint8_t* c = bytes + start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
        }
    }
    return true;
}

}  // namespace umbrix::archive::detail
