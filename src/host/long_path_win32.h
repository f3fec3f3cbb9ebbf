#pragma once
// For the Windows files of the host and of the platform stand-ins: paths as the W entry points
// take them beyond MAX_PATH (260 characters).

#include <string>

#include "host/text.h"

namespace host {

// "\\?\" + the full path of `name` ("\\?\UNC\server\share\..." for a share), so that a folder
// path and a name may be as long as the system allows. A path in a device form already
// ("\\?\...", "\\.\...") and a name the system reads as a device ("NUL") stay as they are.
std::wstring long_path(ustring_view name);

}  // namespace host
