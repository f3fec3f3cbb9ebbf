// Processes and environment strings, forwarded to kernel32.dll. The command line keeps the
// Windows rules: the started program splits it itself.

#include <vector>

#include "platform/kernel32.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The system handle of a standard handle given by number; null for 0 or an unknown number.
HANDLE standard_handle(handle number) {
    // Number 0 means no handle. A find handle's number also gives null, because only kernel
    // handles are passed on.
    if (number == 0) return nullptr;
    const auto found = win32::native_handles().find(number);
    return found && found->kind() == win32::handle_kind::kernel ? found->get() : nullptr;
}

}  // namespace

// Starts a process with the system call and puts its process and thread handles into the handle
// table, so the caller gets numbers. Each number must later be released through CloseHandle.
win_bool CreateProcessW(const host::ustring* application_name, host::ustring* command_line,
                        std::uintptr_t, std::uintptr_t, win_bool inherit_handles,
                        dword creation_flags, std::uintptr_t environment,
                        const host::ustring* current_directory, const startupinfo& startup_info,
                        process_information& process_info) {
    // Only the caller's own environment is passed on; a custom block is not supported.
    if (environment != 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring application, directory;
    // CreateProcessW may write into the command line while it parses it: a private copy.
    std::vector<wchar_t> line;
    if (command_line) {
        const std::wstring text = win32::wide(*command_line);
        // The copy includes the terminating zero (size + 1), because the system call takes a
        // writable zero-terminated buffer.
        line.assign(text.c_str(), text.c_str() + text.size() + 1);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwX = startup_info.dwx;
    startup.dwY = startup_info.dwy;
    startup.dwXSize = startup_info.dwxsize;
    startup.dwYSize = startup_info.dwysize;
    startup.dwXCountChars = startup_info.dwxcountchars;
    startup.dwYCountChars = startup_info.dwycountchars;
    startup.dwFillAttribute = startup_info.dwfillattribute;
    startup.dwFlags = startup_info.dwflags;
    startup.wShowWindow = startup_info.wshowwindow;
    // A number that is not a known kernel handle is passed as null instead of failing the call.
    startup.hStdInput = standard_handle(startup_info.hstdinput);
    startup.hStdOutput = standard_handle(startup_info.hstdoutput);
    startup.hStdError = standard_handle(startup_info.hstderror);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(win32::wide_or_null(application_name, application),
                          command_line ? line.data() : nullptr, nullptr, nullptr, inherit_handles,
                          creation_flags, nullptr,
                          win32::wide_or_null(current_directory, directory), &startup, &started)) {
        // On failure the system call's own last error is left for the caller.
        return 0;
    }
    // From here both system handles are owned by table entries, whose destructors close them.
    process_info.hprocess = win32::add_native(started.hProcess, win32::handle_kind::kernel);
    process_info.hthread = win32::add_native(started.hThread, win32::handle_kind::kernel);
    process_info.dwprocessid = started.dwProcessId;
    process_info.dwthreadid = started.dwThreadId;
    return 1;
}

dword WaitForSingleObject(handle object, dword milliseconds) {
    const auto found = win32::find_native(object, win32::handle_kind::kernel);
    // An unknown number gives wait_failed, with last error 6 set by find_native.
    return found ? ::WaitForSingleObject(found->get(), milliseconds) : wait_failed;
}

win_bool GetExitCodeProcess(handle process, dword& exit_code) {
    const auto found = win32::find_native(process, win32::handle_kind::kernel);
    if (!found) return 0;
    DWORD code = 0;
    if (!::GetExitCodeProcess(found->get(), &code)) return 0;
    exit_code = code;
    return 1;
}

win_bool TerminateProcess(handle process, dword exit_code) {
    const auto found = win32::find_native(process, win32::handle_kind::kernel);
    return found ? ::TerminateProcess(found->get(), exit_code) : 0;
}

// Follows the system's two-call pattern: the first call, with no buffer, returns the needed length
// in characters, counting the terminating zero. If "%TEMP%" expands to a 12-character path, needed
// is 13. With size 13 or more, destination is filled and 13 is returned. With a smaller size,
// destination is left as it was and 13 is still returned, so the caller can retry with a larger
// size.
dword ExpandEnvironmentStringsW(host::ustring_view source, host::ustring& destination, dword size) {
    const std::wstring text = win32::wide(source);
    const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0) return 0;
    if (needed <= size) {
        std::vector<wchar_t> expanded(needed);
        const DWORD written = ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
        if (written == 0 || written > needed) return written;
        // written counts the terminating zero, so written - 1 characters are kept.
        destination = win32::from_wide(expanded.data(), written - 1);
    }
    return needed;
}

}  // namespace platform
