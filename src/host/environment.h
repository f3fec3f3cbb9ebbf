#pragma once

#include <vector>

#include "host/text.h"

namespace host {

// The environment-keyword service: the values of `keyword`. For "TEMP" an unset or empty TEMP
// falls back to TMPDIR and then to the system's temporary folder, never to nothing.
std::vector<ustring> environment_values(ustring_view keyword);
// The process's current working directory, without a trailing separator except at the root;
// "." when the system cannot name it (it was removed, or a folder above it is unreadable).
ustring current_directory();

}  // namespace host
