#pragma once
// Bytes kept as a row of pieces: short runs held here and large blocks
// referenced where they already lie (kept alive by their owner). A document's
// masks go from their own buffers to the file this way, never gathered into
// one contiguous copy.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/archive/Archivable.h"

namespace umbrix::archive {

class DataPieces {
public:
    using Sink = std::function<bool(const uint8_t* bytes, size_t size)>;

    DataPieces() = default;
    explicit DataPieces(Data bytes);

    // Copies the bytes (joined to the last piece when that one is held here).
    void append(const uint8_t* bytes, size_t size);
    // References the bytes; they must stay unchanged while `owner` lives.
    void appendShared(const uint8_t* bytes, size_t size, std::shared_ptr<const void> owner);

    uint64_t size() const { return size_; }
    // Hands every piece to `sink` in order; false as soon as the sink refuses.
    bool writeTo(const Sink& sink) const;
    // All bytes in one buffer.
    Data flattened() const;

    // Equal bytes, however they are cut into pieces.
    friend bool operator==(const DataPieces& a, const DataPieces& b);

private:
    struct Piece {
        Data held;                          // when owner is null
        const uint8_t* shared = nullptr;    // when owner is set
        size_t sharedSize = 0;
        std::shared_ptr<const void> owner;
        const uint8_t* bytes() const { return owner ? shared : held.data(); }
        size_t size() const { return owner ? sharedSize : held.size(); }
    };
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
};

}  // namespace umbrix::archive
