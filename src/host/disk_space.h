#pragma once
// Room on the file systems that hold the program's folders.

#include <cstdint>
#include <optional>

#include "host/text.h"

namespace host {

// Bytes this user may still write on the file system that holds `folder`; nullopt when the
// system cannot tell (no such folder, no permission to look).
std::optional<std::uint64_t> free_space(ustring_view folder);
// The size in bytes of the file system that holds `folder` (on Windows as far as the user's
// quota reaches); nullopt when the system cannot tell.
std::optional<std::uint64_t> file_system_size(ustring_view folder);

}  // namespace host
