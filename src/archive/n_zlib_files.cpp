// n_zlib: whole-file reading and writing, text replacement, file CRC, error and version texts.

#include <limits>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"
#include "platform/kernel32.h"

namespace archive {

// The file is read with one ReadFile call for its whole length, opened with read sharing only.
bool n_zlib::of_readfile(host::ustring_view as_filename, host::blob& ablob_data) {
    const platform::handle file =
        platform::CreateFileW(as_filename, generic_read, file_share_read, 0, open_existing, 0, 0);
    if (file == platform::invalid_handle_value) return false;
    const std::int64_t length = host::file_length(as_filename);
    // Lengths beyond the 32-bit range cannot be read in one call; the read fails as a whole.
    if (length < 0 || length > std::numeric_limits<platform::dword>::max()) {
        platform::CloseHandle(file);
        ablob_data.set_null();
        // Sets the thread's error code so that of_getlasterror explains this size failure with a
        // memory text.
        platform::SetLastError(platform::error_not_enough_memory);
        return false;
    }
    host::blob buffer{std::vector<std::uint8_t>(static_cast<std::size_t>(length))};
    platform::dword read = 0;
    const platform::win_bool ok =
        platform::ReadFile(file, buffer.data(), static_cast<platform::dword>(length), read, 0);
    if (ok) {
        // Trimmed to the bytes ReadFile actually reported, which can be fewer than the length
        // found beforehand.
        buffer.resize(read);
        ablob_data = std::move(buffer);
    } else {
        ablob_data.set_null();
    }
    platform::CloseHandle(file);
    return ok != 0;
}

bool n_zlib::of_writefile(host::ustring_view as_filename, const host::blob& ablob_data) {
    const platform::handle file =
        platform::CreateFileW(as_filename, generic_write, file_share_write, 0, create_always, 0, 0);
    if (file == platform::invalid_handle_value) return false;
    platform::dword written = 0;
    // The size test runs first, so a blob beyond the 32-bit range never reaches the cast and
    // simply yields false; create_always truncates an existing file.
    const platform::win_bool ok =
        ablob_data.size() <= std::numeric_limits<platform::dword>::max() &&
        platform::WriteFile(file, ablob_data.data(),
                            static_cast<platform::dword>(ablob_data.size()), written, 0);
    platform::CloseHandle(file);
    return ok != 0;
}

host::ustring n_zlib::of_replaceall(host::ustring_view as_oldstring, host::ustring_view as_findstr,
                                    host::ustring_view as_replace) {
    return host::replace_all(as_oldstring, as_findstr, as_replace);
}

std::uint32_t n_zlib::of_getfilecrc(host::ustring_view as_filename) {
    host::blob data;
    if (!of_readfile(as_filename, data)) return 0;
    // Starts from CRC seed 0; the length parameter is a signed 32-bit count, so the size passed is
    // capped at its maximum.
    return bindings::crc32(0, data,
                           static_cast<std::int32_t>(std::min<std::size_t>(
                               data.size(), std::numeric_limits<std::int32_t>::max())));
}

host::ustring n_zlib::of_getlasterror() {
    host::ustring buffer = host::space(200);
    // Reads GetLastError here, so this must be called before any other call can overwrite the
    // thread's error code; the text is limited to 200 characters.
    platform::FormatMessageW(platform::format_message_from_system, 0, platform::GetLastError(), 0,
                             buffer, 200, 0);
    return buffer;
}

host::ustring n_zlib::of_zlibversion() {
    return bindings::zlibversion();
}

}  // namespace archive
