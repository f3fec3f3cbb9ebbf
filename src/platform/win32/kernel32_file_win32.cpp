// CreateFileW, ReadFile, WriteFile, MoveFileExW, DeleteFileW and GetFileAttributesW,
// forwarded to kernel32.dll. Sharing is the system's own; paths go in their long form, so they
// may pass MAX_PATH.

#include "host/long_path_win32.h"
#include "platform/kernel32.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/windows_api.h"

namespace platform {

handle CreateFileW(host::ustring_view file_name, dword desired_access, dword share_mode,
                   std::uintptr_t, dword creation_disposition, dword flags_and_attributes,
                   handle template_file) {
    HANDLE model = nullptr;
    if (template_file != 0) {
        const auto found = win32::find_native(template_file, win32::handle_kind::kernel);
        if (!found) return invalid_handle_value;
        model = found->get();
    }
    const HANDLE file =
        ::CreateFileW(host::long_path(file_name).c_str(), desired_access, share_mode, nullptr,
                      creation_disposition, flags_and_attributes, model);
    if (file == INVALID_HANDLE_VALUE) return invalid_handle_value;
    // Kept: CREATE_ALWAYS and OPEN_ALWAYS report an existing file through the last error.
    const DWORD outcome = ::GetLastError();
    const handle number = win32::add_native(file, win32::handle_kind::kernel);
    ::SetLastError(outcome);
    return number;
}

win_bool ReadFile(handle file, void* buffer, dword bytes_to_read, dword& bytes_read,
                  std::uintptr_t) {
    bytes_read = 0;
    const auto found = win32::find_native(file, win32::handle_kind::kernel);
    if (!found) return 0;
    DWORD count = 0;
    const BOOL done = ::ReadFile(found->get(), buffer, bytes_to_read, &count, nullptr);
    bytes_read = count;
    return done;
}

win_bool WriteFile(handle file, const void* buffer, dword bytes_to_write, dword& bytes_written,
                   std::uintptr_t) {
    bytes_written = 0;
    const auto found = win32::find_native(file, win32::handle_kind::kernel);
    if (!found) return 0;
    DWORD count = 0;
    const BOOL done = ::WriteFile(found->get(), buffer, bytes_to_write, &count, nullptr);
    bytes_written = count;
    return done;
}

win_bool MoveFileExW(host::ustring_view existing, host::ustring_view new_name, dword flags) {
    // Only the system's own "no new name" (a null pointer) means delete at the next start.
    const std::wstring to = host::long_path(new_name);
    return ::MoveFileExW(host::long_path(existing).c_str(), new_name.empty() ? nullptr : to.c_str(),
                         flags);
}

win_bool DeleteFileW(host::ustring_view file_name) {
    return ::DeleteFileW(host::long_path(file_name).c_str());
}

dword GetFileAttributesW(host::ustring_view file_name) {
    return ::GetFileAttributesW(host::long_path(file_name).c_str());
}

}  // namespace platform
