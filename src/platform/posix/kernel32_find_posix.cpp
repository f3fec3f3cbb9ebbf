// Directory search, file-time conversion and memory copy. A search over "FOLDER\*.*" lists the
// folder's entries (with "." and "..", as Windows does) in byte order of their names; a name
// without wildcards looks up that one entry. Attributes follow the Windows meaning: a symbolic
// link carries the reparse-point bit beside the attributes of what it points to, so callers
// can decline to walk into linked folders. Entries that Windows folders cannot hold (pipes,
// sockets, devices) are not listed: reading one would block or never end.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/file.h"
#include "platform/kernel32.h"
#include "platform/posix/kernel_object.h"

namespace platform {
namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t unix_epoch_in_filetime = 116444736000000000ull;
constexpr std::int64_t ticks_per_second = 10'000'000;

struct directory_search : posix::kernel_object {
    std::string folder;  // native path with a trailing '/'
    std::vector<std::string> names;
    std::size_t next = 0;
};

std::uint64_t to_ticks(const filetime& time) {
    return (std::uint64_t{time.dwhighdatetime} << 32) | time.dwlowdatetime;
}

filetime from_ticks(std::uint64_t ticks) {
    return {static_cast<dword>(ticks), static_cast<dword>(ticks >> 32)};
}

filetime filetime_from_timespec(const timespec& time) {
    const std::int64_t ticks = static_cast<std::int64_t>(time.tv_sec) * ticks_per_second +
                               time.tv_nsec / 100 +
                               static_cast<std::int64_t>(unix_epoch_in_filetime);
    return from_ticks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

// Windows wildcards, ASCII letters compared without case: '*' any run, '?' one character;
// "*.*" matches every name, also one without a dot.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") pattern = "*";
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != name.npos;
}

// Fills `data` for the entry `name` at `path`; false (last error set) when it cannot be examined.
// `listable` tells whether a folder listing shows it: files, folders and links to them.
bool describe(const std::string& path, std::string_view name, win32_find_data& data,
              bool& listable) {
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return false;
    }
    struct stat info = link_info;
    const bool is_link = S_ISLNK(link_info.st_mode);
    // A dangling link is still an entry of the folder; it describes itself.
    if (is_link && ::stat(path.c_str(), &info) != 0) info = link_info;
    listable = S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode);

    data = win32_find_data{};
    dword attributes = 0;
    if (S_ISDIR(info.st_mode)) attributes |= file_attribute_directory;
    if (S_ISREG(info.st_mode)) attributes |= file_attribute_archive;
    if ((info.st_mode & 0222) == 0) attributes |= file_attribute_readonly;
    if (name.size() > 1 && name.front() == '.' && name != "..") attributes |= file_attribute_hidden;
    if (is_link) attributes |= file_attribute_reparse_point;
    if (attributes == 0) attributes = file_attribute_normal;
    data.dwfileattributes = attributes;

    data.ftcreationtime = filetime_from_timespec(info.st_ctim);
    data.ftlastaccesstime = filetime_from_timespec(info.st_atim);
    data.ftlastwritetime = filetime_from_timespec(info.st_mtim);
    const auto size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    data.nfilesizehigh = static_cast<dword>(size >> 32);
    data.nfilesizelow = static_cast<dword>(size);

    const host::ustring text = host::from_codepage(name);
    const std::size_t count = std::min(text.size(), std::size(data.cfilename) - 1);
    std::copy_n(text.begin(), count, data.cfilename);
    return true;
}

// Delivers the next listable entry of `search` into `data`; false with 18 at the end.
bool deliver_next(directory_search& search, win32_find_data& data) {
    while (search.next < search.names.size()) {
        const std::string& name = search.names[search.next++];
        bool listable = false;
        // An entry that vanished since the folder was read is passed over.
        if (describe(search.folder + name, name, data, listable) && listable) return true;
    }
    SetLastError(error_no_more_files);
    return false;
}

}  // namespace

