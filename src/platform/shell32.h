#pragma once
// Stand-ins for the shell32.dll functions the classes call. File associations come from the
// desktop's shared-mime-info and XDG data (through the registry view of advapi32.h), so the
// launch calls and the command lookup agree.

#include <cstdint>

#include "host/text.h"
#include "platform/kernel32.h"

namespace platform {

// Result > 32 on success; otherwise 2 file not found, 3 path not found, 5 access denied,
// 8 out of memory, 31 no association, ... A null pointer argument is passed as nullptr.
std::intptr_t ShellExecuteW(std::uint32_t hwnd, const host::ustring* operation,
                            const host::ustring* file, const host::ustring* parameters,
                            const host::ustring* directory, std::int32_t show_command);

constexpr dword see_mask_nocloseprocess = 0x40;

struct shellexecuteinfo {
    dword cbsize = 0;
    dword fmask = 0;
    std::uint32_t hwnd = 0;
    const host::ustring* lpverb = nullptr;
    const host::ustring* lpfile = nullptr;
    const host::ustring* lpparameters = nullptr;
    const host::ustring* lpdirectory = nullptr;
    std::int32_t nshow = 0;
    std::intptr_t hinstapp = 0;
    std::uintptr_t lpidlist = 0;
    std::uintptr_t lpclass = 0;
    std::uintptr_t hkeyclass = 0;
    dword dwhotkey = 0;
    std::uintptr_t hicon = 0;
    handle hprocess = 0;
};
// With see_mask_nocloseprocess, `hprocess` receives the started program's process handle
// (waiting on it waits for the program itself, not for a launcher that exits at once).
win_bool ShellExecuteExW(shellexecuteinfo& info);

struct shfileinfo {
    std::int32_t hicon = 0;
    std::int32_t iicon = 0;
    std::int32_t dwattributes = 0;
    char16_t szdisplayname[260] = {};
    char16_t sztypename[80] = {};
};
constexpr dword shgfi_typename = 0x400;
constexpr dword shgfi_usefileattributes = 0x10;
// With shgfi_typename | shgfi_usefileattributes: the type description of the name's
// extension into `sztypename`; returns 1 when filled, 0 otherwise.
std::uintptr_t SHGetFileInfoW(host::ustring_view path, dword file_attributes, shfileinfo& info,
                              dword info_size, dword flags);

}  // namespace platform
