#pragma once
// No code but the minizip reading bindings should use this. File functions for minizip's
// reading side over a file that is already open in the host's file service: the archive is
// read through that one open file, never opened again by name, so what was checked of it is
// what is extracted. They keep their own read buffer: minizip seeks before nearly every small
// read of a header, and a read from the system for each of those would dominate the time of
// archives with many small entries.

#include <minizip/ioapi.h>

namespace archive {

// Read-only file functions for unzOpen2_64. The "file name" it is given points to the host's
// file number (an int) of the archive, which must stay open as long as the archive does.
zlib_filefunc64_def buffered_archive_input();

}  // namespace archive
