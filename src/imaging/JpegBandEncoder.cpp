/*
 * Builds one baseline JPEG from bands compressed in parallel. prepare() has to succeed first: it
 * parses the sample strip into a Layout, builds the file head and runs a probe band to prove that
 * libjpeg produces the same tables. encode() then compresses each band into its own memory buffer,
 * cuts out the entropy-coded bytes and passes them to the sink in picture order. The Layout is
 * only read while the workers run, and the order of output is kept under one mutex.
 */
#include "imaging/JpegBandEncoder.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <jpeglib.h>

namespace umbrix {

namespace {

// Where each zig-zag position of a quantisation table sits in the 8 x 8 block.
constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// With 2 x 2 sampling an MCU is 16 rows high, so a default band covers 256 picture rows.
constexpr int kDefaultBandMcuRows = 16;

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

// Offsets into the file, with end one past the last byte. The payload starts at begin + 4, behind
// the two marker bytes and the two length bytes.
struct Segment {
    std::uint8_t marker;
    std::size_t begin, end;  // the whole segment, marker included
};

// The marker segments of a JPEG file up to and including its start of scan;
// empty when the bytes are not a well-formed JPEG head.
std::vector<Segment> headSegments(const std::uint8_t* bytes, std::size_t size) {
    std::vector<Segment> out;
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {};
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (bytes[at] != 0xFF) return {};
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // These markers carry no length field, so the next two bytes could not be read as one;
        // none of them belongs between the start of the image and its scan.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) return {};
        const std::size_t length = be16(bytes + at + 2);
        // The stored length counts its own two bytes but not the marker. A single 8-bit
        // quantisation table stores 67 and takes 69 bytes in the file. A length below 2 would make
        // the payload size underflow in prepare().
        if (length < 2 || at + 2 + length > size) return {};
        out.push_back({marker, at, at + 2 + length});
        if (marker == 0xDA) return out;
        at += 2 + length;
    }
    // Running out of bytes before a start of scan counts as malformed, so a non-empty result ends
    // with the scan header.
    return {};
}

// The bytes a band's tables must equal the strip's in: quantisation and
// Huffman tables, the frame (its height left out) and the scan header.
std::string tableSignature(const std::uint8_t* bytes, const std::vector<Segment>& segments) {
    std::string signature;
    for (const Segment& s : segments) {
        if (s.marker != 0xDB && s.marker != 0xC4 && s.marker != 0xC0 && s.marker != 0xDA) continue;
        std::string part(reinterpret_cast<const char*>(bytes + s.begin), s.end - s.begin);
        // Bytes 5 and 6 hold the height, behind marker, length and precision. They are zeroed
        // because strip, probe and picture differ in height while their tables agree.
        if (s.marker == 0xC0 && part.size() >= 7) part[5] = part[6] = 0;
        signature += part;
    }
    return signature;
}

// The libjpeg part has to stay the first member: the error handler gets a pointer to it and casts
// that back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jpegBandError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    // libjpeg requires that error_exit does not return. The jump skips destructors, so
    // compressBand() must not create objects that need one between setjmp and the end of
    // compression.
    std::longjmp(manager->jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
extern "C" void jpegBandMessage(j_common_ptr) {}

}  // namespace

// Owns a malloc'ed buffer, hence std::free. Moving empties the source so that the buffer is freed
// once; the move constructor is also what lets the vector of bands be resized.
struct JpegBandEncoder::Band {
    unsigned char* data = nullptr;  // the band as a JPEG file of its own (libjpeg's allocation)
    unsigned long size = 0;
    std::size_t scanBegin = 0, scanEnd = 0;  // its entropy-coded data
    std::string error;

