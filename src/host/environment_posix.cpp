#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/environment.h"

namespace host {

// Names are matched as given (POSIX names are case-sensitive); the TEMP fallback applies to
// the keyword in any case, as Windows names are not.
std::vector<ustring> environment_values(ustring_view keyword) {
    const std::string name = to_codepage(keyword);
    const char* value = std::getenv(name.c_str());
    if (value && *value) return {from_codepage(value)};
    if (upper(keyword) == u"TEMP") {
        // Windows always has TEMP; here it is usually unset, and the drive root it would lead
        // to is not writable. The platform's temporary folder takes its place.
        const char* tmpdir = std::getenv("TMPDIR");
        return {from_codepage(tmpdir && *tmpdir ? tmpdir : "/tmp")};
    }
    return {};
}

ustring current_directory() {
    std::string buffer(256, '\0');
    while (!getcwd(buffer.data(), buffer.size())) {
        // A folder that was removed while in use, or one above it that may not be read, has
        // no name to give; "." still means it, and nothing built on an empty name (which
        // would lead to the root) ever comes out of it.
        if (errno != ERANGE) return u".";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return from_codepage(buffer);
}

}  // namespace host
