#include "host/small_file.h"

#include "host/blob.h"
#include "host/file.h"

namespace host {

small_file_status read_small_file(ustring_view name, std::size_t limit, std::string& contents) {
    contents.clear();
    // Only a name that is certainly free is "absent": a question the system cannot answer (a
    // failing disk, a folder that may not be searched) is no answer that nothing is there.
    switch (host::file_name_state(name)) {
        case host::name_state::free:
            return small_file_status::absent;
        case host::name_state::file:
            break;
        case host::name_state::folder:
        case host::name_state::unknown:
            return small_file_status::unreadable;
    }
    const int file = host::file_open(name, host::file_mode::stream, host::file_access::read,
                                     host::file_lock::shared);
    if (file < 1) return small_file_status::unreadable;
    // The limit is checked on what is read, not on the length seen beforehand, so a file that
    // grows while it is read is refused as well.
    host::blob piece;
    long count = 0;
    while (contents.size() <= limit && (count = host::file_read(file, piece)) > 0)
        contents.append(piece.as_string_view());
    host::file_close(file);
    if (contents.size() > limit) return small_file_status::too_large;
    return count == 0 ? small_file_status::read : small_file_status::unreadable;
}

}  // namespace host