    Band() = default;
    Band(Band&& o) noexcept
        : data(std::exchange(o.data, nullptr)), size(std::exchange(o.size, 0)), scanBegin(o.scanBegin),
          scanEnd(o.scanEnd), error(std::move(o.error)) {}
    Band& operator=(Band&&) = delete;
    ~Band() { release(); }
    void release() {
        std::free(data);
        data = nullptr;
        size = 0;
    }
};

// Filled by prepare() and shared read-only by all workers afterwards.
struct JpegBandEncoder::Layout {
    std::size_t width = 0, height = 0;
    int channels = 0;
    std::size_t bandHeight = 0;  // rows a band (the last may be shorter)
    std::vector<std::uint8_t> head;  // the strip's markers, our height and restart interval, the scan header
    std::string signature;
    struct Component {
        int id, h, v, table;
    };
    std::vector<Component> components;
    // Kept in natural order because jpeg_add_quant_table expects that, while the file stores the
    // values in zig-zag order.
    unsigned int quant[4][64] = {};  // natural order
    bool quantSet[4] = {};
};

namespace {

// Compresses `count` rows as a JPEG of its own with the strip's settings;
// every state libjpeg hands back lives in `band`, so a failure's jump back
// leaves nothing to clean but the compressor.
template <typename Band, typename Layout>
bool compressBand(const Layout& layout, const std::uint8_t* rows, std::size_t stride, std::size_t count, Band& band) {
    // Leaves a null pointer and zero size, which tells jpeg_mem_dest to allocate a buffer itself.
    band.release();
    jpeg_compress_struct cinfo;
    // Zeroing lets jpeg_destroy_compress run harmlessly even if creation fails before the memory
    // manager exists.
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = jpegBandError;
    manager.pub.output_message = jpegBandMessage;
    manager.message[0] = 0;
    // Returns 0 when set up and nonzero when jpegBandError jumps back, so this block is the single
    // exit for libjpeg failures.
    if (setjmp(manager.jump)) {
        jpeg_destroy_compress(&cinfo);
        band.error = manager.message[0] ? manager.message : "the JPEG encoder failed";
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &band.data, &band.size);
    cinfo.image_width = JDIMENSION(layout.width);
    cinfo.image_height = JDIMENSION(count);
    cinfo.input_components = layout.channels;
    cinfo.in_color_space = layout.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space and also set tables and sampling factors, so this call
    // has to come after the colour space and before the strip's values replace them.
    jpeg_set_defaults(&cinfo);
    // A scale of 100 keeps the strip's values unchanged.
    for (int t = 0; t < 4; ++t)
        if (layout.quantSet[t]) jpeg_add_quant_table(&cinfo, t, layout.quant[t], 100, TRUE);
    for (std::size_t c = 0; c < layout.components.size(); ++c) {
        cinfo.comp_info[c].component_id = layout.components[c].id;
        cinfo.comp_info[c].h_samp_factor = layout.components[c].h;
        cinfo.comp_info[c].v_samp_factor = layout.components[c].v;
        cinfo.comp_info[c].quant_tbl_no = layout.components[c].table;
    }
    // Both headers are left out because the band's own head is discarded; the finished file takes
    // its markers from the strip.
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
    // TRUE makes libjpeg write all tables, which the probe needs for its signature comparison.
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW pointers[16];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.image_height - cinfo.next_scanline);
        for (JDIMENSION k = 0; k < n; ++k)
            pointers[k] = const_cast<JSAMPROW>(rows + (std::size_t(cinfo.next_scanline) + k) * stride);
        jpeg_write_scanlines(&cinfo, pointers, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    const std::vector<Segment> segments = headSegments(band.data, band.size);
    if (segments.empty() || band.size < 2 || band.data[band.size - 2] != 0xFF || band.data[band.size - 1] != 0xD9) {
        band.error = "the JPEG encoder wrote an unexpected file";
        return false;
    }
    // The entropy-coded data lies between the scan header and the two-byte end marker, which was
    // just checked.
    band.scanBegin = segments.back().end;
    band.scanEnd = band.size - 2;
    return true;
}

}  // namespace

JpegBandEncoder::JpegBandEncoder() = default;
JpegBandEncoder::~JpegBandEncoder() = default;

bool JpegBandEncoder::prepare(const std::vector<std::uint8_t>& strip, std::size_t width, std::size_t height,
                              int channels, std::string* reason, int bandRows) {
    // Dropping the old layout and bands means that encode() after a refused prepare() fails
    // instead of using stale settings.
    auto refuse = [&](const char* why) {
        if (reason) *reason = why;
        layout_.reset();
        bands_.clear();
        return false;
    };
    if (channels != 1 && channels != 3) return refuse("only grey and RGB pictures");
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return refuse("no JPEG of this size");
    const std::vector<Segment> segments = headSegments(strip.data(), strip.size());
    if (segments.empty()) return refuse("the strip is no JPEG file");

    auto layout = std::make_unique<Layout>();
    layout->width = width;
    layout->height = height;
    layout->channels = channels;
    bool frame = false, jfif = false;
    std::size_t heightAt = 0;
    for (const Segment& s : segments) {
        const std::uint8_t* body = strip.data() + s.begin + 4;
        const std::size_t length = s.end - s.begin - 4;
        switch (s.marker) {
            case 0xC0: {  // baseline frame
                // The payload holds precision, height, width and component count, then three bytes
                // a component. The strip's height is not compared, since only its width must
                // match.
                if (length < 6 || body[0] != 8 || be16(body + 3) != width || body[5] != channels ||
                    length != 6 + std::size_t(channels) * 3)
                    return refuse("the strip's frame does not match the picture");
                for (int c = 0; c < channels; ++c) {
                    // The three bytes are the id, both sampling factors and the table number; a
                    // sampling byte of 0x22 gives h = 2 and v = 2.
                    const std::uint8_t* p = body + 6 + c * 3;
                    const int h = p[1] >> 4, v = p[1] & 15;
                    if (h < 1 || h > 4 || v < 1 || v > 4 || p[2] > 3) return refuse("unusual sampling");
                    // In a scan of one component an MCU is a single block whatever the factors
                    // say, so other values would upset the MCU counts below.
                    if (channels == 1 && (h != 1 || v != 1)) return refuse("unusual sampling");
                    layout->components.push_back({p[0], h, v, p[2]});
                }
                // Remembered so that the strip's height can be overwritten with the picture's in
                // the copied head.
                heightAt = s.begin + 5;
                frame = true;
                break;
            }
            case 0xDB: {  // quantisation tables, 8-bit only
                for (std::size_t at = 0; at < length;) {
                    const int precision = body[at] >> 4, table = body[at] & 15;
                    // Each table takes 65 bytes, one for precision and number and 64 values; the
                    // bound is checked before any value is read.
                    if (precision != 0 || table > 3 || at + 65 > length) return refuse("16-bit quantisation");
                    for (int k = 0; k < 64; ++k) layout->quant[table][kZigZag[k]] = body[at + 1 + k];
                    layout->quantSet[table] = true;
                    at += 65;
                }
                break;
            }
            case 0xC4:  // Huffman tables: checked against the band's below
            case 0xDA:
                break;
            case 0xE0:
                if (length >= 5 && std::memcmp(body, "JFIF\0", 5) == 0) jfif = true;
                break;
            case 0xEE:
                if (length >= 5 && std::memcmp(body, "Adobe", 5) == 0) return refuse("a colour transform of its own");
                break;
            // The head gets a restart interval matching the bands, so one from the strip would
            // conflict with it.
            case 0xDD: return refuse("restart intervals of its own");
            default:
                if ((s.marker >= 0xC1 && s.marker <= 0xCF) && s.marker != 0xC4) return refuse("not baseline");
                break;
        }
    }
    if (!frame || segments.back().marker != 0xDA) return refuse("the strip has no baseline frame");
    if (channels == 3 && !jfif) return refuse("RGB without the JFIF marker");
    layout->signature = tableSignature(strip.data(), segments);

    // Bands of whole MCU rows, each one restart interval (at most 65535 MCUs).
    int hMax = 1, vMax = 1;
    for (const auto& c : layout->components) hMax = std::max(hMax, c.h), vMax = std::max(vMax, c.v);
    // Example: 6000 x 4000 with 2 x 2 sampling gives 16 x 16 MCUs and 375 a row. At most 65535 /
    // 375 = 174 MCU rows fit an interval, so the default 16 stands, bands are 256 rows high and 16
    // of them cover the picture.
    const std::size_t mcuWidth = std::size_t(8 * hMax), mcuHeight = std::size_t(8 * vMax);
    const std::size_t mcusPerRow = (width + mcuWidth - 1) / mcuWidth;
    const std::size_t mostRows = 65535 / mcusPerRow;
    if (mostRows == 0) return refuse("too wide for restart intervals");
    const std::size_t mcuRows = std::min<std::size_t>(mostRows, bandRows > 0 ? std::size_t(bandRows) : kDefaultBandMcuRows);
    layout->bandHeight = mcuRows * mcuHeight;
    const std::size_t count = (height + layout->bandHeight - 1) / layout->bandHeight;
    if (count < 2) return refuse("too small to cut");

    // The head: the strip's markers with the picture's height, then the
    // restart interval, then the scan header.
    const Segment& scan = segments.back();
    layout->head.assign(strip.begin(), strip.begin() + std::ptrdiff_t(scan.begin));
    layout->head[heightAt] = std::uint8_t(height >> 8);
    layout->head[heightAt + 1] = std::uint8_t(height);
    const std::size_t interval = mcuRows * mcusPerRow;
    // The length of 4 covers itself and the 16-bit interval. In the example above, 16 x 375 = 6000
    // MCUs are stored as 0x17 0x70.
    const std::uint8_t dri[6] = {0xFF, 0xDD, 0, 4, std::uint8_t(interval >> 8), std::uint8_t(interval)};
    layout->head.insert(layout->head.end(), dri, dri + 6);
    layout->head.insert(layout->head.end(), strip.begin() + std::ptrdiff_t(scan.begin),
                        strip.begin() + std::ptrdiff_t(scan.end));

    // One MCU row of nothing through our compressor: its tables must be the strip's.
    Band probe;
    // Black rows are enough, because the comparison looks at tables and headers, not at the coded
    // samples.
    const std::vector<std::uint8_t> blank(width * std::size_t(channels) * mcuHeight, 0);
    if (!compressBand(*layout, blank.data(), width * std::size_t(channels), mcuHeight, probe))
        return refuse("the JPEG encoder failed");
    if (tableSignature(probe.data, headSegments(probe.data, probe.size)) != layout->signature)
        return refuse("the strip's tables differ from ours");

    // The members are replaced only after every check has passed. Fresh bands carry no data or
    // error from an earlier picture.
    layout_ = std::move(layout);
    bands_.clear();
    bands_.resize(count);
    return true;
}

bool JpegBandEncoder::encode(const std::uint8_t* pixels, std::size_t stride, const Sink& sink, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!layout_ || !pixels) return fail("nothing to encode");
    const Layout& layout = *layout_;
    if (!sink(layout.head.data(), layout.head.size())) return fail("cannot write the file");