handle FindFirstFileW(host::ustring_view file_name, win32_find_data& find_data) {
    const std::string path = host::native_path(file_name);
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pattern.empty()) {
        SetLastError(path.empty() ? error_path_not_found : error_file_not_found);
        return invalid_handle_value;
    }

    auto search = std::make_shared<directory_search>();
    search->folder = folder;
    if (!has_wildcard(pattern)) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            SetLastError(error_path_not_found);
            return invalid_handle_value;
        }
        bool listable = false;
        if (!describe(path, pattern, find_data, listable)) return invalid_handle_value;
    } else {
        DIR* directory = ::opendir(folder.c_str());
        if (!directory) {
            SetLastError(errno == ENOENT || errno == ENOTDIR ? error_path_not_found
                                                             : win32_error_from_errno(errno));
            return invalid_handle_value;
        }
        while (const dirent* entry = ::readdir(directory)) {
            if (wildcard_match(pattern, entry->d_name)) search->names.emplace_back(entry->d_name);
        }
        ::closedir(directory);
        std::sort(search->names.begin(), search->names.end());
        if (!deliver_next(*search, find_data)) {
            SetLastError(error_file_not_found);
            return invalid_handle_value;
        }
    }
    return posix::kernel_objects().add(std::move(search));
}

win_bool FindNextFileW(handle find, win32_find_data& find_data) {
    const auto search = posix::find_kernel_object<directory_search>(find);
    if (!search) return 0;
    return deliver_next(*search, find_data) ? 1 : 0;
}

win_bool FindClose(handle find) {
    if (!posix::find_kernel_object<directory_search>(find)) return 0;
    posix::kernel_objects().remove(find);
    return 1;
}

// The local time of the moment itself (with the daylight-saving rule in force then), so a
// file's time reads the same as the system's own listings show it.
win_bool FileTimeToLocalFileTime(const filetime& file_time, filetime& local_file_time) {
    const std::uint64_t ticks = to_ticks(file_time);
    const auto seconds = static_cast<std::int64_t>(ticks / ticks_per_second) -
                         static_cast<std::int64_t>(unix_epoch_in_filetime / ticks_per_second);
    const auto moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (!::localtime_r(&moment, &local)) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    const std::int64_t shifted = static_cast<std::int64_t>(ticks) +
                                 static_cast<std::int64_t>(local.tm_gmtoff) * ticks_per_second;
    if (shifted < 0) {
        SetLastError(error_invalid_parameter);
        return 0;
    }
    local_file_time = from_ticks(static_cast<std::uint64_t>(shifted));
    return 1;
}

win_bool FileTimeToSystemTime(const filetime& file_time, systemtime& system_time) {
    const std::uint64_t ticks = to_ticks(file_time);
    if (ticks >= 0x8000000000000000ull) {  // Windows refuses times with the top bit set
        SetLastError(error_invalid_parameter);
        return 0;
    }
    const std::uint64_t total_seconds = ticks / ticks_per_second;
    std::int64_t days = static_cast<std::int64_t>(total_seconds / 86400);
    const std::uint64_t second_of_day = total_seconds % 86400;
    // 1601-01-01 was a Monday.
    system_time.wdayofweek = static_cast<std::uint16_t>((days + 1) % 7);
    // Civil date from a day count (proleptic Gregorian), counted from 0000-03-01.
    days += 584694;  // days from 0000-03-01 to 1601-01-01
    const std::int64_t era = days / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    system_time.wyear = static_cast<std::uint16_t>(year);
    system_time.wmonth = static_cast<std::uint16_t>(month);
    system_time.wday = static_cast<std::uint16_t>(day);
    system_time.whour = static_cast<std::uint16_t>(second_of_day / 3600);
    system_time.wminute = static_cast<std::uint16_t>(second_of_day / 60 % 60);
    system_time.wsecond = static_cast<std::uint16_t>(second_of_day % 60);
    system_time.wmilliseconds = static_cast<std::uint16_t>(ticks % ticks_per_second / 10000);
    return 1;
}

void RtlMoveMemory(void* destination, const void* source, std::size_t length) {
    if (length > 0) std::memmove(destination, source, length);
}

}  // namespace platform
