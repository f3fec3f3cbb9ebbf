/*
 * Takes the exclusive lock when built, keeping its outcome, and closes the file when destroyed.
 */
#include "transaction/lock_file.h"

namespace transaction {

lock_file::lock_file(host::ustring_view name) {
    const host::locked_file locked = host::file_lock_exclusive(name);
    file_ = locked.file;
    state_ = locked.state;
}

lock_file::~lock_file() {
    if (file_ >= 1) host::file_close(file_);
}

}  // namespace transaction
