// Last-error code, system message texts, the kernel handle table and the performance counter.

#include <cerrno>
#include <ctime>
#include <map>

#include "platform/kernel32.h"
#include "platform/posix/kernel_object.h"
#include "platform/winhttp_messages.h"

namespace platform {
namespace {

thread_local dword last_error = 0;

// English texts as Windows words them, for every code these stand-ins produce (the WinHTTP
// codes have their own table).
const std::map<dword, const char16_t*>& system_messages() {
    static const std::map<dword, const char16_t*> texts = {
        {0, u"The operation completed successfully."},
        {2, u"The system cannot find the file specified."},
        {3, u"The system cannot find the path specified."},
        {4, u"The system cannot open the file."},
        {5, u"Access is denied."},
        {6, u"The handle is invalid."},
        {8, u"Not enough memory resources are available to process this command."},
        {18, u"There are no more files."},
        {29, u"The system cannot write to the specified device."},
        {30, u"The system cannot read from the specified device."},
        {32, u"The process cannot access the file because it is being used by another process."},
        {33,
         u"The process cannot access the file because another process has locked a portion "
         u"of the file."},
        {38, u"Reached the end of the file."},
        {80, u"The file exists."},
        {87, u"The parameter is incorrect."},
        {112, u"There is not enough space on the disk."},
        {122, u"The data area passed to a system call is too small."},
        {123, u"The filename, directory name, or volume label syntax is incorrect."},
        {183, u"Cannot create a file when that file already exists."},
        {193, u"%1 is not a valid Win32 application."},
        {206, u"The filename or extension is too long."},
        {223, u"The file size exceeds the limit allowed and cannot be saved."},
        {1155, u"No application is associated with the specified file for this operation."},
    };
    return texts;
}

}  // namespace

dword GetLastError() {
    return last_error;
}
void SetLastError(dword code) {
    last_error = code;
}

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
    if ((flags & format_message_from_system) == 0 || size == 0) return 0;
    const auto it = system_messages().find(message_id);
    const char16_t* found =
        it != system_messages().end() ? it->second : winhttp_message_text(message_id);
    if (!found) {
        SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
        return 0;
    }
    host::ustring text = host::ustring(found) + u"\r\n";
    if (text.size() > size - 1) text.resize(size - 1);
    buffer = text;
    return static_cast<dword>(text.size());
}

namespace posix {
host::handle_table<kernel_object>& kernel_objects() {
    static host::handle_table<kernel_object> table;
    return table;
}
}  // namespace posix

win_bool CloseHandle(handle object) {
    if (!posix::kernel_objects().remove(object)) {
        SetLastError(error_invalid_handle);
        return 0;
    }
    return 1;
}

// The counter ticks in nanoseconds of the monotonic clock.
win_bool QueryPerformanceFrequency(large_integer& frequency) {
    frequency.low_part = 1'000'000'000u;
    frequency.high_part = 0;
    return 1;
}

win_bool QueryPerformanceCounter(large_integer& count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ticks = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                       static_cast<std::uint64_t>(now.tv_nsec);
    count.low_part = static_cast<dword>(ticks);
    count.high_part = static_cast<dword>(ticks >> 32);
    return 1;
}

}  // namespace platform
