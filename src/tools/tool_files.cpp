#include "tools/tool_files.h"

#include "host/file.h"

namespace tools {

bool read_whole(const std::string& name, host::blob& data) {
    const int file = host::file_open(host::from_codepage(name), host::file_mode::stream,
                                     host::file_access::read, host::file_lock::shared);
    if (file < 1) return false;
    data = host::blob::empty();
    host::blob piece;
    long count;
    while ((count = host::file_read(file, piece)) > 0) data.append(piece);
    host::file_close(file);
    return count == 0;
}

bool write_whole(const std::string& name, const host::blob& data) {
    const int file = host::file_open(host::from_codepage(name), host::file_mode::stream,
                                     host::file_access::write, host::file_lock::lock_read_write,
                                     host::file_write_mode::replace);
    if (file < 1) return false;
    const bool written = host::file_write(file, data) == static_cast<long>(data.size());
    return host::file_close(file) == 1 && written;
}

}  // namespace tools
