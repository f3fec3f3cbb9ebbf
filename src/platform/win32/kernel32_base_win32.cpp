// Last-error code, message texts, the handle table and the performance counter, forwarded to
// kernel32.dll.

#include "platform/kernel32.h"
#include "platform/system_messages.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
#include "platform/winhttp_messages.h"

namespace platform {
namespace {

// The system's text for a code from one message source; empty when it has none.
host::ustring message_from(DWORD source_flag, HMODULE module, dword message_id, dword language_id) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        source_flag | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module,
        message_id, language_id, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    host::ustring result = length > 0 ? win32::from_wide(text, length) : host::ustring();
    if (text) ::LocalFree(text);
    return result;
}

}  // namespace

namespace win32 {
host::handle_table<native_handle>& native_handles() {
    static host::handle_table<native_handle> table;
    return table;
}
}  // namespace win32

dword GetLastError() {
    return ::GetLastError();
}
void SetLastError(dword code) {
    ::SetLastError(code);
}

// WinHTTP's codes live in winhttp.dll's message table, not the system's; where neither has a
// text (Wine's tables lack the WinHTTP codes and a few system ones), the English tables of
// this project answer.
dword FormatMessageW(dword flags, std::uintptr_t, dword message_id, dword language_id,
                     host::ustring& buffer, dword size, std::uintptr_t) {
    if ((flags & format_message_from_system) == 0 || size == 0) return 0;
    host::ustring text = message_from(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, message_id, language_id);
    if (text.empty()) {
        if (HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll")) {
            text = message_from(FORMAT_MESSAGE_FROM_HMODULE, winhttp, message_id, language_id);
        }
    }
    if (text.empty()) {
        const char16_t* known = system_message_text(message_id);
        if (!known) known = winhttp_message_text(message_id);
        if (known) {
            text = host::ustring(known) + u"\r\n";
        }
    }
    if (text.empty()) {
        ::SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    if (text.size() > size - 1) text.resize(size - 1);
    buffer = text;
    return static_cast<dword>(text.size());
}

win_bool CloseHandle(handle object) {
    if (!win32::find_native(object, win32::handle_kind::kernel)) return 0;
    win32::native_handles().remove(object);
    return 1;
}

win_bool QueryPerformanceFrequency(large_integer& frequency) {
    LARGE_INTEGER native{};
    if (!::QueryPerformanceFrequency(&native)) return 0;
    frequency.low_part = native.LowPart;
    frequency.high_part = static_cast<dword>(native.HighPart);
    return 1;
}

win_bool QueryPerformanceCounter(large_integer& count) {
    LARGE_INTEGER native{};
    if (!::QueryPerformanceCounter(&native)) return 0;
    count.low_part = native.LowPart;
    count.high_part = static_cast<dword>(native.HighPart);
    return 1;
}

}  // namespace platform
