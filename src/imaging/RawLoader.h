#pragma once
// Our layer over LibRaw (the thread-safe build, libraw_r, which OpenImageIO
// also loads): opens and unpacks a raw
// file or raw bytes and develops it into a float A, R, G, B buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <libraw/libraw.h>

// An opened, unpacked LibRaw record. LibRaw reads from memory without copying,
// so a record opened from bytes keeps its own copy of them until it is closed
// (LibRaw is closed in the destructor, before the bytes go).
class RawRecord {
public:
    ~RawRecord();
    RawRecord(const RawRecord&) = delete;
    RawRecord& operator=(const RawRecord&) = delete;

    LibRaw* data() const { return data_.get(); }

private:
    friend class RawLoader;
    RawRecord() = default;
    std::vector<uint8_t> bytes_;      // declared first: released after LibRaw
    std::unique_ptr<LibRaw> data_;
};

class RawLoader {
public:
    // Allocates the float buffer of extractDataAndRecycle (count floats);
    // answers null when the memory is not there.
    using FloatAllocator = std::function<float*(size_t count)>;

    // Opens and unpacks a raw file; null on any error (including a picture
    // larger than the image-load limits).
    static std::unique_ptr<RawRecord> loadDataFromPath(const std::string& path);
    // Same for raw bytes (copied into the record).
    static std::unique_ptr<RawRecord> loadDataFromData(const void* bytes, size_t size);
    static std::unique_ptr<RawRecord> loadDataFromData(std::vector<uint8_t> bytes);

    // Develops the record with the output parameters already set on it
    // (output_bps, highlight, output_color, gamm, cropbox), plus linear output
    // without auto-brightening and without white balance (daylight pre_mul),
    // the picture turned upright. Answers true with the size and a new buffer
    // of width x height pixels of four floats A, R, G, B (A = 1, white level
    // = 1.0, linear) from `allocate`, and recycles the record's pixel memory.
    static bool extractDataAndRecycle(LibRaw* record, size_t* width, size_t* height, float** data,
                                      const FloatAllocator& allocate);
    // As above with a malloc'ed buffer (free it with std::free).
    static bool extractDataAndRecycle(LibRaw* record, size_t* width, size_t* height, float** data);

    // True when the record's developed size fits the image-load limits.
    static bool sizeAllowed(const LibRaw* record);
};
