// FindMimeFromData, forwarded to urlmon.dll.

#include "platform/urlmon.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::uint32_t FindMimeFromData(std::uintptr_t, const host::ustring* url, const void* buffer,
                               std::uint32_t size, const host::ustring* mime_proposed,
                               std::uint32_t mime_flags, std::uintptr_t& mime_out, std::uint32_t) {
    thread_local host::ustring result;
    mime_out = 0;
    std::wstring name, proposed;
    LPWSTR found = nullptr;
    // No bytes leave the name to decide: urlmon looks the name up only when it gets no buffer.
    void* data = size == 0 ? nullptr : const_cast<void*>(buffer);
    const HRESULT status =
        ::FindMimeFromData(nullptr, win32::wide_or_null(url, name), data, size,
                           win32::wide_or_null(mime_proposed, proposed), mime_flags, &found, 0);
    if (FAILED(status) || !found) return static_cast<std::uint32_t>(status);
    // The system's text is the caller's to free: keep a copy that lives as long as promised.
    result = win32::from_wide(found);
    ::CoTaskMemFree(found);
    mime_out = reinterpret_cast<std::uintptr_t>(result.c_str());
    return 0;
}

}  // namespace platform
