/*
 * Keeps scripting descriptors as encoded bytes in handles and lets a plug-in read and write them
 * through tokens. The procedures are static and carry no object, so they reach the store through
 * gStore, which makeCurrent must set before the plug-in runs. Opening for reading decodes a handle
 * into a token with its own copy of the entries; a write token gathers entries, and closing it
 * encodes them into a new handle. Action files use the same encoding, so a recorded step and a
 * live descriptor share one parser.
 */
#include "hosts/filter-host/DescriptorStore.h"

#include <fstream>
#include <iterator>

#include "platform/files/AtomicFile.h"

namespace umbrix::filterhost {

namespace {

// Not owned. It is null until makeCurrent, and the procedures that need a store check it first.
DescriptorStore* gStore = nullptr;

constexpr QBErr kNoSuchValue = -1715;
constexpr QBErr kWrongType = -1700;

// Lowest byte first: 1 becomes 01 00 00 00.
void put32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
// Highest byte first, so a four-character code reads in order in the file: 0x616C6973 becomes 61
// 6C 69 73.
void put32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

// Holds decoded copies, so reading does not depend on the handle after openRead.
struct DescriptorStore::ReadToken {
    std::vector<DescriptorEntry> entries;
    std::size_t next = 0;  // the entry getKey gives next; the current one is next - 1
};

struct DescriptorStore::WriteToken {
    std::vector<DescriptorEntry> entries;
};

DescriptorStore::DescriptorStore(HandleTable& handles) : handles_(handles) {
    read_.openReadDescriptor = &DescriptorStore::openRead;
    read_.getKey = &DescriptorStore::getKey;
    read_.getAlias = &DescriptorStore::getAlias;
    read_.closeReadDescriptor = &DescriptorStore::closeRead;
    write_.openWriteDescriptor = &DescriptorStore::openWrite;
    write_.putAlias = &DescriptorStore::putAlias;
    write_.closeWriteDescriptor = &DescriptorStore::closeWrite;
}

DescriptorStore::~DescriptorStore() {
    // Another store may have become current since, and its registration must survive this one's
    // end.
    if (gStore == this) gStore = nullptr;
}

void DescriptorStore::makeCurrent() { gStore = this; }

QBHandle DescriptorStore::makeDescriptor(const std::vector<DescriptorEntry>& entries) {
    return handles_.create(encode(entries));
}

std::optional<std::vector<DescriptorEntry>> DescriptorStore::entries(QBHandle descriptor) const {
    // The handle table is asked before the bytes are fetched, so a null or unknown handle gives no
    // entries.
    if (!descriptor || !handles_.contains(descriptor)) return std::nullopt;
    return decode(handles_.bytes(descriptor));
}

std::vector<std::uint8_t> DescriptorStore::encode(const std::vector<DescriptorEntry>& entries) {
    std::vector<std::uint8_t> out{'Q', 'B', 'A', 'C'};
    put32le(out, 1);
    put32le(out, std::uint32_t(entries.size()));
    for (const DescriptorEntry& e : entries) {
        put32be(out, e.key);
        put32be(out, e.type);
        put32le(out, std::uint32_t(e.bytes.size()));
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    return out;
}

// Strict parser: a wrong tag, another version, a truncated entry or leftover bytes refuse the
// whole input. The shortest valid input is 12 bytes, a list with no entries.
std::optional<std::vector<DescriptorEntry>> DescriptorStore::decode(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    auto get32 = [&](bool bigEndian, std::uint32_t* v) {
        // The cursor stays within the size, so this subtraction cannot wrap, whereas adding to the
        // cursor could.
        if (bytes.size() - at < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i)
            *v |= std::uint32_t(bytes[at + std::size_t(i)]) << (bigEndian ? 8 * (3 - i) : 8 * i);
        at += 4;
        return true;
    };
    std::uint32_t version = 0, count = 0;
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "QBAC") return std::nullopt;
    at = 4;
    if (!get32(false, &version) || version != 1 || !get32(false, &count)) return std::nullopt;
    std::vector<DescriptorEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        DescriptorEntry e;
        std::uint32_t length = 0;
        if (!get32(true, &e.key) || !get32(true, &e.type) || !get32(false, &length)) return std::nullopt;
        // The length comes from the input and is checked before the copy: a length of 10 with 6
        // bytes left is refused.
        if (bytes.size() - at < length) return std::nullopt;
        e.bytes.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length));
        at += length;
        entries.push_back(std::move(e));
    }
    // The count must account for the last byte too.
    if (at != bytes.size()) return std::nullopt;
    return entries;
}

