#pragma once
// No code but the file service should include this. What its write calls return, with the
// calling thread's last failure kept for file_write_failure.

#include <cstddef>

namespace host::file_write_outcome {

// `size` when the write went through, else -1 with its failure kept.
long of_write(bool written, std::size_t size);
// -1 for a file number that is not open, kept as such.
long not_open();
// Whether the calling thread's last failed system call found no space left (disk or quota);
// each system's file service defines it.
bool system_error_is_disk_full();

}  // namespace host::file_write_outcome
