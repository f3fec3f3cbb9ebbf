/*
 * Encodes local headers, central headers and end records byte by byte in little-endian order.
 * zip64 values are added only where a value does not fit its classic field. fits32 counts the
 * all-ones value itself as not fitting, because readers take it as the mark. The central header
 * chooses each zip64 value separately, while the local header chooses both sizes by the
 * uncompressed size alone. version_needed only computes a version; the headers write whatever
 * entry.version_needed holds.
 */
#include "archive/zip_record_writer.h"

#include "archive/zip_format.h"

namespace archive::zip_record_writer {
namespace {

using namespace zip_format;
constexpr std::uint16_t zip64_version = 45;
constexpr std::uint16_t deflate_version = 20;
constexpr std::uint16_t stored_version = 10;
constexpr std::uint16_t method_deflated = 8;

// The comparison is strict: 0xFFFFFFFF would read back as the mark, so that value goes into zip64
// too.
bool fits32(std::uint64_t value) {
    return value < marked32;
}

std::uint64_t field32(std::uint64_t value) {
    return fits32(value) ? value : marked32;
}

// The size is 8 per value. Two values give a size of 16 and a 20-byte field, the 20 that
// local_header_size adds.
void append_zip64_field(std::vector<std::uint8_t>& out, const std::vector<std::uint64_t>& values) {
    append_le(out, zip64_extra_id, 2);
    append_le(out, 8 * values.size(), 2);
    for (const std::uint64_t value : values) append_le(out, value, 8);
}

// The values of a central header's zip64 field, in the format's order.
std::vector<std::uint64_t> central_zip64_values(const entry_fields& entry) {
    // The values follow the format's order: uncompressed size, compressed size, offset. No disk
    // value is written, since the disk field is always 0.
    std::vector<std::uint64_t> values;
    if (!fits32(entry.uncompressed_size)) values.push_back(entry.uncompressed_size);
    if (!fits32(entry.compressed_size)) values.push_back(entry.compressed_size);
    if (!fits32(entry.local_offset)) values.push_back(entry.local_offset);
    return values;
}

}  // namespace

bool local_needs_zip64(const entry_fields& entry) {
    return !fits32(entry.uncompressed_size);
}

std::uint16_t version_needed(const entry_fields& entry) {
    // zip64 is needed when either header carries a zip64 field.
    if (local_needs_zip64(entry) || !central_zip64_values(entry).empty()) return zip64_version;
    return entry.method == method_deflated ? deflate_version : stored_version;
}

std::size_t local_header_size(const entry_fields& entry) {
    return local_size + entry.name.size() + (local_needs_zip64(entry) ? 20 : 0);
}

void append_local_header(std::vector<std::uint8_t>& out, const entry_fields& entry) {
    const bool zip64 = local_needs_zip64(entry);
    append_le(out, local_signature, 4);
    append_le(out, entry.version_needed, 2);
    append_le(out, entry.flags, 2);
    append_le(out, entry.method, 2);
    append_le(out, entry.time, 2);
    append_le(out, entry.date, 2);
    append_le(out, entry.crc, 4);
    // When zip64 applies, both sizes are marked and carried even if the compressed size would fit.
    // This matches what resolve_zip64 expects from a fully marked local header.
    append_le(out, zip64 ? marked32 : entry.compressed_size, 4);
    append_le(out, zip64 ? marked32 : entry.uncompressed_size, 4);
    append_le(out, entry.name.size(), 2);
    append_le(out, zip64 ? 20 : 0, 2);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    if (zip64) append_zip64_field(out, {entry.uncompressed_size, entry.compressed_size});
}

void append_central_header(std::vector<std::uint8_t>& out, const entry_fields& entry) {
    const std::vector<std::uint64_t> zip64 = central_zip64_values(entry);
    append_le(out, central_signature, 4);
    append_le(out, entry.made_by, 2);
    append_le(out, entry.version_needed, 2);
    append_le(out, entry.flags, 2);
    append_le(out, entry.method, 2);
    append_le(out, entry.time, 2);
    append_le(out, entry.date, 2);
    append_le(out, entry.crc, 4);
    // In the central header each field is marked on its own, and only the marked ones appear in
    // the zip64 field.
    append_le(out, field32(entry.compressed_size), 4);
    append_le(out, field32(entry.uncompressed_size), 4);
    append_le(out, entry.name.size(), 2);
    // The extra length is 4 plus 8 per value, or 0 when there are no values.
    append_le(out, zip64.empty() ? 0 : 4 + 8 * zip64.size(), 2);
    append_le(out, 0, 2);  // comment
    append_le(out, 0, 2);  // disk
    append_le(out, 0, 2);  // internal attributes
    append_le(out, entry.external_attributes, 4);
    append_le(out, field32(entry.local_offset), 4);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    if (!zip64.empty()) append_zip64_field(out, zip64);
}

void append_end_records(std::vector<std::uint8_t>& out, std::uint64_t entries,
                        std::uint64_t directory_size, std::uint64_t directory_offset,
                        const std::string& comment) {
    // 65,535 entries already need zip64, because 0xFFFF is the mark in the classic count.
    const bool zip64 = entries >= marked16 || !fits32(directory_size) || !fits32(directory_offset);
    if (zip64) {
        // The zip64 end record is placed right after the directory, so `out` must be written to
        // the archive at directory_offset + directory_size.
        const std::uint64_t record_at = directory_offset + directory_size;
        append_le(out, zip64_end_signature, 4);
        // The record's size field leaves out the signature and itself: 56 - 12 = 44.
        append_le(out, zip64_end_size - 12, 8);  // size of the record after this field
        append_le(out, zip64_version, 2);        // made by
        append_le(out, zip64_version, 2);        // needed to extract
        append_le(out, 0, 4);                    // this disk
        append_le(out, 0, 4);                    // disk where the directory starts
        append_le(out, entries, 8);              // entries on this disk
        append_le(out, entries, 8);              // entries in all
        append_le(out, directory_size, 8);
        append_le(out, directory_offset, 8);

        append_le(out, zip64_locator_signature, 4);
        append_le(out, 0, 4);          // disk of the zip64 end record
        append_le(out, record_at, 8);  // where the zip64 end record starts
        append_le(out, 1, 4);          // disks in all
    }
    // With zip64 the classic count holds the mark, and readers take the real count from the zip64
    // record.
    const std::uint64_t count = entries < marked16 ? entries : marked16;
    append_le(out, end_signature, 4);
    // Both disk numbers are 0: the archive is a single disk.
    append_le(out, 0, 2);
    append_le(out, 0, 2);
    append_le(out, count, 2);
    append_le(out, count, 2);
    append_le(out, field32(directory_size), 4);
    append_le(out, field32(directory_offset), 4);
    append_le(out, comment.size(), 2);
    out.insert(out.end(), comment.begin(), comment.end());
}

}  // namespace archive::zip_record_writer
