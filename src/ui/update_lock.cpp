#include "ui/update_lock.h"

#include "host/file.h"

namespace ui {

update_lock::update_lock(host::ustring_view name) {
    file_ = host::file_open(name, host::file_mode::stream, host::file_access::write,
                            host::file_lock::lock_read_write, host::file_write_mode::append);
    if (file_ >= 1)
        state_ = state::held;
    else
        // The name is there but would not open: another run holds it (or it is not a file of
        // ours, which no update should go past either).
        state_ = host::file_exists(name) ? state::taken_by_another : state::cannot_create;
}

update_lock::~update_lock() {
    if (file_ >= 1) host::file_close(file_);
}

}  // namespace ui
