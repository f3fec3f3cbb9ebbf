#pragma once
// Whether an entry's stored data in an open archive file gives the content its central
// directory entry vouches for: inflated (or taken as stored) and its CRC-32 and length
// compared, as an extraction would, without writing anything.

#include <cstdint>
#include <functional>

#include "archive/zip_catalog.h"

namespace archive {

// True when the `entry`'s data at `data_offset` of the host's open file `file` decompresses to
// its uncompressed size with its CRC-32. Encrypted entries and methods other than stored and
// deflated cannot be told: false.
bool stored_data_matches(int file, std::uint64_t data_offset, const catalog_entry& entry);
// The same, handing the content to `take` piece by piece as it comes out; false as soon as
// `take` refuses a piece.
using content_taker = std::function<bool(const std::uint8_t* data, std::size_t size)>;
bool stored_data_matches(int file, std::uint64_t data_offset, const catalog_entry& entry,
                         const content_taker& take);

}  // namespace archive
