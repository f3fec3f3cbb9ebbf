#pragma once
// No code but the host's own file backends should include this: the system's own descriptor
// (POSIX) or handle (Windows) behind a file number, for the services that need it.

#include <cstdint>

namespace host {

// The descriptor or handle of the open file `file`; -1 when it is not open. The file service
// keeps it; it lasts while the number is open.
std::intptr_t native_file(int file);

}  // namespace host
