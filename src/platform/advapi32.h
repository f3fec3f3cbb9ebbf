#pragma once
// Stand-ins for the advapi32.dll registry calls, read only. On POSIX HKEY_CLASSES_ROOT is a
// view over the desktop's file associations (shared-mime-info, XDG mimeapps.list and .desktop
// entries):
//   HKEY_CLASSES_ROOT\.EXT                        default value: the MIME type of the extension
//   HKEY_CLASSES_ROOT\TYPE                        a MIME type, or a URL scheme such as "http"
//   HKEY_CLASSES_ROOT\TYPE\shell                  default value "open" when the type has a
//                                                 default application; subkeys "open" and the
//                                                 application's desktop actions
//   HKEY_CLASSES_ROOT\TYPE\shell\VERB\command     default value: the Exec line of the default
//                                                 application (or action), %f %F %u %U as %1
// HKEY_CLASSES_ROOT itself lists no subkeys (its keys are reached by name); other roots hold
// no keys. Names compare without regard to ASCII case, as on Windows.
// The calls return the Windows error code (0 = success) and leave the last-error code alone.

#include <cstdint>

#include "host/text.h"
#include "platform/kernel32.h"

namespace platform {

using hkey = std::uint32_t;
using lstatus = std::int32_t;

constexpr hkey hkey_classes_root = 0x80000000u;
constexpr hkey hkey_current_user = 0x80000001u;
constexpr hkey hkey_local_machine = 0x80000002u;
constexpr hkey hkey_users = 0x80000003u;
constexpr hkey hkey_current_config = 0x80000005u;

constexpr dword reg_sz = 1;
constexpr dword reg_expand_sz = 2;
constexpr dword key_read = 0x20019;

constexpr lstatus error_more_data = 234;
constexpr lstatus error_no_more_items = 259;

// Opens `sub_key` ("A\B\C", "" for `key` itself) below an open key or a root; `result`
// receives the new key. 2 when there is no such key.
lstatus RegOpenKeyExW(hkey key, host::ustring_view sub_key, dword options, dword sam_desired,
                      hkey& result);
// The value `value_name` ("" for the key's default value) with its type. 2 when absent.
lstatus RegQueryValueExW(hkey key, host::ustring_view value_name, dword& type, host::ustring& data);
// The name of subkey number `index` (from 0); 259 past the last one.
lstatus RegEnumKeyExW(hkey key, dword index, host::ustring& name);
lstatus RegCloseKey(hkey key);

}  // namespace platform
