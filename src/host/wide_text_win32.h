#pragma once
// For the Windows files of the host and of the platform stand-ins. host::ustring and the W entry
// points share one encoding in 16-bit units, so a text crosses over as it is, never converted.

#include <string>

#include "host/text.h"

namespace host {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The zero-terminated text of `text` as a W entry point takes it; valid while `text` lives.
inline const wchar_t* wide(const ustring& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// A zero-terminated copy of a part of a text, for a W entry point.
inline std::wstring wide_copy(ustring_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

inline ustring from_wide(const wchar_t* text, std::size_t length) {
    return ustring(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace host
