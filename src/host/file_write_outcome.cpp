/*
 * Turns a write's result into its byte count or -1, and keeps per thread why the last write
 * failed, for file_write_failure.
 */
#include "host/file_write_outcome.h"

#include "host/file.h"

namespace host {
namespace {
// Thread-local, so one thread's failure never overwrites another's; a successful write clears it.
thread_local file_failure last_write_failure = file_failure::none;
}  // namespace

long file_write_outcome::of_write(bool written, std::size_t size) {
    if (written) {
        last_write_failure = file_failure::none;
        return static_cast<long>(size);
    }
    last_write_failure =
        system_error_is_disk_full() ? file_failure::disk_full : file_failure::device;
    return -1;
}

long file_write_outcome::not_open() {
    last_write_failure = file_failure::not_open;
    return -1;
}

file_failure file_write_failure() {
    return last_write_failure;
}

}  // namespace host
