#include "archive/zip_catalog.h"

#include <algorithm>
#include <exception>

#include "archive/zip64_extra.h"
#include "archive/zip_format.h"

namespace archive {
namespace {

using namespace zip_format;

// The place the zip64 end record gives, when a locator stands right before the end record at
// `end` (a position in `tail`, which starts at archive offset `tail_at`).
std::optional<directory_place> zip64_place(std::span<const std::uint8_t> tail,
                                           std::uint64_t tail_at, std::size_t end) {
    if (end < locator_size || read_le32(&tail[end - locator_size]) != zip64_locator_signature)
        return std::nullopt;
    const std::uint8_t* locator = &tail[end - locator_size];
    const std::uint64_t record_at = read_le(locator + 8, 8);
    if (read_le32(locator + 4) != 0 || read_le32(locator + 16) > 1 || record_at < tail_at ||
        record_at - tail_at + zip64_end_size > end - locator_size)
        return std::nullopt;
    const std::uint8_t* record = &tail[record_at - tail_at];
    if (read_le32(record) != zip64_end_signature || read_le32(record + 16) != 0 ||
        read_le32(record + 20) != 0 || read_le(record + 24, 8) != read_le(record + 32, 8))
        return std::nullopt;
    return directory_place{read_le(record + 48, 8), read_le(record + 40, 8),
                           read_le(record + 32, 8)};
}

}  // namespace

bool catalog_entry::same_data(const catalog_entry& other) const {
    return name == other.name && crc == other.crc && method == other.method &&
           flags == other.flags && time == other.time && date == other.date &&
           compressed_size == other.compressed_size && uncompressed_size == other.uncompressed_size;
}

std::optional<directory_place> find_directory(std::span<const std::uint8_t> tail,
                                              std::uint64_t size) {
    if (tail.size() > size || tail.size() < end_size) return std::nullopt;
    const std::uint64_t tail_at = size - tail.size();
    // The last end record signature, as minizip takes it.
    std::size_t end = tail.size() - end_size + 1;
    do {
        if (end-- == 0) return std::nullopt;
    } while (read_le32(&tail[end]) != end_signature);
    const std::uint8_t* record = &tail[end];
    if (end + end_size + read_le16(record + 20) > tail.size() || read_le16(record + 4) != 0 ||
        read_le16(record + 6) != 0 || read_le16(record + 8) != read_le16(record + 10))
        return std::nullopt;
    directory_place place{read_le32(record + 16), read_le32(record + 12), read_le16(record + 10)};
    std::uint64_t ends_at = tail_at + end;
    if (const auto zip64 = zip64_place(tail, tail_at, end)) {
        place = *zip64;
        ends_at = read_le(&tail[end - locator_size] + 8, 8);
    }
    if (place.offset > ends_at || place.size != ends_at - place.offset) return std::nullopt;
    return place;
}

std::optional<std::vector<catalog_entry>> read_directory(std::span<const std::uint8_t> bytes,
                                                         const directory_place& place) {
    if (bytes.size() != place.size) return std::nullopt;
    std::vector<catalog_entry> entries;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < central_size || read_le32(&bytes[at]) != central_signature)
            return std::nullopt;
        const std::uint8_t* header = &bytes[at];
        const std::size_t name_length = read_le16(header + 28);
        const std::size_t extra_length = read_le16(header + 30);
        const std::size_t whole =
            central_size + name_length + extra_length + read_le16(header + 32);
        if (whole > bytes.size() - at || entries.size() == place.entries) return std::nullopt;
        catalog_entry entry;
        entry.name.assign(reinterpret_cast<const char*>(header + central_size), name_length);
        entry.flags = read_le16(header + 8);
        entry.method = read_le16(header + 10);
        entry.time = read_le16(header + 12);
        entry.date = read_le16(header + 14);
        entry.crc = read_le32(header + 16);
        zip64_fields fields;
        fields.compressed_size = read_le32(header + 20);
        fields.uncompressed_size = read_le32(header + 24);
        fields.disk = read_le16(header + 34);
        fields.offset = read_le32(header + 42);
        if (!resolve_zip64({header + central_size + name_length, extra_length}, fields,
                           has_offset_and_disk::yes) ||
            fields.disk != 0 || fields.offset >= place.offset)
            return std::nullopt;
        entry.compressed_size = fields.compressed_size;
        entry.uncompressed_size = fields.uncompressed_size;
        entry.local_offset = fields.offset;
        entries.push_back(std::move(entry));
        at += whole;
    }
    if (entries.size() != place.entries) return std::nullopt;
    return entries;
}

std::optional<std::uint64_t> local_header_length(std::span<const std::uint8_t> header) {
    if (header.size() < local_size || read_le32(header.data()) != local_signature)
        return std::nullopt;
    return local_size + std::uint64_t{read_le16(&header[26])} + read_le16(&header[28]);
}

std::optional<archive_catalog> read_catalog(const archive_reader& read, std::uint64_t size) {
    try {
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, end_records_span)));
        if (!read(size - bytes.size(), bytes.size(), bytes.data())) return std::nullopt;
        archive_catalog catalog;
        const auto place = find_directory(bytes, size);
        if (!place) return std::nullopt;
        catalog.directory = *place;
        bytes.resize(static_cast<std::size_t>(place->size));
        if (!read(place->offset, bytes.size(), bytes.data())) return std::nullopt;
        auto entries = read_directory(bytes, *place);
        if (!entries) return std::nullopt;
        catalog.entries = std::move(*entries);
        std::uint8_t header[local_size];
        for (const catalog_entry& entry : catalog.entries) {
            if (!read(entry.local_offset, local_size, header)) return std::nullopt;
            const auto length = local_header_length(header);
            if (!length || entry.compressed_size > place->offset - entry.local_offset ||
                *length > place->offset - entry.local_offset - entry.compressed_size)
                return std::nullopt;
            catalog.data_offsets.push_back(entry.local_offset + *length);
        }
        return catalog;
    } catch (const std::exception&) {
        return std::nullopt;  // a directory too large to hold
    }
}

}  // namespace archive
