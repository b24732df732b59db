/*
 * Builds, writes out and compares byte sequences held as a row of pieces; the append methods skip
 * empty input, so no piece is empty.
 */
#include "platform/archive/DataPieces.h"

#include <algorithm>
#include <cstring>

namespace umbrix::archive {

DataPieces::DataPieces(Data bytes) {
    size_ = bytes.size();
    if (!bytes.empty()) pieces_.push_back(Piece{std::move(bytes), nullptr, 0, nullptr});
}

void DataPieces::append(const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    // A piece with an owner points at foreign bytes and cannot grow, so a new held piece is
    // started after it.
    if (pieces_.empty() || pieces_.back().owner) pieces_.push_back(Piece{});
    Data& held = pieces_.back().held;
    held.insert(held.end(), bytes, bytes + size);
    size_ += size;
}

void DataPieces::appendShared(const uint8_t* bytes, size_t size, std::shared_ptr<const void> owner) {
    if (size == 0) return;
    if (!owner) {
        append(bytes, size);
        return;
    }
    pieces_.push_back(Piece{Data(), bytes, size, std::move(owner)});
    size_ += size;
}

bool DataPieces::writeTo(const Sink& sink) const {
    for (const Piece& p : pieces_)
        if (p.size() != 0 && !sink(p.bytes(), p.size())) return false;
    return true;
}

Data DataPieces::flattened() const {
    Data out;
    out.reserve(size_t(size_));
    for (const Piece& p : pieces_) out.insert(out.end(), p.bytes(), p.bytes() + p.size());
    return out;
}

bool operator==(const DataPieces& a, const DataPieces& b) {
    if (a.size_ != b.size_) return false;
    // Walk both rows of pieces side by side.
    size_t i = 0, j = 0, at = 0, bt = 0;
    while (i < a.pieces_.size() && j < b.pieces_.size()) {
        const auto& pa = a.pieces_[i];
        const auto& pb = b.pieces_[j];
        // Compares up to the nearer piece end: pieces of 3 and 5 bytes against 4 and 4 are
        // compared in runs of 3, 1 and 4. No piece is empty, so each round advances, and equal
        // totals make both rows end together.
        const size_t n = std::min(pa.size() - at, pb.size() - bt);
        if (std::memcmp(pa.bytes() + at, pb.bytes() + bt, n) != 0) return false;
        at += n;
        bt += n;
        if (at == pa.size()) ++i, at = 0;
        if (bt == pb.size()) ++j, bt = 0;
    }
    return true;
}

}  // namespace umbrix::archive
