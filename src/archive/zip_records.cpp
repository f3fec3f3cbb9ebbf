/*
 * Decodes the fixed part of each zip record at the start of a byte span into plain structs. Each
 * reader first requires the span to hold the record's fixed size and to start with its signature;
 * otherwise it returns nullopt. Names, extra fields and comments are not read. The length()
 * members give a record's full length, so callers can check that a record fits before reading past
 * its fixed part. one_disk checks that the end records describe a single-disk archive.
 */
#include "archive/zip_records.h"

#include "archive/zip_format.h"

namespace archive::zip_records {
namespace {

using namespace zip_format;

// The first `size` bytes of `bytes` when they start with `signature`.
const std::uint8_t* record_at(std::span<const std::uint8_t> bytes, std::uint32_t signature,
                              std::size_t size) {
    // The size is checked first, and every fixed size is at least 20, so the 4-byte signature read
    // stays in bounds.
    if (bytes.size() < size || read_le32(bytes.data()) != signature) return nullptr;
    return bytes.data();
}

}  // namespace

std::uint64_t central_header::length() const {
    // The sum is done in 64 bits, so even three 65,535-byte parts cannot wrap.
    return central_size + std::uint64_t{name_length} + extra_length + comment_length;
}

std::uint64_t local_header::length() const {
    return local_size + std::uint64_t{name_length} + extra_length;
}

std::optional<end_record> read_end(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* r = record_at(bytes, end_signature, end_size);
    if (!r) return std::nullopt;
    // The fields follow the record's order: this disk, the directory's disk, entries here, entries
    // in all, directory size, offset, comment length.
    return end_record{read_le16(r + 4),  read_le16(r + 6),  read_le16(r + 8), read_le16(r + 10),
                      read_le32(r + 12), read_le32(r + 16), read_le16(r + 20)};
}

std::optional<zip64_locator> read_locator(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* r = record_at(bytes, zip64_locator_signature, locator_size);
    if (!r) return std::nullopt;
    // The fields are the zip64 record's disk, its offset, and the number of disks.
    return zip64_locator{read_le32(r + 4), read_le(r + 8, 8), read_le32(r + 16)};
}

std::optional<zip64_end> read_zip64_end(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* r = record_at(bytes, zip64_end_signature, zip64_end_size);
    if (!r) return std::nullopt;
    // Offsets 12 to 15 hold the two versions, which are skipped. The remaining fields are the
    // record size, both disks, both counts, the directory size and the offset.
    return zip64_end{read_le(r + 4, 8),  read_le32(r + 16),  read_le32(r + 20), read_le(r + 24, 8),
                     read_le(r + 32, 8), read_le(r + 40, 8), read_le(r + 48, 8)};
}

std::optional<central_header> read_central(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* r = record_at(bytes, central_signature, central_size);
    if (!r) return std::nullopt;
    central_header header;
    // Offsets 4 to 7 hold the made-by and needed versions, which are skipped. The internal and
    // external attributes at 36 to 41 are not read either.
    header.flags = read_le16(r + 8);
    header.method = read_le16(r + 10);
    header.time = read_le16(r + 12);
    header.date = read_le16(r + 14);
    header.crc = read_le32(r + 16);
    header.compressed_size = read_le32(r + 20);
    header.uncompressed_size = read_le32(r + 24);
    header.name_length = read_le16(r + 28);
    header.extra_length = read_le16(r + 30);
    header.comment_length = read_le16(r + 32);
    header.disk = read_le16(r + 34);
    header.local_offset = read_le32(r + 42);
    return header;
}

std::optional<local_header> read_local(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* r = record_at(bytes, local_signature, local_size);
    if (!r) return std::nullopt;
    local_header header;
    // The needed version at 4 and the time and date at 10 to 13 are not read.
    header.flags = read_le16(r + 6);
    header.method = read_le16(r + 8);
    header.crc = read_le32(r + 14);
    header.compressed_size = read_le32(r + 18);
    header.uncompressed_size = read_le32(r + 22);
    header.name_length = read_le16(r + 26);
    header.extra_length = read_le16(r + 28);
    return header;
}

bool one_disk(const end_record& end, const zip64_locator* locator, const zip64_end* zip64) {
    const bool zip64_tells = locator && zip64;
    const auto first_disk = [&](std::uint16_t disk) {
        // A marked disk number counts as the first disk only when both zip64 records are there to
        // give the real value.
        return disk == 0 || (disk == marked16 && zip64_tells);
    };
    if (!first_disk(end.disk) || !first_disk(end.directory_disk)) return false;
    // A locator may state 0 or 1 disks in all; more than one is rejected.
    if (locator && (locator->record_disk != 0 || locator->disks > 1)) return false;
    return !zip64 || (zip64->disk == 0 && zip64->directory_disk == 0);
}

}  // namespace archive::zip_records
