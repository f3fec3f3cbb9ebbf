// ShellExecuteW and ShellExecuteExW, forwarded to shell32.dll: the associations are the
// system's own.

#include "platform/shell32.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// Window handles are 32-bit values on 64-bit Windows too, so a number names one as it is.
HWND window_of(std::uint32_t hwnd) {
    // Zero gives a null HWND.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd));
}

}  // namespace

std::intptr_t ShellExecuteW(std::uint32_t hwnd, const host::ustring* operation,
                            const host::ustring* file, const host::ustring* parameters,
                            const host::ustring* directory, std::int32_t show_command) {
    // These locals are handed to wide_or_null next to each argument and live until the system call
    // returns.
    std::wstring verb, target, arguments, folder;
    const HINSTANCE result = ::ShellExecuteW(window_of(hwnd), win32::wide_or_null(operation, verb),
                                             win32::wide_or_null(file, target),
                                             win32::wide_or_null(parameters, arguments),
                                             win32::wide_or_null(directory, folder), show_command);
    // The HINSTANCE is a result number, not a module: above 32 means success, otherwise it is an
    // error code as listed in shell32.h.
    return reinterpret_cast<std::intptr_t>(result);
}

win_bool ShellExecuteExW(shellexecuteinfo& info) {
    std::wstring verb, target, arguments, folder;
    SHELLEXECUTEINFOW native{};
    native.cbSize = sizeof(native);
    native.fMask = info.fmask;
    native.hwnd = window_of(info.hwnd);
    native.lpVerb = win32::wide_or_null(info.lpverb, verb);
    native.lpFile = win32::wide_or_null(info.lpfile, target);
    native.lpParameters = win32::wide_or_null(info.lpparameters, arguments);
    native.lpDirectory = win32::wide_or_null(info.lpdirectory, folder);
    native.nShow = info.nshow;
    const BOOL done = ::ShellExecuteExW(&native);
    // Read straight after the call, because add_native may change the last error; it is restored
    // before returning.
    const DWORD error = ::GetLastError();
    info.hinstapp = reinterpret_cast<std::intptr_t>(native.hInstApp);
    info.hprocess = 0;
    // A process handle comes back only with see_mask_nocloseprocess and when a process was
    // started; otherwise hprocess stays 0.
    if (done && native.hProcess) {
        info.hprocess = win32::add_native(native.hProcess, win32::handle_kind::kernel);
    }
    ::SetLastError(error);
    return done;
}

}  // namespace platform
