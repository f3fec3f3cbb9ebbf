// Last-error code, system message texts, the kernel handle table and the performance counter.

#include <cerrno>
#include <ctime>

#include "platform/kernel32.h"
#include "platform/posix/kernel_object.h"
#include "platform/system_messages.h"
#include "platform/winhttp_messages.h"

namespace platform {
namespace {

// Each thread keeps its own code, so GetLastError only sees values set on the calling thread.
thread_local dword last_error = 0;

}  // namespace

dword GetLastError() {
    return last_error;
}
void SetLastError(dword code) {
    last_error = code;
}

// Several errno values share one Windows code, and any errno not listed falls through to
// error_invalid_parameter, the same as EINVAL.
dword win32_error_from_errno(int error_number) {
    switch (error_number) {
        case 0:
            return error_success;
        case ENOENT:
            return error_file_not_found;
        case ENOTDIR:
            return error_path_not_found;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return error_access_denied;
        case EBADF:
            return error_invalid_handle;
        case ENOMEM:
            return error_not_enough_memory;
        case EMFILE:
        case ENFILE:
            return error_too_many_open_files;
        case EEXIST:
            return error_file_exists;
        case EINVAL:
            return error_invalid_parameter;
        case ENOSPC:
        case EDQUOT:
            return error_disk_full;
        case ENAMETOOLONG:
            return error_filename_exced_range;
        case EAGAIN:
            return error_lock_violation;
        case EIO:
            return error_write_fault;
        case ELOOP:
            return error_invalid_name;
        default:
            return error_invalid_parameter;
    }
}

dword FormatMessageW(dword flags, std::uintptr_t, dword message_id, dword, host::ustring& buffer,
                     dword size, std::uintptr_t) {
    // Only system-message lookups are served. `size` is the room in characters, including space
    // for a terminator, so zero room returns 0 without touching the last error.
    if ((flags & format_message_from_system) == 0 || size == 0) return 0;
    const char16_t* found = system_message_text(message_id);
    // The system table is searched first, and the WinHTTP table only when that finds nothing.
    if (!found) found = winhttp_message_text(message_id);
    if (!found) {
        SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
        return 0;
    }
    host::ustring text = host::ustring(found) + u"\r\n";
    // The text keeps at most size - 1 characters. For example, "Done\r\n" (6 characters) with size
    // 5 becomes "Done", and 4 is returned.
    if (text.size() > size - 1) text.resize(size - 1);
    buffer = text;
    return static_cast<dword>(text.size());
}

namespace posix {
host::handle_table<kernel_object>& kernel_objects() {
    // The table is built on the first call, and every later caller shares that same instance.
    static host::handle_table<kernel_object> table;
    return table;
}
}  // namespace posix

win_bool CloseHandle(handle object) {
    // A handle that is unknown or already removed fails here, so closing a handle twice fails the
    // second time.
    if (!posix::kernel_objects().remove(object)) {
        SetLastError(error_invalid_handle);
        return 0;
    }
    return 1;
}

// The counter ticks in nanoseconds of the monotonic clock.
win_bool QueryPerformanceFrequency(large_integer& frequency) {
    // 10^9 is below 2^32, so the frequency fits in low_part alone.
    frequency.low_part = 1'000'000'000u;
    frequency.high_part = 0;
    return 1;
}

win_bool QueryPerformanceCounter(large_integer& count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 5 ns gives 2000000005 ticks, which the next lines split into low and
    // high 32-bit halves.
    const auto ticks = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                       static_cast<std::uint64_t>(now.tv_nsec);
    count.low_part = static_cast<dword>(ticks);
    count.high_part = static_cast<dword>(ticks >> 32);
    return 1;
}

}  // namespace platform
