#include <unistd.h>

#include <string>

#include "host/program_location.h"

namespace host {

// /proc/self/exe names the program's file with links resolved, so a program started through
// a link finds the folder it really lives in.
ustring program_folder() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            break;
        }
        if (path.size() >= (std::size_t{1} << 16)) return {};
        path.resize(path.size() * 2);
    }
    // Host paths take "\" for a separator, so a folder whose name holds one cannot be named
    // here; an unknown folder is safer than a wrong one.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.find('\\') != std::string::npos) return {};
    return from_codepage(slash == 0 ? std::string("/") : path.substr(0, slash));
}

}  // namespace host