std::optional<std::vector<DescriptorEntry>> DescriptorStore::readFile(const std::filesystem::path& path,
                                                                      std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    auto entries = decode(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    if (!entries && error) *error = path.string() + " is not an action file";
    return entries;
}

bool DescriptorStore::writeFile(const std::filesystem::path& path, const std::vector<DescriptorEntry>& entries,
                                std::string* error) {
    const std::vector<std::uint8_t> bytes = encode(entries);
    return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               error);
}

// The key list is ignored: the token gives every entry in stored order. The caller ends it with
// closeRead, which frees it.
QBReadDescriptorToken DescriptorStore::openRead(QBHandle descriptor, const QBFourCC*) {
    if (!gStore) return nullptr;
    auto entries = gStore->entries(descriptor);
    if (!entries) return nullptr;
    ++gStore->readsOpened_;
    return new ReadToken{std::move(*entries), 0};
}

// Steps to the next entry and returns 0 at the end of the list. Each output pointer may be null.
QBBoolean DescriptorStore::getKey(QBReadDescriptorToken token, QBFourCC* key, QBFourCC* type, int32_t* flags) {
    auto* t = static_cast<ReadToken*>(token);
    if (!t || t->next >= t->entries.size()) return 0;
    const DescriptorEntry& e = t->entries[t->next++];
    if (key) *key = e.key;
    if (type) *type = e.type;
    if (flags) *flags = 0;
    return 1;
}

QBErr DescriptorStore::getAlias(QBReadDescriptorToken token, QBHandle* alias) {
    auto* t = static_cast<ReadToken*>(token);
    // With next still 0, getKey has not yet chosen an entry.
    if (!t || !alias || !gStore || t->next == 0) return kNoSuchValue;
    // After the first getKey next is 1, so entry 0 is read; repeated calls give the same entry.
    const DescriptorEntry& e = t->entries[t->next - 1];
    if (e.type != kAliasType) return kWrongType;
    *alias = gStore->handles_.create(e.bytes);
    return *alias ? QBErr(noErr) : QBErr(memFullErr);
}

QBErr DescriptorStore::closeRead(QBReadDescriptorToken token) {
    delete static_cast<ReadToken*>(token);
    if (gStore) ++gStore->readsClosed_;
    return noErr;
}

QBWriteDescriptorToken DescriptorStore::openWrite() {
    if (!gStore || gStore->openWriteFails_) return nullptr;
    ++gStore->writesOpened_;
    return new WriteToken;
}

QBErr DescriptorStore::putAlias(QBWriteDescriptorToken token, QBFourCC key, QBHandle alias) {
    auto* t = static_cast<WriteToken*>(token);
    if (!t || !gStore || !gStore->handles_.contains(alias)) return kNoSuchValue;
    // The bytes are copied into the entry, so the alias handle can be disposed of before
    // closeWrite.
    t->entries.push_back(DescriptorEntry{key, kAliasType, gStore->handles_.bytes(alias)});
    return noErr;
}

// Frees the token even when making the handle fails. A null descriptor pointer drops the gathered
// entries and still returns noErr.
QBErr DescriptorStore::closeWrite(QBWriteDescriptorToken token, QBHandle* descriptor) {
    auto* t = static_cast<WriteToken*>(token);
    if (!t) return kNoSuchValue;
    QBErr err = noErr;
    if (descriptor) {
        *descriptor = gStore ? gStore->makeDescriptor(t->entries) : nullptr;
        if (!*descriptor) err = memFullErr;
    }
    delete t;
    return err;
}

}  // namespace umbrix::filterhost
