// Directory search, file-time conversion and memory copy, forwarded to kernel32.dll. Paths go
// in their long form, so they may pass MAX_PATH.

#include <cstring>

#include "host/long_path_win32.h"
#include "platform/kernel32.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// Copies the two 32-bit halves as they are: filetime and FILETIME hold the same 100-nanosecond
// count, split into low and high words.
filetime from_native(const FILETIME& time) {
    return {time.dwLowDateTime, time.dwHighDateTime};
}

FILETIME to_native(const filetime& time) {
    return {time.dwlowdatetime, time.dwhighdatetime};
}

// The fixed-size name arrays are copied whole, zero padding included. The static_asserts stop the
// build if either layout's array size differs, so memcpy cannot read or write past an array.
void copy_found(const WIN32_FIND_DATAW& native, win32_find_data& found) {
    found.dwfileattributes = native.dwFileAttributes;
    found.ftcreationtime = from_native(native.ftCreationTime);
    found.ftlastaccesstime = from_native(native.ftLastAccessTime);
    found.ftlastwritetime = from_native(native.ftLastWriteTime);
    found.nfilesizehigh = native.nFileSizeHigh;
    found.nfilesizelow = native.nFileSizeLow;
    found.dwreserved0 = native.dwReserved0;
    found.dwreserved1 = native.dwReserved1;
    static_assert(sizeof(found.cfilename) == sizeof(native.cFileName));
    static_assert(sizeof(found.calternatefilename) == sizeof(native.cAlternateFileName));
    std::memcpy(found.cfilename, native.cFileName, sizeof(found.cfilename));
    std::memcpy(found.calternatefilename, native.cAlternateFileName,
                sizeof(found.calternatefilename));
}

}  // namespace

// The system search handle is stored as a find handle. Only FindNextFileW and FindClose accept its
// number, and kernel calls such as CloseHandle reject it.
handle FindFirstFileW(host::ustring_view file_name, win32_find_data& find_data) {
    WIN32_FIND_DATAW native{};
    const HANDLE search = ::FindFirstFileW(host::long_path(file_name).c_str(), &native);
    if (search == INVALID_HANDLE_VALUE) return invalid_handle_value;
    copy_found(native, find_data);
    const handle number = win32::add_native(search, win32::handle_kind::find);
    ::SetLastError(ERROR_SUCCESS);
    return number;
}

win_bool FindNextFileW(handle find, win32_find_data& find_data) {
    const auto search = win32::find_native(find, win32::handle_kind::find);
    if (!search) return 0;
    WIN32_FIND_DATAW native{};
    // When the search runs out, the system call fails and its last error (18, no more files) is
    // left for the caller.
    if (!::FindNextFileW(search->get(), &native)) return 0;
    copy_found(native, find_data);
    return 1;
}

win_bool FindClose(handle find) {
    if (!win32::find_native(find, win32::handle_kind::find)) return 0;
    // Removing the entry destroys the native_handle, whose destructor calls the system FindClose.
    win32::native_handles().remove(find);
    return 1;
}

win_bool FileTimeToLocalFileTime(const filetime& file_time, filetime& local_file_time) {
    const FILETIME native = to_native(file_time);
    FILETIME local{};
    if (!::FileTimeToLocalFileTime(&native, &local)) return 0;
    local_file_time = from_native(local);
    return 1;
}

win_bool FileTimeToSystemTime(const filetime& file_time, systemtime& system_time) {
    const FILETIME native = to_native(file_time);
    SYSTEMTIME split{};
    if (!::FileTimeToSystemTime(&native, &split)) return 0;
    system_time = {split.wYear, split.wMonth,  split.wDayOfWeek, split.wDay,
                   split.wHour, split.wMinute, split.wSecond,    split.wMilliseconds};
    return 1;
}

// memmove rather than memcpy, so overlapping ranges are copied correctly.
void RtlMoveMemory(void* destination, const void* source, std::size_t length) {
    std::memmove(destination, source, length);
}

}  // namespace platform
