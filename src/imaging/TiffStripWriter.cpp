/*
 * Turns a one-strip TIFF stub into the full picture in place. finishTiffStrips reads the whole
 * stub into memory, lets parseStub find the strip and the directories, and writes the new strips
 * from the old strip's start onwards. It then patches offsets in the memory copy, rebuilds the
 * first directory and writes the old bytes from behind the strip, that directory and its strip
 * arrays as one block. The header follows, then the cut to the final length. The memory copy must
 * be complete before the first strip is written, because the strips overwrite what followed the
 * old one.
 */
#include "imaging/TiffStripWriter.h"

#include <libdeflate.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace umbrix {
namespace {

constexpr std::uint16_t kImageLength = 257, kCompression = 259, kStripOffsets = 273, kRowsPerStrip = 278,
                        kStripByteCounts = 279, kPredictor = 317, kSubIfds = 330, kExifIfd = 34665,
                        kGpsIfd = 34853, kInteropIfd = 40965;
constexpr std::uint16_t kShort = 3, kLong = 4, kIfd = 13;

std::uint32_t get16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | get16(p + 2) << 16; }
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// Bytes per value for a TIFF field type, indexed by the type code. Types with no entry give 0,
// which parseStub treats as a reason to refuse the file.
int typeSize(std::uint32_t type) {
    static const int sizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < 19 ? sizes[type] : 0;
}

