#pragma once
// The entries of a zip archive as its central directory lists them, read from bytes wherever
// they come from: the end of an archive still on a server, or an archive file kept here. Only
// what a reader needs to tell one entry's stored bytes from another's; an archive that does
// not read plainly (several disks, a directory that does not fill its place) has no catalog.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace archive {

// Where the central directory stands, as the end records place it.
struct directory_place {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// One entry of the central directory: its name's bytes and the fields that say what its
// stored data is.
struct catalog_entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_offset = 0;

    // The same stored data: every field above but the offset.
    bool same_data(const catalog_entry& other) const;
};

// How many of an archive's last bytes hold its end records whatever its comment: the longest
// comment, the end record, the zip64 locator and end record.
inline constexpr std::uint64_t end_records_span = 0xFFFF + 22 + 20 + 56;

// The central directory's place from `tail`, the last bytes of an archive of `size` bytes; the
// end records must lie in the tail (end_records_span bytes, or the whole archive). nullopt
// when they are not there or do not read plainly.
std::optional<directory_place> find_directory(std::span<const std::uint8_t> tail,
                                              std::uint64_t size);

// The entries of a central directory of `place` from its bytes; nullopt unless the directory
// holds exactly its stated entries, each one placed before the directory.
std::optional<std::vector<catalog_entry>> read_directory(std::span<const std::uint8_t> bytes,
                                                         const directory_place& place);

// The length of the local header whose first bytes are `header` (its fixed part, then the name
// and the extra field): nullopt without a local header's signature or with fewer than 30 bytes.
std::optional<std::uint64_t> local_header_length(std::span<const std::uint8_t> header);

// Reads `length` bytes at `offset` of an archive into `out`; false when it cannot.
using archive_reader =
    std::function<bool(std::uint64_t offset, std::size_t length, std::uint8_t* out)>;

// A whole archive of `size` bytes read through `read`: its entries and where each one's stored
// data starts (in the entries' order). nullopt when anything does not read plainly.
struct archive_catalog {
    directory_place directory;
    std::vector<catalog_entry> entries;
    std::vector<std::uint64_t> data_offsets;
};
std::optional<archive_catalog> read_catalog(const archive_reader& read, std::uint64_t size);

}  // namespace archive
