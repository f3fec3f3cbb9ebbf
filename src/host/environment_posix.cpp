#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/environment.h"
#include "host/file.h"

namespace host {

namespace {

// `folder` + "/drovak" as a folder only this user can enter: created with mode 0700, or an
// existing real folder (not a link) of this user's, its mode tightened to 0700. Empty when it
// cannot be had.
std::string private_subfolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return {};
    const std::string path = folder + "/drovak";
    ::mkdir(folder.c_str(), 0700);  // ~/.cache may not exist yet
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return {};
    return path;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home_folder() {
    std::string home = variable("HOME");
    if (home.empty())
        if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    return home;
}

// Where the archive goes when TEMP does not say: a folder of this user's alone. A fixed name
// in a folder that every user can write to would let anyone plant that name first. The
// last resort is such a folder, but one that this user created and owns.
std::string private_temporary_folder() {
    const std::string cache = variable("XDG_CACHE_HOME");
    const std::string home = home_folder();
    for (const std::string& base :
         {variable("XDG_RUNTIME_DIR"), cache, home.empty() ? std::string() : home + "/.cache"}) {
        if (std::string folder = private_subfolder(base); !folder.empty()) return folder;
    }
    const std::string last_resort = "/tmp/drovak-" + std::to_string(::geteuid());
    struct stat info {};
    if (::mkdir(last_resort.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (::lstat(last_resort.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return {};
    return last_resort;
}

}  // namespace

ustring user_cache_folder() {
    std::string cache = variable("XDG_CACHE_HOME");
    if (cache.empty() || cache[0] != '/') {
        const std::string home = home_folder();
        cache = home.empty() ? std::string() : home + "/.cache";
    }
    return from_codepage(private_subfolder(cache));
}

// Names are matched as given (POSIX names are case-sensitive); the TEMP fallback applies to
// the keyword in any case, as Windows names are not.
std::vector<ustring> environment_values(ustring_view keyword) {
    const std::string name = to_codepage(keyword);
    const char* value = std::getenv(name.c_str());
    if (value && *value) return {from_codepage(value)};
    if (upper(keyword) == u"TEMP") {
        // Windows always has TEMP; here it is usually unset, and the drive root it would lead
        // to is not writable.
        const std::string folder = private_temporary_folder();
        if (!folder.empty()) return {from_codepage(folder)};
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
    // A name that would lead to another folder as a host path ("\" is a separator there, and a
    // code page may not give every byte back) is not used: "." is the folder itself.
    ustring folder = from_codepage(buffer);
    return native_path(folder) == buffer ? folder : u".";
}

}  // namespace host
