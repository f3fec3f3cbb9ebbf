#pragma once
// No code but the win32 stand-ins should include this: the host's crossing between its texts
// and the W entry points, and the stand-ins' own forms of it.

#include <cwchar>
#include <string>

#include "host/text.h"
#include "host/wide_text_win32.h"

namespace platform::win32 {

using host::from_wide;

// A zero-terminated copy for a W entry point.
inline std::wstring wide(host::ustring_view text) {
    return host::wide_copy(text);
}

// Null for a null argument, as the W entry points take "no text".
inline const wchar_t* wide_or_null(const host::ustring* text, std::wstring& storage) {
    if (!text) return nullptr;
    storage = wide(*text);
    return storage.c_str();
}

inline host::ustring from_wide(const wchar_t* text) {
    return text ? from_wide(text, std::wcslen(text)) : host::ustring();
}

}  // namespace platform::win32
