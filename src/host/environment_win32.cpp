// <windows.h> comes first.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <string>

#include "host/environment.h"
#include "host/wide_text_win32.h"

namespace host {
namespace {

ustring variable(ustring_view name) {
    const std::wstring key = wide_copy(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) return from_wide(value.data(), length);
        value.resize(length);  // the size asked for counts the terminating zero
    }
}

// LOCALAPPDATA as the environment gives it, else the system's own name for the folder.
std::wstring local_application_data() {
    if (const ustring value = variable(u"LOCALAPPDATA"); value.size() > 2 && value[1] == u':')
        return wide_copy(value);
    wchar_t* base = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)))
        folder = base;
    ::CoTaskMemFree(base);
    return folder;
}

}  // namespace

// A folder under the user's profile, which only the user (and the system's administrators) may
// enter.
ustring user_cache_folder() {
    const std::wstring base = local_application_data();
    if (base.empty()) return {};
    const std::wstring folder = base + L"\\drovak";
    ::CreateDirectoryW(base.c_str(), nullptr);  // a LOCALAPPDATA that names a new folder
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return {};
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {};
    return from_wide(folder.data(), folder.size());
}

// Names are matched without regard to case, as Windows does.
std::vector<ustring> environment_values(ustring_view keyword) {
    if (ustring value = variable(keyword); !value.empty()) return {value};
    if (upper(keyword) == u"TEMP") {
        if (ustring folder = user_cache_folder(); !folder.empty()) return {folder};
    }
    return {};
}

ustring current_directory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return u".";
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length);
    }
    // "C:\" keeps its separator; any other folder is named without one.
    if (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
    return from_wide(buffer.data(), buffer.size());
}

}  // namespace host
