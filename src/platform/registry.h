#pragma once
// The host's registry service over the advapi32 calls: keys addressed by a full path that
// starts with the root key's name, as in "HKEY_CLASSES_ROOT\.txt".

#include <vector>

#include "host/text.h"

namespace platform {

enum class registry_value_type { string = 1, expandable_string = 2 };

// Reads the value `value_name` ("" for the key's default value) into `value`: 1 when it exists
// with the type asked for, -1 otherwise (then `value` is left as it was).
int registry_get(host::ustring_view key, host::ustring_view value_name, registry_value_type type,
                 host::ustring& value);
// The names of the key's subkeys in the registry's order: 1, or -1 when the key cannot be
// opened (then `subkeys` is left as it was).
int registry_keys(host::ustring_view key, std::vector<host::ustring>& subkeys);

}  // namespace platform
