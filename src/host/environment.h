#pragma once

#include <vector>

#include "host/text.h"

namespace host {

// The environment-keyword service: the values of `keyword`. For "TEMP" an unset or empty TEMP
// falls back to a folder of this user's alone ($XDG_RUNTIME_DIR, else $XDG_CACHE_HOME or
// ~/.cache, each + "/drovak", mode 0700); no value only when none can be had.
std::vector<ustring> environment_values(ustring_view keyword);
// The process's current working directory, without a trailing separator except at the root;
// "." when the system cannot name it (it was removed, or a folder above it is unreadable) or
// when its name as a host path would lead to another folder.
ustring current_directory();
// This user's own folder for what drovak keeps between runs: $XDG_CACHE_HOME/drovak (an
// absolute XDG_CACHE_HOME), else ~/.cache/drovak, mode 0700; on Windows the local application
// data folder + "\drovak". Created when missing; empty when it cannot be had.
ustring user_cache_folder();

}  // namespace host
