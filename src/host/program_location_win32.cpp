/*
 * Asks Windows for the running program's file name in UTF-16, growing the buffer until the whole
 * name fits, then cuts the name at its last separator.
 */
#include <windows.h>

#include <string>

#include "host/program_location.h"
#include "host/wide_text_win32.h"

namespace host {

ustring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the name was cut, so the buffer doubles from
        // MAX_PATH (260) to 520, 1040 and on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};  // longer than any Windows path
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    // A drive's root keeps its separator ("C:\").
    const std::size_t end =
        separator > 0 && path[separator - 1] == L':' ? separator + 1 : separator;
    return from_wide(path.data(), end);
}

}  // namespace host
