#pragma once
// What the update makes sure of before it changes anything.

#include <cstdint>

#include "host/table.h"
#include "host/text.h"

namespace ui {

// Whether new files can be made in `folder`: a private probe file is created there and removed.
bool folder_is_writable(host::ustring_view folder);

// Bytes the extraction of the listed rows takes at once in its folder: every entry is written
// beside the file it replaces before any of them is put in place, each in whole blocks.
std::uint64_t room_for_listing(const host::table& rows);

// Whether the file system of `folder` has `bytes` free for this user; true when the system
// cannot tell, so that an unknown answer never stops an update.
bool has_room(host::ustring_view folder, std::uint64_t bytes);

}  // namespace ui
