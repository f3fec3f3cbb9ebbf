#pragma once
// Which bytes of a new archive on the server must be fetched and which can be copied from the
// previous archive kept here. An entry of the new archive whose stored data is the same as an
// entry's of the previous one (same name, CRC-32, method, flags, time and sizes) is copied;
// everything else is fetched, the local headers of copied entries too, since their bytes may
// differ although the entry did not (an access time in their extra field). The assembled
// archive is then meant to be the new archive byte for byte; its signature and structure
// check tell whether it is.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "archive/zip_catalog.h"
#include "update/fetch/byte_coverage.h"

namespace update {

// Bytes of the new archive at `offset` copied from `from` in the previous archive: stored
// data of the new archive's entry number `entry`, which starts at `data_offset`.
struct copy_piece {
    std::uint64_t offset = 0;
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    std::size_t entry = 0;
    std::uint64_t data_offset = 0;
};

class delta_plan {
  public:
    // The new archive of `size` bytes with these directory entries, against the previous
    // archive's catalog.
    delta_plan(std::uint64_t size, std::vector<archive::catalog_entry> entries,
               std::uint64_t directory_offset, const archive::archive_catalog& previous);

    // How many of the new archive's entries have the same data as one of the previous archive.
    std::size_t unchanged() const;
    // The new archive's entry number `index`.
    const archive::catalog_entry& entry(std::size_t index) const { return entries_[index]; }

    // The first round: every byte not yet `known` but the stored data of unchanged entries
    // beyond the first bytes of each entry, which hold its local header.
    std::vector<byte_range> first_fetch(const byte_coverage& known) const;

    // After the first round: the copies of unchanged entries' stored data whose local headers,
    // read through `read` (the fetched bytes of the new archive), place their data as expected.
    // What they leave, with what is not yet `known`, is the second round's fetch.
    std::vector<copy_piece> copies(const archive::archive_reader& read,
                                   const byte_coverage& known) const;

  private:
    struct unchanged_entry {
        std::size_t index = 0;
        std::uint64_t offset = 0;      // its local header in the new archive
        std::uint64_t region_end = 0;  // where the next entry or the directory starts
        std::uint64_t window = 0;      // bytes fetched from its start in the first round
        std::uint64_t data_size = 0;
        std::uint64_t previous_data = 0;  // where its stored data starts in the previous archive
    };
    std::uint64_t size_;
    std::vector<archive::catalog_entry> entries_;
    std::vector<unchanged_entry> unchanged_;
};

}  // namespace update