    // Bands go out in order: whoever finishes the band the file waits for
    // writes it and every finished band behind it, and frees them.
    std::mutex order;
    // This and the three variables below are touched by workers only under the mutex. A band
    // belongs to its worker until it is marked finished, then to whoever holds the lock.
    std::vector<char> finished(bands_.size(), 0);
    std::size_t next = 0;
    bool stopped = false, sinkFailed = false;
    auto handOver = [&](std::size_t b) {
        Band& band = bands_[b];
        if (!band.data || !band.error.empty()) return false;
        if (b > 0) {
            // Restart markers count from D0 to D7 and wrap: band 1 gets D0, band 8 gets D7 and
            // band 9 gets D0 again. Band 0 follows the scan header directly and has none.
            const std::uint8_t restart[2] = {0xFF, std::uint8_t(0xD0 + ((b - 1) & 7))};
            if (!sink(restart, 2)) return !(sinkFailed = true);
        }
        if (!sink(band.data + band.scanBegin, band.scanEnd - band.scanBegin)) return !(sinkFailed = true);
        band.release();
        return true;
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bands_.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t b = range.begin(); b != range.end(); ++b) {
                              const std::size_t y = b * layout.bandHeight;
                              // The last band takes what is left: in a 4000-row picture with
                              // 256-row bands, band 15 starts at row 3840 and has 160 rows.
                              const std::size_t rows = std::min(layout.bandHeight, layout.height - y);
                              // The result is not needed here, as a failure leaves its message in
                              // the band, where handOver() finds it.
                              compressBand(layout, pixels + y * stride, stride, rows, bands_[b]);
                              // Compression runs outside the lock, but the sink runs inside it:
                              // its calls do not overlap, though they may come from different
                              // threads.
                              const std::lock_guard<std::mutex> hold(order);
                              finished[b] = 1;
                              // If band 2 finishes before band 1, it waits; the worker that
                              // finishes band 1 then writes both. After a failure nothing more is
                              // written, though remaining bands may still be compressed.
                              while (!stopped && next < bands_.size() && finished[next])
                                  if (handOver(next)) ++next;
                                  else stopped = true;
                          }
                      });
    // A sink failure is reported first, then the first band's error in picture order; the count
    // check catches any other early stop.
    if (sinkFailed) return fail("cannot write the file");
    for (const Band& band : bands_)
        if (!band.error.empty()) return fail(band.error);
    if (next != bands_.size()) return fail("the JPEG encoder failed");
    const std::uint8_t end[2] = {0xFF, 0xD9};
    if (!sink(end, 2)) return fail("cannot write the file");
    return true;
}

}  // namespace umbrix
