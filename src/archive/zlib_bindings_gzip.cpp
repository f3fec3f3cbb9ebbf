// zlib's gzip file calls behind 32-bit handles.

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "host/handle_table.h"

namespace archive::bindings {
namespace {

// Owns one gzFile, and the destructor closes it only while the pointer is still set.
struct gz_stream {
    gzFile file = nullptr;
    ~gz_stream() {
        if (file) ::gzclose(file);
    }
};

// One table for the whole process, built on first use.
host::handle_table<gz_stream>& streams() {
    static host::handle_table<gz_stream> table;
    return table;
}

// Caps a count by the request, the room in the buffer and INT_MAX, because zlib hands the count
// back as an int; for example, 100 wanted with 40 bytes of room gives 40.
unsigned clamp_count(std::uint32_t wanted, std::size_t available) {
    return static_cast<unsigned>(
        std::min<std::size_t>({wanted, available, static_cast<std::size_t>(INT_MAX)}));
}

}  // namespace

std::uint32_t gzopen(host::ustring_view filename, host::ustring_view mode) {
    // "\" separates folders in host names on every system.
    const std::string path = host::native_path(filename);
    // An empty native path gives handle 0, the handle meaning none.
    if (path.empty()) return 0;
    const std::string mode_bytes = host::to_codepage(mode);
    gzFile file = ::gzopen(path.c_str(), mode_bytes.c_str());
    if (!file) return 0;
    auto stream = std::make_shared<gz_stream>();
    stream->file = file;
    return streams().add(std::move(stream));
}

int gzread(std::uint32_t gzfile, host::blob& data, std::uint32_t datalen, std::size_t offset) {
    const auto stream = streams().find(gzfile);
    if (!stream) return Z_STREAM_ERROR;
    // An offset past the blob is pulled back to its end, so the read gets room 0 instead of
    // running past `data`.
    offset = std::min(offset, data.size());
    const int count =
        ::gzread(stream->file, data.data() + offset, clamp_count(datalen, data.size() - offset));
    if (count != 0) return count;
    // zlib ends a stream cut short like a whole one and tells only through its error state.
    int error = Z_OK;
    ::gzerror(stream->file, &error);
    // A read of 0 counts as a normal end unless zlib's error state holds Z_BUF_ERROR, which marks
    // a stream cut short and is reported as -1.
    return error == Z_BUF_ERROR ? -1 : 0;
}

int gzwrite(std::uint32_t gzfile, const host::blob& buffer, std::uint32_t usizebuf) {
    const auto stream = streams().find(gzfile);
    if (!stream) return 0;
    return ::gzwrite(stream->file, buffer.data(), clamp_count(usizebuf, buffer.size()));
}

int gzclose(std::uint32_t gzfile) {
    // Removed before closing, so the handle is unknown at once and a second gzclose gets
    // Z_STREAM_ERROR.
    const auto stream = streams().remove(gzfile);
    if (!stream) return Z_STREAM_ERROR;
    const int status = ::gzclose(stream->file);
    // Cleared so the destructor does not close the same file again when the last reference goes.
    stream->file = nullptr;
    return status;
}

}  // namespace archive::bindings
