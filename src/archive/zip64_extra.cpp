/*
 * Finds the zip64 field in an extra-field block and takes from it the 64-bit values that a header
 * marks with all ones. The walk reads each field's 2-byte id and 2-byte size and stops at the
 * first field with id 0x0001. resolve_zip64 decides from the marks which values it wants and reads
 * them in the format's order into a copy. The caller's fields change only when every wanted value
 * is present.
 */
#include "archive/zip64_extra.h"

#include <optional>
#include <type_traits>

#include "archive/zip_format.h"

namespace archive {
namespace {

using zip_format::marked16;
using zip_format::marked32;
using zip_format::read_le;

// The data of the first zip64 field. A block that ends inside a field's header or data ends
// the walk there: some writers pad extra fields with a few zero bytes.
std::optional<std::span<const std::uint8_t>> zip64_data(std::span<const std::uint8_t> extra) {
    std::size_t at = 0;
    // Each field is a 4-byte header followed by its data. For example, the bytes 01 00 10 00 and
    // then 16 bytes make a 16-byte zip64 field at offset 4.
    while (at + 4 <= extra.size()) {
        const auto id = static_cast<std::uint16_t>(read_le(&extra[at], 2));
        const auto size = static_cast<std::size_t>(read_le(&extra[at + 2], 2));
        // A field that runs past the block ends the walk, so no zip64 field after it is found.
        if (at + 4 + size > extra.size()) break;
        if (id == zip_format::zip64_extra_id) return extra.subspan(at + 4, size);
        at += 4 + size;
    }
    return std::nullopt;
}

}  // namespace

bool resolve_zip64(std::span<const std::uint8_t> extra, zip64_fields& fields,
                   has_offset_and_disk which) {
    const bool central = which == has_offset_and_disk::yes;
    const bool wants_uncompressed = fields.uncompressed_size == marked32;
    const bool wants_compressed = fields.compressed_size == marked32;
    // Offset and disk are taken only for central headers. In a local header these members hold
    // nothing from the record.
    const bool wants_offset = central && fields.offset == marked32;
    const bool wants_disk = central && fields.disk == marked16;
    // With nothing marked, the block is not looked at, and a block without a zip64 field is
    // accepted.
    if (!wants_uncompressed && !wants_compressed && !wants_offset && !wants_disk) return true;
    const auto data = zip64_data(extra);
    if (!data) return false;
    // Values go into a copy, so a field that runs out partway leaves `fields` unchanged.
    zip64_fields resolved = fields;
    std::size_t at = 0;
    // The field holds values only for the marked header fields, so each value's position depends
    // on which earlier fields were marked. With only the compressed size marked, its value is at
    // byte 0, not byte 8.
    const auto take = [&](int count, auto& into) {
        if (at + static_cast<std::size_t>(count) > data->size()) return false;
        into = static_cast<std::remove_reference_t<decltype(into)>>(read_le(&(*data)[at], count));
        at += static_cast<std::size_t>(count);
        return true;
    };
    if ((wants_uncompressed && !take(8, resolved.uncompressed_size)) ||
        (wants_compressed && !take(8, resolved.compressed_size)) ||
        (wants_offset && !take(8, resolved.offset)) || (wants_disk && !take(4, resolved.disk)))
        return false;
    fields = resolved;
    return true;
}

bool has_zip64_field(std::span<const std::uint8_t> extra) {
    return zip64_data(extra).has_value();
}

}  // namespace archive
