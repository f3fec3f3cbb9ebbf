#pragma once
// Completes the end of a zip archive that holds 65,535 entries or more. The classic end
// record counts entries in 16 bits; readers find the real count in the zip64 end record,
// which minizip does not write for a large entry count alone.

#include <cstdint>
#include <filesystem>

namespace archive {

// Rewrites the end of the closed archive at `path` (`entries` entries, a comment of
// `comment_size` bytes) with zip64 end records, unless it already has them. True when the
// archive's end is complete; false when the file is not as expected or cannot be rewritten.
bool add_zip64_end_records(const std::filesystem::path& path, std::uint64_t entries,
                           std::size_t comment_size);

}  // namespace archive
