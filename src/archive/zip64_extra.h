#pragma once
// The zip64 extended-information extra field (id 0x0001) of a local or central header: the
// 64-bit values of the fields that hold 0xFFFFFFFF (0xFFFF for the disk) in the header itself.

#include <cstdint>
#include <span>

namespace archive {

// A header's sizes, offset and disk as its fixed fields state them; resolved in place.
struct zip64_fields {
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t offset = 0;  // local header offset; central headers only
    std::uint32_t disk = 0;    // central headers only
};

enum class has_offset_and_disk { no, yes };

// Takes the 64-bit values for the marked fields of `fields` from the extra-field block
// `extra`, in the order the format gives them (uncompressed size, compressed size, offset,
// disk). False, with `fields` unchanged, when a field is marked but the block has no zip64
// field long enough for it.
bool resolve_zip64(std::span<const std::uint8_t> extra, zip64_fields& fields,
                   has_offset_and_disk which);

// True when `extra` holds a zip64 field at all (a data descriptor then has 64-bit sizes).
bool has_zip64_field(std::span<const std::uint8_t> extra);

}  // namespace archive
