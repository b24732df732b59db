#pragma once
// Human-readable listing of a keyed archive's object graph, for diagnostics
// (umbrix-cli archive dump). Walks the raw object table without instantiating
// any class, so it shows archives of any class, registered or not. Objects met
// again are printed as a reference ("@N, shown above"), cycles and excessive
// depth are marked instead of followed.
//
// Accepted inputs: a keyed archive, or a binary plist dictionary holding
// keyed archives as data values (the native document's outer file); the
// dictionary's other entries are listed by type and size.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive/ArchiveResult.h"

namespace umbrix::archive {

Result<std::string> dumpArchive(const uint8_t* bytes, size_t size);
inline Result<std::string> dumpArchive(const std::vector<uint8_t>& bytes) {
    return dumpArchive(bytes.data(), bytes.size());
}

}  // namespace umbrix::archive
