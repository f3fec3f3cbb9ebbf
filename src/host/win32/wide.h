#pragma once
// No code but the Win32 backend should include this. host::ustring and the W entry points share
// one encoding in 16-bit units, so a text crosses over as it is, never converted.

#include <string>

#include "host/text.h"

namespace host::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The zero-terminated text of `text` as a W entry point takes it; valid while `text` lives.
inline const wchar_t* wide(const ustring& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline ustring from_wide(const wchar_t* text, std::size_t length) {
    return ustring(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace host::win32
