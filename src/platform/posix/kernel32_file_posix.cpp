// CreateFileW, ReadFile, WriteFile, MoveFileExW and DeleteFileW over POSIX descriptors.
//
// Windows sharing is enforced with open-file-description locks on bytes far beyond any real
// data, so it holds between processes and is released with the descriptor. Every opener holds
// a shared lock on "I have read/write access" and on "I deny read/write to others"; an opener
// then fails when another opener holds what it may not live with. Both take their locks first
// and test afterwards, so of two racing openers neither can slip past the other. The host's
// file service (host/file_posix.cpp) locks two bytes just below these: a file it holds
// exclusively is refused here, and files held here refuse its exclusive openers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/file.h"
#include "platform/kernel32.h"
#include "platform/posix/kernel_object.h"

namespace platform {
namespace {

constexpr off_t host_write_byte = off_t{1} << 60;      // held exclusively: no other writers
constexpr off_t host_read_byte = host_write_byte + 1;  // held exclusively: nobody else
constexpr off_t read_access_byte = host_write_byte + 16;
constexpr off_t write_access_byte = read_access_byte + 1;
constexpr off_t deny_read_byte = read_access_byte + 2;
constexpr off_t deny_write_byte = read_access_byte + 3;

struct file_object : posix::kernel_object {
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    ~file_object() override {
        if (fd >= 0) ::close(fd);
    }
};

// Holds a shared lock on `length` bytes from `at`.
bool hold_shared(int fd, off_t at, off_t length = 1) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when an opener other than `fd` holds a lock on any of `length` bytes from `at`.
bool held_by_other(int fd, off_t at, off_t length = 1) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

bool any_holder(int fd) {
    return held_by_other(fd, host_write_byte, deny_write_byte - host_write_byte + 1);
}

// Takes the opener's locks, one call per run of neighbouring bytes, and checks them against
// everybody else's; false on a conflict. A file the opener has just created can have no
// other opener, so it skips the checks.
bool share(int fd, bool reads, bool writes, dword share_mode, bool just_created) {
    const bool deny_read = (share_mode & file_share_read) == 0;
    const bool deny_write = (share_mode & file_share_write) == 0;
    // The host's read byte is held by everybody: refused if someone holds it exclusively.
    const bool wanted[] = {writes, true, reads, writes, deny_read, deny_write};
    const off_t bytes[] = {host_write_byte,   host_read_byte, read_access_byte,
                           write_access_byte, deny_read_byte, deny_write_byte};
    for (std::size_t i = 0; i < std::size(bytes);) {
        if (!wanted[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < std::size(bytes) && wanted[end] && bytes[end] == bytes[end - 1] + 1) ++end;
        if (!hold_shared(fd, bytes[i], static_cast<off_t>(end - i))) return false;
        i = end;
    }
    if (just_created) return true;
    if (reads && held_by_other(fd, deny_read_byte)) return false;
    if (writes && held_by_other(fd, deny_write_byte)) return false;
    if (deny_read && held_by_other(fd, read_access_byte)) return false;
    if (deny_write && held_by_other(fd, write_access_byte)) return false;
    return true;
}

handle fail(dword code) {
    SetLastError(code);
    return invalid_handle_value;
}

win_bool fail_bool(dword code) {
    SetLastError(code);
    return 0;
}

// The result of a POSIX call that failed, as the Windows file calls report it.
dword file_error(int error_number) {
    return error_number == ELOOP ? error_access_denied : win32_error_from_errno(error_number);
}

// Windows tells a missing file (2) from a missing folder on the way to it (3).
dword missing(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return error_file_not_found;
    struct stat info {};
    return ::stat(path.substr(0, slash).c_str(), &info) == 0 ? error_file_not_found
                                                             : error_path_not_found;
}

// Refusal reason for replacing or deleting `path`, or 0 when nothing stands in the way.
dword busy_or_folder(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    if (S_ISDIR(info.st_mode)) return error_access_denied;
    if (!S_ISREG(info.st_mode)) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    const bool busy = any_holder(fd);
    ::close(fd);
    return busy ? error_sharing_violation : 0;
}

}  // namespace

handle CreateFileW(host::ustring_view file_name, dword desired_access, dword share_mode,
                   std::uintptr_t, dword creation_disposition, dword, handle) {
    const std::string path = host::native_path(file_name);
    if (path.empty()) return fail(error_path_not_found);
    const bool reads = (desired_access & generic_read) != 0;
    const bool writes = (desired_access & generic_write) != 0;
    bool create = false, exclusive = false, truncate = false;
    switch (creation_disposition) {
        case create_new:
            create = exclusive = true;
            break;
        case create_always:
            create = truncate = true;
            break;
        case open_existing:
            break;
        case open_always:
            create = true;
            break;
        case truncate_existing:
            truncate = true;
            break;
        default:
            return fail(error_invalid_parameter);
    }
    if (truncate && !writes) return fail(error_invalid_parameter);

    // Writers never follow a symlink planted at the name.
    int flags = O_CLOEXEC | O_NOCTTY | (writes ? O_NOFOLLOW : 0);
    int mode = O_RDWR;  // the access the descriptor got
    const auto open_as = [&](int extra) {
        mode = O_RDWR;
        int fd = ::open(path.c_str(), flags | mode | extra, 0666);
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            mode = writes ? O_WRONLY : O_RDONLY;
            fd = ::open(path.c_str(), flags | mode | extra, 0666);
        }
        return fd;
    };
    bool existed = true;
    int fd = -1;
    if (exclusive) {
        fd = open_as(O_CREAT | O_EXCL);
        existed = false;
    } else {
        fd = open_as(0);
        if (fd < 0 && errno == ENOENT && create) {
            fd = open_as(O_CREAT | O_EXCL);
            existed = false;
        }
    }
    if (fd < 0) return fail(errno == ENOENT ? missing(path) : file_error(errno));

