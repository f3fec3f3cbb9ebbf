#pragma once
// Archives written by Info-ZIP's `zip -r` from a folder of files (POSIX test builds only).

#include <filesystem>
#include <vector>

#include "support/archive_builders.h"

namespace archive_test {

// Writes `entries` (plain files) into `folder`, all modified at one fixed moment and last read
// at `access_time` (seconds since 1970), then `zip -q -r archive .` there. Info-ZIP keeps the
// access time in each local header's extra field, so two archives of the same files written
// with different access times differ in those bytes only.
void info_zip(const std::filesystem::path& archive, const std::vector<entry>& entries,
              const std::filesystem::path& folder, long access_time);

}  // namespace archive_test
