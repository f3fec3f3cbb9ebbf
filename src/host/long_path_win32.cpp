#include "host/long_path_win32.h"

#include <windows.h>

#include "host/wide_text_win32.h"

namespace host {
namespace {

bool starts_with(const std::wstring& text, const wchar_t* start) {
    return text.rfind(start, 0) == 0;
}

}  // namespace

std::wstring long_path(ustring_view name) {
    std::wstring path = wide_copy(name);
    if (path.empty() || starts_with(path, LR"(\\?\)") || starts_with(path, LR"(\\.\)")) return path;
    // The long form is taken as it is: the system no longer turns "/" into "\", nor resolves
    // "." and "..", so the full path is made first.
    std::wstring full(MAX_PATH, L'\0');
    DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    // A device ("NUL", "C:\x\com1.txt") is reached by its plain name as before: the system
    // answers about it (attributes, file type) only under that name.
    if (starts_with(full, LR"(\\.\)") || starts_with(full, LR"(\\?\)")) return path;
    if (starts_with(full, LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

}  // namespace host
