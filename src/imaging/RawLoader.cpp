/*
 * A path or raw bytes become an opened, unpacked LibRaw record, which a second step develops to
 * 16-bit RGB and widens to float pixels with alpha first. Both loaders keep one order: create the
 * processor with its memory cap, open, check the dimensions, unpack. A failing step returns null
 * and the partly built record cleans itself up. Developing recycles the record, so it must be
 * loaded again before another development.
 */
#include "imaging/RawLoader.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "imaging/ImageLoadLimits.h"

RawRecord::~RawRecord() {
    if (data_) data_->recycle();
    data_.reset();
}

namespace {

// Null when memory runs out, which both loaders turn into a failed load. The cap must be set
// before unpack, where LibRaw allocates the raw data.
std::unique_ptr<LibRaw> newLibraw() {
    std::unique_ptr<LibRaw> raw;
    try {
        raw = std::make_unique<LibRaw>(0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    raw->imgdata.params.max_raw_memory_mb = umbrix::imageLoadLimits().maxRawMemoryMB;
    return raw;
}

}  // namespace

bool RawLoader::sizeAllowed(const LibRaw* record) {
    if (!record) return false;
    const auto& s = record->imgdata.sizes;
    // Both the full sensor area and the visible area must fit, as the first can include masked
    // borders.
    return umbrix::imageSizeAllowed(s.raw_width, s.raw_height) && umbrix::imageSizeAllowed(s.width, s.height);
}

std::unique_ptr<RawRecord> RawLoader::loadDataFromPath(const std::string& path) {
    std::unique_ptr<RawRecord> record(new RawRecord);
    record->data_ = newLibraw();
    if (!record->data_) return nullptr;
    if (record->data_->open_file(path.c_str()) != LIBRAW_SUCCESS) return nullptr;
    // Opening has only read the metadata, so an oversized picture is turned away before unpack
    // allocates its pixels.
    if (!sizeAllowed(record->data_.get())) return nullptr;
    if (record->data_->unpack() != LIBRAW_SUCCESS) return nullptr;
    return record;
}

std::unique_ptr<RawRecord> RawLoader::loadDataFromData(std::vector<uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    std::unique_ptr<RawRecord> record(new RawRecord);
    // LibRaw still reads from this memory during unpack, so the record must own the bytes before
    // they are opened.
    record->bytes_ = std::move(bytes);
    record->data_ = newLibraw();
    if (!record->data_) return nullptr;
    if (record->data_->open_buffer(record->bytes_.data(), record->bytes_.size()) != LIBRAW_SUCCESS)
        return nullptr;
    if (!sizeAllowed(record->data_.get())) return nullptr;
    if (record->data_->unpack() != LIBRAW_SUCCESS) return nullptr;
    return record;
}

std::unique_ptr<RawRecord> RawLoader::loadDataFromData(const void* bytes, size_t size) {
    if (!bytes || size == 0) return nullptr;
    const auto* p = static_cast<const uint8_t*>(bytes);
    return loadDataFromData(std::vector<uint8_t>(p, p + size));
}

bool RawLoader::extractDataAndRecycle(LibRaw* record, size_t* width, size_t* height, float** data) {
    return extractDataAndRecycle(record, width, height, data,
                                 [](size_t count) { return static_cast<float*>(std::malloc(count * sizeof(float))); });
}

bool RawLoader::extractDataAndRecycle(LibRaw* record, size_t* width, size_t* height, float** data,
                                      const FloatAllocator& allocate) {
    if (!record || !width || !height || !data) return false;
    *data = nullptr;
    auto& params = record->imgdata.params;
    params.output_bps = 16;
    params.no_auto_bright = 1;
    params.use_camera_wb = 0;
    params.use_auto_wb = 0;
    params.user_flip = -1;
    bool ok = false;
    if (sizeAllowed(record) && record->dcraw_process() == LIBRAW_SUCCESS) {
        int err = 0;
        libraw_processed_image_t* img = record->dcraw_make_mem_image(&err);
        // Six bytes a pixel are three channels of two bytes: 100 x 50 needs at least 30000. Other
        // layouts are refused before the loop reads them.
        if (img && err == LIBRAW_SUCCESS && img->type == LIBRAW_IMAGE_BITMAP && img->bits == 16 &&
            img->colors == 3 && umbrix::imageSizeAllowed(img->width, img->height) &&
            img->data_size >= size_t(img->width) * img->height * 6) {
            const size_t w = img->width, h = img->height;
            float* out = allocate(w * h * 4);
            if (out) {
                const auto* src = reinterpret_cast<const uint16_t*>(img->data);
                constexpr float kScale = 1.0f / 65535.0f;
                tbb::parallel_for(tbb::blocked_range<size_t>(0, h), [&](const tbb::blocked_range<size_t>& rows) {
                    for (size_t y = rows.begin(); y != rows.end(); ++y) {
                        // Rows are packed without padding: with w = 100, row 2 starts at sample
                        // 600 of the source and float 800 of the result. Tasks write disjoint
                        // rows, so they need no lock.
                        const uint16_t* s = src + y * w * 3;
                        float* d = out + y * w * 4;
                        for (size_t x = 0; x < w; ++x) {
                            d[4 * x + 0] = 1.0f;
                            d[4 * x + 1] = s[3 * x + 0] * kScale;
                            d[4 * x + 2] = s[3 * x + 1] * kScale;
                            d[4 * x + 3] = s[3 * x + 2] * kScale;
                        }
                    }
                });
                *width = w;
                *height = h;
                *data = out;
                ok = true;
            } else {
                std::cerr << "RawLoader: cannot allocate " << w << " x " << h << " pixels\n";
            }
        }
        if (img) LibRaw::dcraw_clear_mem(img);
    }
    // A failed development also ends here; only the null-argument return leaves the record
    // untouched.
    record->recycle();
    return ok;
}
