#pragma once

#include <cstddef>
#include <string>

#include "host/text.h"

namespace host {

enum class small_file_status { read, absent, unreadable, too_large };

// The whole file `name` in `contents` when it holds at most `limit` bytes. `absent` when
// nothing is at the name; `unreadable` when something is there that cannot be read as a file,
// or when the system cannot tell whether anything is there.
small_file_status read_small_file(ustring_view name, std::size_t limit, std::string& contents);

}  // namespace host
