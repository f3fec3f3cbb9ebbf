/*
 * Resolves a full registry path by its root name and reads from it through the advapi32 calls.
 * open_path splits the path at the first backslash, matches the root name ignoring case, and opens
 * the rest under that root. registry_get and registry_keys each open the key, read from it and
 * close it again before returning, so no key stays open between calls.
 */
#include "platform/registry.h"

#include <array>
#include <optional>

#include "platform/advapi32.h"

namespace platform {
namespace {

// Both sides are upper-cased before comparing, so "hkey_users" matches "HKEY_USERS".
bool equal_ignoring_case(host::ustring_view a, host::ustring_view b) {
    return host::upper(a) == host::upper(b);
}

// Opens the key of a full path; 0 when the root is unknown or the key does not exist.
hkey open_path(host::ustring_view path) {
    static constexpr std::array<std::pair<const char16_t*, hkey>, 5> roots{{
        {u"HKEY_CLASSES_ROOT", hkey_classes_root},
        {u"HKEY_CURRENT_USER", hkey_current_user},
        {u"HKEY_LOCAL_MACHINE", hkey_local_machine},
        {u"HKEY_USERS", hkey_users},
        {u"HKEY_CURRENT_CONFIG", hkey_current_config},
    }};
    const auto separator = path.find(u'\\');
    const auto root_name = path.substr(0, separator);
    const auto sub_key =
        separator == host::ustring_view::npos ? host::ustring_view() : path.substr(separator + 1);
    for (const auto& [name, root] : roots) {
        if (!equal_ignoring_case(root_name, name)) continue;
        hkey key = 0;
        return RegOpenKeyExW(root, sub_key, 0, key_read, key) == 0 ? key : 0;
    }
    return 0;
}

}  // namespace

int registry_get(host::ustring_view key, host::ustring_view value_name, registry_value_type type,
                 host::ustring& value) {
    const hkey opened = open_path(key);
    if (opened == 0) return -1;
    dword found_type = 0;
    host::ustring data;
    const lstatus status = RegQueryValueExW(opened, value_name, found_type, data);
    RegCloseKey(opened);
    // A value of another type, such as a plain string asked for as expandable, counts as absent.
    if (status != 0 || found_type != static_cast<dword>(type)) return -1;
    value = std::move(data);
    return 1;
}

int registry_keys(host::ustring_view key, std::vector<host::ustring>& subkeys) {
    const hkey opened = open_path(key);
    if (opened == 0) return -1;
    std::vector<host::ustring> names;
    host::ustring name;
    for (dword index = 0; RegEnumKeyExW(opened, index, name) == 0; ++index) names.push_back(name);
    RegCloseKey(opened);
    subkeys = std::move(names);
    return 1;
}

}  // namespace platform