    auto object = std::make_shared<file_object>();
    object->fd = fd;
    object->can_read = reads && mode != O_WRONLY;
    object->can_write = writes && mode != O_RDONLY;
    if (reads && !object->can_read) return fail(error_access_denied);
    // A file this call created is a new regular file; anything else is looked at.
    struct stat info {};
    if (existed && (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)))
        return fail(error_access_denied);
    if (mode != O_WRONLY && !share(fd, reads, writes, share_mode, !existed))
        return fail(error_sharing_violation);
    // Truncation waits for the locks, so a file in use is never cut.
    if (truncate && existed && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0)
        return fail(file_error(errno));
    const handle h = posix::kernel_objects().add(std::move(object));
    SetLastError(
        existed && (creation_disposition == create_always || creation_disposition == open_always)
            ? error_already_exists
            : error_success);
    return h;
}

win_bool ReadFile(handle file, void* buffer, dword bytes_to_read, dword& bytes_read,
                  std::uintptr_t) {
    bytes_read = 0;
    const auto object = posix::find_kernel_object<file_object>(file);
    if (!object) return 0;
    if (!object->can_read) return fail_bool(error_access_denied);
    auto* out = static_cast<char*>(buffer);
    while (bytes_read < bytes_to_read) {
        const ssize_t n = ::read(object->fd, out + bytes_read, bytes_to_read - bytes_read);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_bool(errno == EIO ? error_read_fault : file_error(errno));
        }
        if (n == 0) break;
        bytes_read += static_cast<dword>(n);
    }
    SetLastError(error_success);
    return 1;
}

win_bool WriteFile(handle file, const void* buffer, dword bytes_to_write, dword& bytes_written,
                   std::uintptr_t) {
    bytes_written = 0;
    const auto object = posix::find_kernel_object<file_object>(file);
    if (!object) return 0;
    if (!object->can_write) return fail_bool(error_access_denied);
    const auto* in = static_cast<const char*>(buffer);
    while (bytes_written < bytes_to_write) {
        const ssize_t n = ::write(object->fd, in + bytes_written, bytes_to_write - bytes_written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_bool(file_error(errno));
        }
        bytes_written += static_cast<dword>(n);
    }
    SetLastError(error_success);
    return 1;
}

win_bool MoveFileExW(host::ustring_view existing, host::ustring_view new_name, dword flags) {
    if ((flags & movefile_delay_until_reboot) != 0) return fail_bool(error_not_supported);
    const std::string from = host::native_path(existing);
    const std::string to = host::native_path(new_name);
    if (from.empty() || to.empty()) return fail_bool(error_path_not_found);
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        return fail_bool(errno == ENOENT ? missing(from) : file_error(errno));
    // Windows refuses to move a file that is open (without delete sharing) as well.
    if (busy_or_folder(from) == error_sharing_violation) return fail_bool(error_sharing_violation);
    if (::lstat(to.c_str(), &info) == 0) {
        if ((flags & movefile_replace_existing) == 0) return fail_bool(error_already_exists);
        if (const dword refusal = busy_or_folder(to); refusal != 0) return fail_bool(refusal);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return fail_bool(file_error(errno));
    SetLastError(error_success);
    return 1;
}

win_bool DeleteFileW(host::ustring_view file_name) {
    const std::string path = host::native_path(file_name);
    if (path.empty()) return fail_bool(error_path_not_found);
    if (const dword refusal = busy_or_folder(path); refusal != 0) return fail_bool(refusal);
    if (::unlink(path.c_str()) != 0) return fail_bool(file_error(errno));
    SetLastError(error_success);
    return 1;
}

dword GetFileAttributesW(host::ustring_view file_name) {
    const std::string path = host::native_path(file_name);
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        SetLastError(path.empty() ? error_path_not_found : file_error(errno));
        return invalid_file_attributes;
    }
    dword attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= file_attribute_directory;
    else if (S_ISLNK(info.st_mode))
        attributes |= file_attribute_reparse_point;
    else
        attributes |= file_attribute_archive;
    if ((info.st_mode & S_IWUSR) == 0) attributes |= file_attribute_readonly;
    const auto slash = path.find_last_of('/');
    if (path[slash == std::string::npos ? 0 : slash + 1] == '.')
        attributes |= file_attribute_hidden;
    SetLastError(error_success);
    return attributes;
}

}  // namespace platform
