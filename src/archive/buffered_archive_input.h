#pragma once
// No code but the minizip reading bindings should use this. File functions for minizip's
// reading side that keep their own read buffer and position: minizip seeks before nearly
// every small read of a header, and a stdio stream turns each of those seeks into a system
// call and a refilled buffer, which dominates the time of archives with many small entries.

#include <minizip/ioapi.h>

namespace archive {

// Read-only file functions for unzOpen2_64; the path it is given points to the archive's
// std::filesystem::path, which must outlive the call.
zlib_filefunc64_def buffered_archive_input();

}  // namespace archive
