// SHGetFileInfoW, forwarded to shell32.dll.

#include <cstring>

#include "platform/shell32.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::uintptr_t SHGetFileInfoW(host::ustring_view path, dword file_attributes, shfileinfo& info,
                              dword, dword flags) {
    // An icon would be a handle to release; only texts are asked for here.
    constexpr dword icon_flags = SHGFI_ICON | SHGFI_SYSICONINDEX;
    // Icon or icon-index requests are refused with ERROR_INVALID_PARAMETER.
    if (flags & icon_flags) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SHFILEINFOW native{};
    const DWORD_PTR result = ::SHGetFileInfoW(win32::wide(path).c_str(), file_attributes, &native,
                                              sizeof(native), flags);
    // A zero result leaves info untouched.
    if (result == 0) return 0;
    // hicon is always cleared, since no icon is requested. The arrays are copied whole, and the
    // static_asserts guarantee that both layouts have the same sizes.
    info.hicon = 0;
    info.iicon = native.iIcon;
    info.dwattributes = static_cast<std::int32_t>(native.dwAttributes);
    static_assert(sizeof(info.szdisplayname) == sizeof(native.szDisplayName));
    static_assert(sizeof(info.sztypename) == sizeof(native.szTypeName));
    std::memcpy(info.szdisplayname, native.szDisplayName, sizeof(info.szdisplayname));
    std::memcpy(info.sztypename, native.szTypeName, sizeof(info.sztypename));
    return result;
}

}  // namespace platform
