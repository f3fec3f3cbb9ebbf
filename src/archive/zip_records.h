#pragma once
// The records of a zip archive decoded from their bytes, with nothing judged: the end record,
// the zip64 end record locator and end record, and the central and local headers. What an
// archive must be to be extracted (the structure check) or copied from (the catalog) are
// policies on these.

#include <cstdint>
#include <optional>
#include <span>

namespace archive::zip_records {

struct end_record {
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t disk_entries = 0;
    std::uint16_t entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    std::uint16_t comment_length = 0;
};

struct zip64_locator {
    std::uint32_t record_disk = 0;
    std::uint64_t record_offset = 0;
    std::uint32_t disks = 0;
};

struct zip64_end {
    std::uint64_t record_size = 0;  // what follows this field
    std::uint32_t disk = 0;
    std::uint32_t directory_disk = 0;
    std::uint64_t disk_entries = 0;
    std::uint64_t entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
};

struct central_header {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t name_length = 0;
    std::uint16_t extra_length = 0;
    std::uint16_t comment_length = 0;
    std::uint16_t disk = 0;
    std::uint32_t local_offset = 0;
    // The whole header: its fixed part, the name, the extra field and the comment.
    std::uint64_t length() const;
};

struct local_header {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t name_length = 0;
    std::uint16_t extra_length = 0;
    // The whole header: its fixed part, the name and the extra field.
    std::uint64_t length() const;
};

// Each record from the first bytes of `bytes`: nullopt without its signature there, or with
// fewer bytes than its fixed part.
std::optional<end_record> read_end(std::span<const std::uint8_t> bytes);
std::optional<zip64_locator> read_locator(std::span<const std::uint8_t> bytes);
std::optional<zip64_end> read_zip64_end(std::span<const std::uint8_t> bytes);
std::optional<central_header> read_central(std::span<const std::uint8_t> bytes);
std::optional<local_header> read_local(std::span<const std::uint8_t> bytes);

// Whether the end records describe an archive on one disk. Writers count the disks from 0 or
// from 1, and some put 0xFFFF in the end record's disk fields whenever zip64 records follow:
// those then tell.
bool one_disk(const end_record& end, const zip64_locator* locator, const zip64_end* zip64);

}  // namespace archive::zip_records