bool readAll(int fd, std::vector<std::uint8_t>& bytes) {
    // An empty file, a failed seek and anything above 64 MiB are refused before memory is taken.
    // The seek leaves the descriptor at the end, which does no harm here because reads and writes
    // pass their own offsets.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0 || size > (off_t(64) << 20)) return false;
    bytes.resize(std::size_t(size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t r = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (r < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended before the size measured above, so the copy would be
        // incomplete.
        if (r <= 0) return false;
        done += std::size_t(r);
    }
    return true;
}

// Loops because pwrite may take fewer bytes than asked; a signal before any byte was written just
// repeats the call. With n == 0 it succeeds without touching the file.
bool writeAll(int fd, const std::uint8_t* data, std::size_t n, std::uint64_t at) {
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(fd, data + done, n - done, off_t(at + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += std::size_t(w);
    }
    return true;
}

// A directory entry: its 12 bytes.
struct Entry {
    std::uint8_t bytes[12];
    std::uint32_t tag() const { return get16(bytes); }
};

// The stub's layout: the header's first directory, the directories its
// pointers reach, and where the stub's strip ends.
struct Stub {
    std::vector<std::uint8_t> file;
    std::uint32_t ifd0 = 0;
    std::uint32_t stripStart = 0, stripEnd = 0;  // everything else lies before or behind
    std::vector<std::uint32_t> directories;  // offsets of every directory to move
};

// Checks the encoder's file: little-endian classic TIFF, one uncompressed
// strip, every directory and value wholly before or behind the strip.
bool parseStub(Stub& s) {
    const std::vector<std::uint8_t>& f = s.file;
    // The four bytes are the little-endian mark and the number 42. Big-endian files and BigTIFF
    // (43) fail here.
    if (f.size() < 16 || std::memcmp(f.data(), "II*\0", 4) != 0) return false;
    s.ifd0 = get32(&f[4]);
    std::vector<std::uint32_t> pending{s.ifd0};
    std::uint32_t stripOffset = 0, stripBytes = 0;
    // True for the header's own directory alone, which is the first one taken from `pending`.
    // Strip and compression tags in the directories it points to are ignored.
    bool first = true;
    while (!pending.empty()) {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        if (at < 8 || at + 2 > f.size() || (at & 1) || s.directories.size() > 16) return false;
        // Meeting a directory twice means a loop or a shared one. Its offsets would be shifted
        // twice when the directories are patched, so the file is refused.
        if (std::find(s.directories.begin(), s.directories.end(), at) != s.directories.end()) return false;
        s.directories.push_back(at);
        const std::uint32_t n = get16(&f[at]);
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link: 10 entries take 126
        // bytes.
        if (n == 0 || at + 2 + std::size_t(n) * 12 + 4 > f.size()) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* e = &f[at + 2 + i * 12];
            const std::uint32_t tag = get16(e), type = get16(e + 2), count = get32(e + 4);
            const int size = typeSize(type);
            // Without a known size there is no telling whether the entry holds a value or an
            // offset that has to be moved.
            if (size == 0) return false;
            // An entry without this tag passes, since TIFF takes a missing Compression as 1,
            // uncompressed.
            if (first && tag == kCompression && !(type == kShort && get16(e + 8) == 1)) return false;
            if (first && (tag == kStripOffsets || tag == kStripByteCounts)) {
                if (count != 1 || (type != kShort && type != kLong)) return false;  // one strip, inline
                (tag == kStripOffsets ? stripOffset : stripBytes) = type == kShort ? get16(e + 8) : get32(e + 8);
            }
            // SubIFDs would be further directories whose offsets this walk does not follow, so
            // they could not be moved.
            if (tag == kSubIfds) return false;
            if (tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd) {
                if (count != 1 || (type != kLong && type != kIfd)) return false;
                pending.push_back(get32(e + 8));
            }
        }
        if (get32(&f[at + 2 + std::size_t(n) * 12]) != 0) return false;  // one picture only
        first = false;
    }
    // A missing strip tag leaves its variable at 0 and is refused here. The sum is taken in 64
    // bits so that a large offset cannot wrap past the size check.
    if (stripOffset < 8 || stripBytes == 0 || std::uint64_t(stripOffset) + stripBytes > f.size()) return false;
    s.stripStart = stripOffset;
    s.stripEnd = stripOffset + stripBytes;
    // Every directory, and every value stored outside its entry, lies wholly
    // before or behind the strip: the part behind moves as one.
    auto outside = [&](std::uint64_t at, std::uint64_t bytes) {
        // Touching the strip is allowed, overlapping is not. With a strip from 8 to 1008, 16 bytes
        // at 1008 pass and 16 bytes at 1000 fail.
        return at + bytes <= f.size() && (at + bytes <= s.stripStart || at >= s.stripEnd);
    };
    for (std::uint32_t at : s.directories) {
        const std::uint32_t n = get16(&f[at]);
        if (!outside(at, 2 + std::uint64_t(n) * 12 + 4)) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* e = &f[at + 2 + i * 12];
            const std::uint64_t bytes = std::uint64_t(typeSize(get16(e + 2))) * get32(e + 4);
            // Up to 4 bytes sit inside the entry, so the field is an offset only above that: two
            // SHORTs are inline, one 8-byte RATIONAL is not. The patching loop in finishTiffStrips
            // uses the same test, and the two must agree.
            if (bytes > 4 && !outside(get32(e + 8), bytes)) return false;
        }
    }
    return true;
}

// Horizontal differencing of one row in place (each sample minus the same
// channel's sample one pixel to the left, modulo the sample range), from the
// right so that every difference takes the original neighbour.
template <class T>
void differenceRow(T* row, std::size_t width, int channels) {
    // The loop stops before the first pixel, which keeps its value. One 8-bit channel with 10, 12,
    // 11 becomes 10, 2, 255, where 11 - 12 wraps to 255.
    for (std::size_t i = width * std::size_t(channels); i-- > std::size_t(channels);)
        row[i] = static_cast<T>(row[i] - row[i - std::size_t(channels)]);
}

// Bytes that are not cleared when they grow (every byte is written before
// it is read).
struct Scratch {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0, size = 0;
    std::uint8_t* take(std::size_t n) {
        if (n > capacity) {
            // Plain new[] leaves the bytes unset, whereas a vector would clear them. Growing drops
            // the old contents and invalidates pointers from earlier calls to take.
            bytes.reset(new std::uint8_t[n]);
            capacity = n;
        }
        size = n;
        return bytes.get();
    }
};

struct CompressorDeleter {
    // The compressor comes from libdeflate's own allocator and has to go back through its matching
    // call, not through delete.
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::uint32_t tiffRowsPerStrip(std::size_t rowBytes, std::uint32_t height) {
    // Rows of 12000 bytes give 1048576 / 12000 = 87 rows. A row longer than 1 MiB would give 0 and
    // is raised to 1, and the inner max keeps a rowBytes of 0 from dividing by zero.
    const std::size_t rows = std::max<std::size_t>(1, (std::size_t(1) << 20) / std::max<std::size_t>(1, rowBytes));
    // A height of 0 still yields 1, so callers can divide by the result.
    return std::uint32_t(std::min<std::size_t>(rows, std::max<std::uint32_t>(1, height)));
}

bool finishTiffStrips(int fd, const TiffStripPicture& p, std::string* error) {
    auto failed = [&](const char* what) {
        // Reads errno, so it has to run straight after the failing call or after errno was set by
        // hand, as the pipeline's error paths do.
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    // Clearing the text lets the caller tell the two kinds of false apart: still empty means the
    // file was left untouched, filled means that a step failed once rewriting had begun.
    if (error) error->clear();
    if (!p.pixels || p.width == 0 || p.height == 0 || p.channels < 1 || p.channels > 4 ||
        (p.bits != 8 && p.bits != 16) || p.rowsPerStrip == 0)
        return false;
    const std::size_t rowBytes = std::size_t(p.width) * std::size_t(p.channels) * std::size_t(p.bits / 8);
    if (p.stride < rowBytes) return false;
    const std::uint32_t rps = std::min(p.rowsPerStrip, p.height);
    Stub stub;
    if (!readAll(fd, stub.file) || !parseStub(stub)) return false;
    // The stub must hold exactly the rows of the first strip. With 87 rows of 12000 bytes that is
    // 1044000 bytes; another size means the encoder split the picture differently.
    if (stub.stripEnd - stub.stripStart != std::min<std::uint64_t>(rps, p.height) * rowBytes) return false;

    // Rounds up: 200 rows at 87 per strip give 286 / 87 = 3 strips of 87, 87 and 26 rows.
    const std::uint32_t strips = (p.height + rps - 1) / rps;
    std::vector<std::uint64_t> stripAt(strips), stripSize(strips);
    // The next free file offset. It starts where the stub's strip started, so the bytes before the
    // strip keep their place.
    std::uint64_t end = stub.stripStart;
    if (!p.deflate) {
        // Plain strips: the rows as they are, in one write when packed.
        for (std::uint32_t s = 0; s < strips; ++s) {
            stripAt[s] = end;
            stripSize[s] = std::uint64_t(std::min(rps, p.height - s * rps)) * rowBytes;
            end += stripSize[s];
        }
        // Without padding between rows the pixel buffer already has the layout of the strips in
        // the file, since plain strips lie back to back. With padding, row y goes to y * rowBytes
        // past the first strip, whichever strip it belongs to.
        if (p.stride == rowBytes) {
            if (!writeAll(fd, p.pixels, std::size_t(end - stub.stripStart), stub.stripStart))
                return failed("cannot write the pixels");
        } else {
            for (std::uint32_t y = 0; y < p.height; ++y)
                if (!writeAll(fd, p.pixels + std::size_t(y) * p.stride, rowBytes,
                              stub.stripStart + std::uint64_t(y) * rowBytes))
                    return failed("cannot write the pixels");
        }
    } else {
        // Deflate: a pipeline of strips. They are taken in order, compressed
        // on all cores as they come, and written in strip order behind one
        // another; at most `tokens` strips are in flight, each in a buffer of
        // its own from a small ring.
        const std::size_t rawBytes = std::size_t(rps) * rowBytes;
        // A libdeflate compressor may serve one thread at a time, so each worker makes its own on
        // its first strip and keeps it for later ones.
        tbb::enumerable_thread_specific<std::unique_ptr<libdeflate_compressor, CompressorDeleter>> compressors;
        tbb::enumerable_thread_specific<Scratch> raws;
        // Four strips per thread, but no more than there are: 8 threads and 100 strips give 32.
        // This bounds the memory held in compressed strips.
        const std::size_t tokens =
            std::min<std::size_t>(strips, 4 * std::size_t(std::max(1, tbb::this_task_arena::max_concurrency())));
        std::vector<Scratch> ring(tokens);
        const int level = std::clamp(p.level, 1, 9);
        struct Slot {
            std::uint32_t strip;
            bool ok;
        };
        std::uint32_t next = 0;
        bool writeFailed = false, compressFailed = false;
        int writeErrno = 0;  // errno belongs to the thread that ran the write
        std::uint64_t flushedTo = end;
        tbb::parallel_pipeline(
            tokens,
            tbb::make_filter<void, Slot>(tbb::filter_mode::serial_in_order,
                                         [&](tbb::flow_control& fc) -> Slot {
                                             if (next >= strips || writeFailed || compressFailed) {
                                                 fc.stop();
                                                 // After fc.stop() TBB discards the returned item, so
                                                 // this value never reaches the compressing filter.
                                                 return {0, false};
                                             }
                                             return {next++, true};
                                         }) &
                tbb::make_filter<Slot, Slot>(tbb::filter_mode::parallel, [&](Slot slot) -> Slot {
                    const std::uint32_t s = slot.strip;
                    auto& compressor = compressors.local();
                    if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
                    // Differencing works in place, so it needs a copy: the caller's pixels are
                    // const. The copy also drops the padding between rows.
                    std::uint8_t* raw = raws.local().take(rawBytes);
                    const std::uint32_t rows = std::min(rps, p.height - s * rps);
                    for (std::uint32_t y = 0; y < rows; ++y) {
                        std::uint8_t* row = raw + std::size_t(y) * rowBytes;
                        std::memcpy(row, p.pixels + (std::size_t(s) * rps + y) * p.stride, rowBytes);
                        if (p.bits == 8)
                            differenceRow(row, p.width, p.channels);
                        else
                            differenceRow(reinterpret_cast<std::uint16_t*>(row), p.width, p.channels);
                    }
                    // Strip s uses ring slot s % tokens: the strip that used it
                    // before was written before strip s could be taken.
                    Scratch& out = ring[s % tokens];
                    const std::size_t n = std::size_t(rows) * rowBytes;
                    std::size_t made = 0;
                    // If the compressor could not be allocated, `made` stays 0 and the strip is
                    // reported as failed by way of slot.ok.
                    if (compressor) {
                        // libdeflate returns 0 when the output does not fit. A buffer of the
                        // bound's size rules that out, at the price of ring buffers larger than
                        // the data they end up holding.
                        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), n);
                        made = libdeflate_zlib_compress(compressor.get(), raw, n, out.take(bound), bound);
                    }
                    // take() set the size to the bound; the writing filter needs the real length.
                    out.size = made;
                    slot.ok = made != 0;
                    return slot;
                }) &
                tbb::make_filter<Slot, void>(tbb::filter_mode::serial_in_order, [&](Slot slot) {
                    // Strips already in flight when a failure occurs still arrive here. They are
                    // dropped, so the first failure is the one reported.
                    if (writeFailed || compressFailed) return;
                    if (!slot.ok) {
                        compressFailed = true;
                        return;
                    }
                    const Scratch& out = ring[slot.strip % tokens];
                    stripAt[slot.strip] = end;
                    stripSize[slot.strip] = out.size;
                    if (!writeAll(fd, out.bytes.get(), out.size, end)) {
                        // pwrite can return 0 without setting errno; EIO then stands in so that
                        // the message has a cause.
                        writeErrno = errno ? errno : EIO;
                        writeFailed = true;
                        return;
                    }
                    end += out.size;
                    // Start the disk writes every few megabytes: the flush at
                    // the end then has little left to wait for.
                    if (end - flushedTo >= (std::uint64_t(16) << 20) || slot.strip + 1 == strips) {
                        ::sync_file_range(fd, off_t(flushedTo), off_t(end - flushedTo), SYNC_FILE_RANGE_WRITE);
                        flushedTo = end;
                    }
                }));
        if (compressFailed) {
            errno = ENOMEM;
            return failed("cannot compress the pixels");
        }
        if (writeFailed) {
            errno = writeErrno;
            return failed("cannot write the pixels");
        }
    }
    // Offsets in classic TIFF have 32 bits. This limit leaves just under 64 KiB for the tail, the
    // directory and the arrays; their exact end is checked again once it is known.
    if (end > 0xFFFF0000u) {
        errno = EFBIG;
        return failed("the picture is too large for a TIFF file");
    }

    // The encoder's directories and values: those before its strip stay,
    // those behind it move behind the new strips by `shift` (even: values
    // keep their word alignment).
    std::vector<std::uint8_t>& f = stub.file;
    // Adds one byte when `end` and the old strip end differ in parity: 1000 and 601 give 602, so
    // an even offset stays even.
    const std::uint64_t tailAt = end + ((end ^ stub.stripEnd) & 1);
    const std::uint64_t tailBytes = f.size() - stub.stripEnd;
    // Compressed strips often end before the old one did, and the unsigned difference then wraps.
    // Cutting the sum to 32 bits in `moved` undoes that: 1000 moved to 600 turns offset 1010 into
    // 610.
    const std::uint64_t shift = tailAt - stub.stripEnd;
    auto moved = [&](std::uint32_t offset) {
        return offset >= stub.stripEnd ? std::uint32_t(offset + shift) : offset;
    };
    std::vector<Entry> first;
    std::uint32_t firstNext = 0;
    for (std::uint32_t at : stub.directories) {
        std::uint8_t* d = f.data() + at;
        const std::uint32_t n = get16(d);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t* e = d + 2 + i * 12;
            const std::uint32_t tag = get16(e);
            const std::uint64_t bytes = std::uint64_t(typeSize(get16(e + 2))) * get32(e + 4);
            if (bytes > 4 || tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd) put32(e + 8, moved(get32(e + 8)));
            // Entries are copied after their offset was patched. The old first directory stays in
            // the file as bytes that nothing points to; the other directories are patched where
            // they lie.
            if (at == stub.ifd0) {
                Entry entry;
                std::memcpy(entry.bytes, e, 12);
                first.push_back(entry);
            }
        }
        if (at == stub.ifd0) firstNext = get32(d + 2 + n * 12);
    }
    // The new first directory: the picture's height, strips and compression.
    auto setEntry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Entry e{};
        put16(e.bytes, tag);
        put16(e.bytes + 2, type);
        put32(e.bytes + 4, count);
        // A single SHORT occupies the first two bytes of the value field, and Entry e{} has zeroed
        // the other two.
        if (type == kShort && count == 1)
            put16(e.bytes + 8, value);
        else
            put32(e.bytes + 8, value);
        auto it = std::find_if(first.begin(), first.end(), [&](const Entry& x) { return x.tag() == tag; });
        if (it != first.end())
            *it = e;
        else
            first.push_back(e);
    };
    std::uint64_t directoryAt = tailAt + tailBytes;
    directoryAt += directoryAt & 1;
    setEntry(kImageLength, kLong, 1, p.height);
    setEntry(kCompression, kShort, 1, p.deflate ? 8 : 1);
    setEntry(kRowsPerStrip, kLong, 1, rps);
    // Placeholders: the arrays' position depends on the number of entries, so both must be in the
    // list before arraysAt is computed. The real values are filled in below.
    setEntry(kStripOffsets, kLong, strips, 0);
    setEntry(kStripByteCounts, kLong, strips, 0);
    if (p.deflate)
        setEntry(kPredictor, kShort, 1, 2);
    else
        first.erase(std::remove_if(first.begin(), first.end(), [](const Entry& e) { return e.tag() == kPredictor; }),
                    first.end());
    // TIFF wants entries in ascending tag order, and setEntry appends new ones at the end.
    std::stable_sort(first.begin(), first.end(), [](const Entry& a, const Entry& b) { return a.tag() < b.tag(); });
    // The strip arrays right behind the directory (inline for one strip).
    const std::uint64_t arraysAt = directoryAt + 2 + first.size() * 12 + 4;
    std::vector<std::uint8_t> arrays;
    auto longArray = [&](const std::vector<std::uint64_t>& values) -> std::uint32_t {
        // One LONG fits the entry itself, so the value is returned in place of an offset. For 3
        // strips the offsets lie at arraysAt and the byte counts 12 bytes later.
        if (values.size() == 1) return std::uint32_t(values[0]);
        const std::uint32_t at = std::uint32_t(arraysAt + arrays.size());
        for (std::uint64_t v : values) {
            std::uint8_t b[4];
            put32(b, std::uint32_t(v));
            arrays.insert(arrays.end(), b, b + 4);
        }
        return at;
    };
    for (Entry& e : first) {
        if (e.tag() == kStripOffsets) put32(e.bytes + 8, longArray(stripAt));
        if (e.tag() == kStripByteCounts) put32(e.bytes + 8, longArray(stripSize));
    }
    // Offsets computed above may have been cut to 32 bits. This check comes before any of them is
    // written to the file.
    if (arraysAt + arrays.size() > 0xFFFFFFFFu) {
        errno = EFBIG;
        return failed("the picture is too large for a TIFF file");
    }
    // Rewritten even though these bytes keep their place, because directories among them may now
    // hold shifted offsets. The 8 header bytes wait until their target exists.
    if (stub.stripStart > 8 && !writeAll(fd, f.data() + 8, stub.stripStart - 8, 8))
        return failed("cannot write the directories");
    // The size covers the old tail and, if needed, one zero byte that brings the directory to an
    // even offset.
    std::vector<std::uint8_t> block(std::size_t(directoryAt - tailAt), 0);
    if (tailBytes > 0) std::memcpy(block.data(), f.data() + stub.stripEnd, std::size_t(tailBytes));
    const std::size_t dirStart = block.size();
    block.resize(dirStart + 2 + first.size() * 12 + 4);
    put16(&block[dirStart], std::uint32_t(first.size()));
    for (std::size_t i = 0; i < first.size(); ++i) std::memcpy(&block[dirStart + 2 + i * 12], first[i].bytes, 12);
    put32(&block[dirStart + 2 + first.size() * 12], firstNext);
    block.insert(block.end(), arrays.begin(), arrays.end());
    if (!writeAll(fd, block.data(), block.size(), tailAt)) return failed("cannot write the directories");
    std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    put32(header + 4, std::uint32_t(directoryAt));
    if (!writeAll(fd, header, 8, 0)) return failed("cannot write the header");
    // The result can be shorter than the stub when the strips compress well; without the cut, old
    // bytes would trail behind the arrays.
    if (::ftruncate(fd, off_t(tailAt + block.size())) != 0) return failed("cannot size the file");
    return true;
}

}  // namespace umbrix
