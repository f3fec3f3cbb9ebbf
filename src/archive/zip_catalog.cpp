/*
 * Builds a catalog of an archive's entries from raw bytes fetched through a reader callback.
 * find_directory locates the last end record in the archive's tail. It switches to the zip64
 * values when a locator and a zip64 record are found, and requires the directory to end exactly
 * where those records begin. read_directory walks the central headers, resolving their zip64
 * fields. read_catalog reads the tail, then the directory, then each entry's local header to find
 * where its data starts. Any inconsistency gives nullopt, never a partial catalog.
 */
#include "archive/zip_catalog.h"

#include <algorithm>
#include <exception>

#include "archive/zip64_extra.h"
#include "archive/zip_format.h"
#include "archive/zip_records.h"

namespace archive {
namespace {

using namespace zip_format;

// The zip64 records, when a locator stands right before the end record at `end` (a position in
// `tail`, which starts at archive offset `tail_at`) and points to a zip64 end record there.
struct zip64_records {
    zip_records::zip64_locator locator;
    zip_records::zip64_end record;
};
std::optional<zip64_records> zip64_of(std::span<const std::uint8_t> tail, std::uint64_t tail_at,
                                      std::size_t end) {
    // The locator must sit right before the end record. The zip64 record it points to must lie in
    // the tail and end no later than the locator starts. For example, with tail_at 1,000 and the
    // end record at tail position 220, the locator is at 200. A record offset of 1,100 gives
    // position 100, and 100 + 56 ≤ 200.
    if (end < locator_size) return std::nullopt;
    const auto locator = zip_records::read_locator(tail.subspan(end - locator_size));
    if (!locator || locator->record_offset < tail_at ||
        locator->record_offset - tail_at + zip64_end_size > end - locator_size)
        return std::nullopt;
    const auto record =
        zip_records::read_zip64_end(tail.subspan(locator->record_offset - tail_at));
    if (!record) return std::nullopt;
    return zip64_records{*locator, *record};
}

}  // namespace

bool catalog_entry::same_data(const catalog_entry& other) const {
    // local_offset is left out, so the same entry stored at another place in another archive
    // compares equal.
    return name == other.name && crc == other.crc && method == other.method &&
           flags == other.flags && time == other.time && date == other.date &&
           compressed_size == other.compressed_size && uncompressed_size == other.uncompressed_size;
}

std::optional<directory_place> find_directory(std::span<const std::uint8_t> tail,
                                              std::uint64_t size) {
    // The tail must lie within the archive and hold at least one end record.
    if (tail.size() > size || tail.size() < end_size) return std::nullopt;
    const std::uint64_t tail_at = size - tail.size();
    // The last end record signature, as minizip takes it.
    std::size_t end = tail.size() - end_size + 1;
    do {
        // The test comes before the decrement, so position 0 is checked and the search stops after
        // it.
        if (end-- == 0) return std::nullopt;
    } while (read_le32(&tail[end]) != end_signature);
    // This cannot be empty: the signature matched at a position at least end_size bytes before the
    // tail's end.
    const auto record = zip_records::read_end(tail.subspan(end));
    // The comment must fit inside the tail, and the count on this disk must equal the total.
    if (end + end_size + record->comment_length > tail.size() ||
        record->disk_entries != record->entries)
        return std::nullopt;
    directory_place place{record->directory_offset, record->directory_size, record->entries};
    // This is where the directory must end: at the classic end record, or at the zip64 end record
    // when there is one.
    std::uint64_t ends_at = tail_at + end;
    const auto zip64 = zip64_of(tail, tail_at, end);
    // The zip64 records are passed only when both the locator and the record were found.
    if (!zip_records::one_disk(*record, zip64 ? &zip64->locator : nullptr,
                               zip64 ? &zip64->record : nullptr))
        return std::nullopt;
    if (zip64) {
        if (zip64->record.disk_entries != zip64->record.entries) return std::nullopt;
        place = {zip64->record.directory_offset, zip64->record.directory_size,
                 zip64->record.entries};
        ends_at = zip64->locator.record_offset;
    }
    // The directory must fill exactly the space up to ends_at. For example, offset 5,000 and size
    // 1,000 need ends_at 6,000.
    if (place.offset > ends_at || place.size != ends_at - place.offset) return std::nullopt;
    return place;
}

std::optional<std::vector<catalog_entry>> read_directory(std::span<const std::uint8_t> bytes,
                                                         const directory_place& place) {
    if (bytes.size() != place.size) return std::nullopt;
    std::vector<catalog_entry> entries;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto header = zip_records::read_central(bytes.subspan(at));
        // A header's whole length is checked against the remaining bytes before its name and extra
        // field are read. A header beyond the stated count fails.
        if (!header || header->length() > bytes.size() - at || entries.size() == place.entries)
            return std::nullopt;
        const std::uint8_t* name = &bytes[at + central_size];
        catalog_entry entry;
        entry.name.assign(reinterpret_cast<const char*>(name), header->name_length);
        entry.flags = header->flags;
        entry.method = header->method;
        entry.time = header->time;
        entry.date = header->date;
        entry.crc = header->crc;
        zip64_fields fields;
        fields.compressed_size = header->compressed_size;
        fields.uncompressed_size = header->uncompressed_size;
        fields.disk = header->disk;
        fields.offset = header->local_offset;
        // The resolved disk must be 0, and each local header must start before the directory.
        if (!resolve_zip64({name + header->name_length, header->extra_length}, fields,
                           has_offset_and_disk::yes) ||
            fields.disk != 0 || fields.offset >= place.offset)
            return std::nullopt;
        entry.compressed_size = fields.compressed_size;
        entry.uncompressed_size = fields.uncompressed_size;
        entry.local_offset = fields.offset;
        entries.push_back(std::move(entry));
        at += static_cast<std::size_t>(header->length());
    }
    // A directory with fewer headers than it states also fails.
    if (entries.size() != place.entries) return std::nullopt;
    return entries;
}

std::optional<std::uint64_t> local_header_length(std::span<const std::uint8_t> header) {
    const auto local = zip_records::read_local(header);
    if (!local) return std::nullopt;
    return local->length();
}

std::optional<archive_catalog> read_catalog(const archive_reader& read, std::uint64_t size) {
    try {
        // This reads at most end_records_span bytes, or the whole archive when it is smaller.
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, end_records_span)));
        if (!read(size - bytes.size(), bytes.size(), bytes.data())) return std::nullopt;
        archive_catalog catalog;
        const auto place = find_directory(bytes, size);
        if (!place) return std::nullopt;
        catalog.directory = *place;
        // The tail buffer is reused for the directory. Resizing to a huge stated size can throw,
        // which the handler below catches.
        bytes.resize(static_cast<std::size_t>(place->size));
        if (!read(place->offset, bytes.size(), bytes.data())) return std::nullopt;
        auto entries = read_directory(bytes, *place);
        if (!entries) return std::nullopt;
        catalog.entries = std::move(*entries);
        // Only the fixed part is read. Its own name and extra lengths give the header's length,
        // which can differ from the central header's.
        std::uint8_t header[local_size];
        for (const catalog_entry& entry : catalog.entries) {
            if (!read(entry.local_offset, local_size, header)) return std::nullopt;
            const auto length = local_header_length(header);
            // Both the stored data and the local header must fit before the directory. The checks
            // subtract step by step so that no sum can wrap. For example, with the directory at
            // 1,000, an entry at 100 and 800 compressed bytes, the header may take at most 100
            // bytes.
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
