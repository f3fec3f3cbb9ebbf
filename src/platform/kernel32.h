#pragma once
// Stand-ins for the kernel32.dll functions the classes call, with the Windows names, argument
// order and results. Each sets the calling thread's last-error code the way Windows does, so
// one class body serves both systems. Handles are 32-bit numbers (0 = none); an unknown or
// closed handle fails with ERROR_INVALID_HANDLE (6).

#include <cstdint>

#include "host/text.h"

namespace platform {

using dword = std::uint32_t;
using handle = std::uint32_t;
using win_bool = int;  // Windows BOOL: 0 = false

constexpr handle invalid_handle_value = 0xFFFFFFFFu;

// Error codes the stand-ins produce (Windows values).
constexpr dword error_success = 0;
constexpr dword error_file_not_found = 2;
constexpr dword error_path_not_found = 3;
constexpr dword error_too_many_open_files = 4;
constexpr dword error_access_denied = 5;
constexpr dword error_invalid_handle = 6;
constexpr dword error_not_enough_memory = 8;
constexpr dword error_no_more_files = 18;
constexpr dword error_write_fault = 29;
constexpr dword error_read_fault = 30;
constexpr dword error_sharing_violation = 32;
constexpr dword error_lock_violation = 33;
constexpr dword error_handle_eof = 38;
constexpr dword error_not_supported = 50;
constexpr dword error_bad_net_resp = 58;
constexpr dword error_file_exists = 80;
constexpr dword error_invalid_parameter = 87;
constexpr dword error_disk_full = 112;
constexpr dword error_insufficient_buffer = 122;
constexpr dword error_invalid_name = 123;
constexpr dword error_already_exists = 183;
constexpr dword error_bad_exe_format = 193;
constexpr dword error_filename_exced_range = 206;
constexpr dword error_file_too_large = 223;
constexpr dword error_no_association = 1155;

// --- Errors ---------------------------------------------------------------------------------
dword GetLastError();
void SetLastError(dword code);

constexpr dword format_message_from_system = 0x1000;
// Writes the system's English text for `message_id` (ending in CR LF, as Windows does) into
// `buffer`, at most `size` - 1 characters; returns the count written. When there is no text
// for the code, `buffer` is left as it was and 0 is returned.
dword FormatMessageW(dword flags, std::uintptr_t source, dword message_id, dword language_id,
                     host::ustring& buffer, dword size, std::uintptr_t arguments);

// --- Performance counter ----------------------------------------------------------------------
struct large_integer {
    dword low_part = 0;
    dword high_part = 0;
};
win_bool QueryPerformanceFrequency(large_integer& frequency);
win_bool QueryPerformanceCounter(large_integer& count);

// --- Files ----------------------------------------------------------------------------------
constexpr dword generic_read = 0x80000000u;
constexpr dword generic_write = 0x40000000u;
constexpr dword file_share_read = 1;
constexpr dword file_share_write = 2;
constexpr dword create_new = 1;
constexpr dword create_always = 2;
constexpr dword open_existing = 3;
constexpr dword open_always = 4;
constexpr dword truncate_existing = 5;

// Sharing is enforced between all openers of the file (in this and other processes that use
// these calls): an opener whose access conflicts with another's share mode fails with 32.
handle CreateFileW(host::ustring_view file_name, dword desired_access, dword share_mode,
                   std::uintptr_t security_attributes, dword creation_disposition,
                   dword flags_and_attributes, handle template_file);
win_bool ReadFile(handle file, void* buffer, dword bytes_to_read, dword& bytes_read,
                  std::uintptr_t overlapped);
win_bool WriteFile(handle file, const void* buffer, dword bytes_to_write, dword& bytes_written,
                   std::uintptr_t overlapped);
// Closes any kernel handle: file, directory search excepted (FindClose), process.
win_bool CloseHandle(handle object);

constexpr dword movefile_replace_existing = 0x1;
// With an empty `new_name`: `existing` is deleted when the system next starts. Windows grants
// this to administrators only (5 for others); the POSIX stand-in has no such list (50).
constexpr dword movefile_delay_until_reboot = 0x4;
// Renames `existing` to `new_name` (same volume). Without movefile_replace_existing an
// existing `new_name` fails with 183; with it, a file is replaced, but not while any opener
// holds it (32) and never a folder (5).
win_bool MoveFileExW(host::ustring_view existing, host::ustring_view new_name, dword flags);
// Deletes a file (never a folder: 5); fails with 32 while an opener holds it.
win_bool DeleteFileW(host::ustring_view file_name);
constexpr dword invalid_file_attributes = 0xFFFFFFFFu;
// The attributes of a file or folder (a symlink's own, not its target's), or
// invalid_file_attributes when there is nothing at the name.
dword GetFileAttributesW(host::ustring_view file_name);

// --- Directory search and file times --------------------------------------------------------
struct filetime {
    dword dwlowdatetime = 0;
    dword dwhighdatetime = 0;
};
struct systemtime {
    std::uint16_t wyear = 0, wmonth = 0, wdayofweek = 0, wday = 0;
    std::uint16_t whour = 0, wminute = 0, wsecond = 0, wmilliseconds = 0;
};
struct win32_find_data {
    dword dwfileattributes = 0;
    filetime ftcreationtime, ftlastaccesstime, ftlastwritetime;
    dword nfilesizehigh = 0, nfilesizelow = 0, dwreserved0 = 0, dwreserved1 = 0;
    char16_t cfilename[260] = {};
    char16_t calternatefilename[14] = {};
};
constexpr dword file_attribute_readonly = 0x01;
constexpr dword file_attribute_hidden = 0x02;
constexpr dword file_attribute_directory = 0x10;
constexpr dword file_attribute_archive = 0x20;
constexpr dword file_attribute_normal = 0x80;
constexpr dword file_attribute_reparse_point = 0x400;  // a symbolic link

handle FindFirstFileW(host::ustring_view file_name, win32_find_data& find_data);
win_bool FindNextFileW(handle find, win32_find_data& find_data);
win_bool FindClose(handle find);
win_bool FileTimeToLocalFileTime(const filetime& file_time, filetime& local_file_time);
win_bool FileTimeToSystemTime(const filetime& file_time, systemtime& system_time);
void RtlMoveMemory(void* destination, const void* source, std::size_t length);

// --- Processes --------------------------------------------------------------------------------
struct startupinfo {
    dword cb = 0;
    std::uintptr_t lpreserved = 0, lpdesktop = 0, lptitle = 0;
    dword dwx = 0, dwy = 0, dwxsize = 0, dwysize = 0, dwxcountchars = 0, dwycountchars = 0;
    dword dwfillattribute = 0, dwflags = 0;
    std::uint16_t wshowwindow = 0, cbreserved2 = 0;
    std::uintptr_t lpreserved2 = 0;
    handle hstdinput = 0, hstdoutput = 0, hstderror = 0;
};
struct process_information {
    handle hprocess = 0;
    handle hthread = 0;
    dword dwprocessid = 0;
    dword dwthreadid = 0;
};
constexpr dword infinite = 0xFFFFFFFFu;
constexpr dword wait_object_0 = 0;
constexpr dword wait_timeout = 258;
constexpr dword wait_failed = 0xFFFFFFFFu;
constexpr dword still_active = 259;

// `command_line` is split into the program and its arguments by POSIX shell-word rules
// (quotes, backslashes) without running a shell; the program is searched on PATH.
// `environment` must be 0: the child gets the caller's environment.
win_bool CreateProcessW(const host::ustring* application_name, host::ustring* command_line,
                        std::uintptr_t process_attributes, std::uintptr_t thread_attributes,
                        win_bool inherit_handles, dword creation_flags, std::uintptr_t environment,
                        const host::ustring* current_directory, const startupinfo& startup_info,
                        process_information& process_info);
dword WaitForSingleObject(handle object, dword milliseconds);
win_bool GetExitCodeProcess(handle process, dword& exit_code);
win_bool TerminateProcess(handle process, dword exit_code);
// %NAME% references replaced from the environment; unknown names stay as written. Returns the
// length needed including the terminating zero (as Windows does); `destination` receives the
// text only when that length is at most `size` characters, and is left as it was otherwise.
dword ExpandEnvironmentStringsW(host::ustring_view source, host::ustring& destination, dword size);

}  // namespace platform
