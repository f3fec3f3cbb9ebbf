#pragma once
// No code but the win32 stand-ins should include this. host::ustring and the W entry points
// share one encoding (UTF-16 in 16-bit units), so crossing over is a copy, never a conversion.

#include <string>

#include "host/text.h"

namespace platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// A zero-terminated copy for a W entry point.
inline std::wstring wide(host::ustring_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// Null for a null argument, as the W entry points take "no text".
inline const wchar_t* wide_or_null(const host::ustring* text, std::wstring& storage) {
    if (!text) return nullptr;
    storage = wide(*text);
    return storage.c_str();
}

inline host::ustring from_wide(const wchar_t* text, std::size_t length) {
    return host::ustring(reinterpret_cast<const char16_t*>(text), length);
}

inline host::ustring from_wide(const wchar_t* text) {
    return text ? from_wide(text, std::wcslen(text)) : host::ustring();
}

}  // namespace platform::win32
