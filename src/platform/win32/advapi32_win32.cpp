// The registry calls, forwarded to advapi32.dll. Keys opened here sit in their own table; the
// predefined roots keep their Windows numbers and map to the system's root keys.

#include <memory>
#include <vector>

#include "host/handle_table.h"
#include "platform/advapi32.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

class open_key {
  public:
    explicit open_key(HKEY key) : key_(key) {}
    open_key(const open_key&) = delete;
    open_key& operator=(const open_key&) = delete;
    ~open_key() { ::RegCloseKey(key_); }
    HKEY get() const { return key_; }

  private:
    HKEY key_;
};

host::handle_table<open_key>& open_keys() {
    static host::handle_table<open_key> table;
    return table;
}

HKEY predefined(hkey key) {
    switch (key) {
        case hkey_classes_root:
            return HKEY_CLASSES_ROOT;
        case hkey_current_user:
            return HKEY_CURRENT_USER;
        case hkey_local_machine:
            return HKEY_LOCAL_MACHINE;
        case hkey_users:
            return HKEY_USERS;
        case hkey_current_config:
            return HKEY_CURRENT_CONFIG;
        default:
            return nullptr;
    }
}

// The system key of `key`, or null; `owner` keeps an opened key alive while it is used.
HKEY native_key(hkey key, std::shared_ptr<open_key>& owner) {
    if (HKEY root = predefined(key)) return root;
    owner = open_keys().find(key);
    return owner ? owner->get() : nullptr;
}

}  // namespace

lstatus RegOpenKeyExW(hkey key, host::ustring_view sub_key, dword options, dword sam_desired,
                      hkey& result) {
    std::shared_ptr<open_key> owner;
    const HKEY base = native_key(key, owner);
    if (!base) return ERROR_INVALID_HANDLE;
    HKEY opened = nullptr;
    const LSTATUS status =
        ::RegOpenKeyExW(base, win32::wide(sub_key).c_str(), options, sam_desired, &opened);
    if (status != ERROR_SUCCESS) return status;
    result = open_keys().add(std::make_shared<open_key>(opened));
    return ERROR_SUCCESS;
}

lstatus RegQueryValueExW(hkey key, host::ustring_view value_name, dword& type,
                         host::ustring& data) {
    std::shared_ptr<open_key> owner;
    const HKEY native = native_key(key, owner);
    if (!native) return ERROR_INVALID_HANDLE;
    const std::wstring name = win32::wide(value_name);
    // A value can change between asking its size and reading it: ask again while it grows.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD found_type = 0, size = 0;
        LSTATUS status =
            ::RegQueryValueExW(native, name.c_str(), nullptr, &found_type, nullptr, &size);
        if (status != ERROR_SUCCESS) return status;
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(native, name.c_str(), nullptr, &found_type,
                                    reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return status;
        type = found_type;
        if (found_type == REG_SZ || found_type == REG_EXPAND_SZ) {
            // Stored strings may or may not end in their zero.
            std::size_t length = size / sizeof(wchar_t);
            while (length > 0 && buffer[length - 1] == L'\0') --length;
            data = win32::from_wide(buffer.data(), length);
        } else {
            data.clear();
        }
        return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

lstatus RegEnumKeyExW(hkey key, dword index, host::ustring& name) {
    std::shared_ptr<open_key> owner;
    const HKEY native = native_key(key, owner);
    if (!native) return ERROR_INVALID_HANDLE;
    wchar_t buffer[256];  // key names are at most 255 characters
    DWORD length = static_cast<DWORD>(std::size(buffer));
    const LSTATUS status =
        ::RegEnumKeyExW(native, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) name = win32::from_wide(buffer, length);
    return status;
}

lstatus RegCloseKey(hkey key) {
    if (predefined(key)) return ERROR_SUCCESS;
    return open_keys().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform
