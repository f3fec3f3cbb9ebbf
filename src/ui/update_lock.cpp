/*
 * Takes the lock file when constructed and translates the host's lock state into the class's own.
 * The destructor closes the file, which releases the lock.
 */
#include "ui/update_lock.h"

#include "host/file.h"

namespace ui {

update_lock::update_lock(host::ustring_view name) {
    const host::locked_file locked = host::file_lock_exclusive(name);
    file_ = locked.file;
    switch (locked.state) {
        case host::lock_state::held:
            state_ = state::held;
            break;
        case host::lock_state::taken_by_another:
            state_ = state::taken_by_another;
            break;
        case host::lock_state::cannot_create:
            state_ = state::cannot_create;
            break;
    }
}

update_lock::~update_lock() {
    // A file number below 1 means nothing was opened, so there is nothing to close.
    if (file_ >= 1) host::file_close(file_);
}

}  // namespace ui
