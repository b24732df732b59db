#pragma once
// The test host's scripting descriptors: a descriptor is a list of (key,
// type, bytes) entries, kept in a handle as an action file's bytes. The store
// offers the plug-in the read and write procedures, and reads and writes
// action files so a recorded step can be replayed by a later run.
//
// Action file: "QBAC", version 1 (u32), the entry count (u32), then per
// entry key and type (four characters each, big-endian), the length (u32)
// and the bytes. Integers other than the four-character codes are
// little-endian.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/filter-host/HandleTable.h"
#include "platform/filterhost/qb_filter_host.h"

namespace umbrix::filterhost {

inline constexpr QBFourCC kAliasType = QB_FOURCC('a', 'l', 'i', 's');

struct DescriptorEntry {
    QBFourCC key = 0;
    QBFourCC type = kAliasType;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const DescriptorEntry&, const DescriptorEntry&) = default;
};

class DescriptorStore {
public:
    explicit DescriptorStore(HandleTable& handles);
    ~DescriptorStore();
    DescriptorStore(const DescriptorStore&) = delete;
    DescriptorStore& operator=(const DescriptorStore&) = delete;

    QBReadDescriptorProcs* readProcs() { return &read_; }
    QBWriteDescriptorProcs* writeProcs() { return &write_; }
    // Makes this store the one the procedures reach (around each call).
    void makeCurrent();
    // Fault: openWriteDescriptor answers null.
    void setOpenWriteFails(bool fails) { openWriteFails_ = fails; }

    // A new handle holding `entries`.
    QBHandle makeDescriptor(const std::vector<DescriptorEntry>& entries);
    // The entries of a descriptor handle; none when it is not one.
    std::optional<std::vector<DescriptorEntry>> entries(QBHandle descriptor) const;

    static std::vector<std::uint8_t> encode(const std::vector<DescriptorEntry>& entries);
    static std::optional<std::vector<DescriptorEntry>> decode(const std::vector<std::uint8_t>& bytes);
    static std::optional<std::vector<DescriptorEntry>> readFile(const std::filesystem::path& path, std::string* error);
    static bool writeFile(const std::filesystem::path& path, const std::vector<DescriptorEntry>& entries,
                          std::string* error);

    // What the plug-in did: read tokens opened and closed, write tokens.
    int readsOpened() const { return readsOpened_; }
    int readsClosed() const { return readsClosed_; }
    int writesOpened() const { return writesOpened_; }

private:
    struct ReadToken;
    struct WriteToken;

    static QBReadDescriptorToken openRead(QBHandle descriptor, const QBFourCC* keys);
    static QBBoolean getKey(QBReadDescriptorToken token, QBFourCC* key, QBFourCC* type, int32_t* flags);
    static QBErr getAlias(QBReadDescriptorToken token, QBHandle* alias);
    static QBErr closeRead(QBReadDescriptorToken token);
    static QBWriteDescriptorToken openWrite();
    static QBErr putAlias(QBWriteDescriptorToken token, QBFourCC key, QBHandle alias);
    static QBErr closeWrite(QBWriteDescriptorToken token, QBHandle* descriptor);

    HandleTable& handles_;
    QBReadDescriptorProcs read_{};
    QBWriteDescriptorProcs write_{};
    bool openWriteFails_ = false;
    int readsOpened_ = 0, readsClosed_ = 0, writesOpened_ = 0;
};

}  // namespace umbrix::filterhost
