#pragma once
// What the update makes sure of before it changes anything.

#include <cstdint>
#include <span>

#include "host/text.h"

namespace update {

// Whether new files can be made in `folder`: a private probe file is created there and removed.
bool folder_is_writable(host::ustring_view folder);

// Bytes the extraction of entries of these uncompressed sizes takes at once in its folder:
// every entry is written beside the file it replaces before any of them is put in place, each
// in whole blocks.
std::uint64_t room_for_entries(std::span<const std::uint64_t> sizes);

// Whether the file system of `folder` has `bytes` free for this user; true when the system
// cannot tell, so that an unknown answer never stops an update.
bool has_room(host::ustring_view folder, std::uint64_t bytes);

// What a download must leave free on the file system of the temporary folder for the system
// and the other programs: the larger of 64 MiB and 1 % of that file system.
std::uint64_t download_margin(host::ustring_view folder);

}  // namespace update
