#pragma once
// The records of a zip archive encoded as bytes: local and central headers and the end
// records, with zip64 fields and records exactly where a value does not fit its classic field
// and no other extra field. The counterpart of zip_records, for writers that place every byte
// themselves.

#include <cstdint>
#include <string>
#include <vector>

namespace archive::zip_record_writer {

// What the headers of one entry state.
struct entry_fields {
    std::string name;  // the name's bytes, "/" between folders
    std::uint16_t version_needed = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;  // DOS time and date
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_offset = 0;         // central header only
    std::uint16_t made_by = 0;              // central header only
    std::uint32_t external_attributes = 0;  // central header only
};

// Whether the local header carries both sizes in a zip64 field: decided by the uncompressed
// size alone, so that a header can be sized before the data is compressed (whose size must
// then not reach 4 GiB unless the uncompressed one does).
bool local_needs_zip64(const entry_fields& entry);
// The version a reader needs: 4.5 with zip64 fields, 2.0 for deflate, 1.0 for stored data.
std::uint16_t version_needed(const entry_fields& entry);
// The length of the local header that append_local_header writes.
std::size_t local_header_size(const entry_fields& entry);

void append_local_header(std::vector<std::uint8_t>& out, const entry_fields& entry);
void append_central_header(std::vector<std::uint8_t>& out, const entry_fields& entry);
// The end of an archive with `entries` entries whose directory of `directory_size` bytes starts
// at `directory_offset`: a zip64 end record and locator first when a count, the size or the
// offset does not fit the classic end record, which then holds all ones there.
void append_end_records(std::vector<std::uint8_t>& out, std::uint64_t entries,
                        std::uint64_t directory_size, std::uint64_t directory_offset,
                        const std::string& comment);

}  // namespace archive::zip_record_writer
