// The host's file service on POSIX. Locks are open-file-description locks (F_OFD_SETLK), held
// for as long as the file is open and released with its descriptor.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "host/failure_point.h"
#include "host/file.h"
#include "host/file_native.h"
#include "host/file_numbers.h"
#include "host/file_write_outcome.h"

namespace host {
namespace {

struct open_file {
    int fd = -1;
    file_mode mode;
    std::string pending;  // line mode: bytes read but not yet handed out
    bool at_end = false;
    ~open_file() {
        if (fd >= 0) ::close(fd);
    }
};

file_numbers<open_file>& table() {
    static file_numbers<open_file> files;
    return files;
}

std::shared_ptr<open_file> find_file(int number) {
    return table().find(number);
}

int add_file(std::unique_ptr<open_file> file) {
    return table().add(std::move(file));
}

// Two lock bytes far beyond any real data stand for the two promises a lock makes: whoever
// holds the write byte exclusively keeps other writers out; whoever holds the read byte
// exclusively keeps everybody out. Every opener takes the bytes it needs, shared or exclusive,
// without waiting, so a conflicting open fails at once.
constexpr off_t write_byte = off_t{1} << 60;
constexpr off_t read_byte = write_byte + 1;

bool lock_byte(int fd, off_t at, short type) {
    if (type == F_WRLCK && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) type = F_RDLCK;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool take_locks(int fd, file_access access, file_lock lock) {
    const bool exclusive_write = lock != file_lock::shared;
    const bool exclusive_read = lock == file_lock::lock_read_write;
    if (access == file_access::write || exclusive_write) {
        if (!lock_byte(fd, write_byte, exclusive_write ? F_WRLCK : F_RDLCK)) return false;
    }
    return lock_byte(fd, read_byte, exclusive_read ? F_WRLCK : F_RDLCK);
}

// A call that the tests make fail fails as a disk that cannot be read or written does.
bool simulated_failure() {
    if (!failure_point::fails_here()) return false;
    errno = EIO;
    return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The separators are found in the text, before it is converted: a character that the code page
// turns into the byte of "\" (the yen sign of the Japanese code pages) stays a part of its name.
std::string native_path(ustring_view name) {
    ustring text(name);
    for (auto& c : text)
        if (c == u'\\') c = u'/';
    return to_codepage(text);
}

bool file_name_reaches_system_as_itself(ustring_view name) {
    const std::string bytes = to_codepage(name);
    return bytes.find_first_of("/\\") == std::string::npos && from_codepage(bytes) == name;
}

namespace {
// Opens without waiting: a FIFO or device planted at the name must not hang the caller.
int open_nonblocking(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Only regular files are files here; the descriptor goes back to blocking I/O.
bool regular_file(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
}
}  // namespace

int file_open(ustring_view name, file_mode mode, file_access access, file_lock lock,
              file_write_mode write_mode) {
    if (simulated_failure()) return -1;
    const std::string path = native_path(name);
    if (path.empty()) return -1;
    int flags = O_CLOEXEC | O_NOCTTY;
    int fd;
    if (access == file_access::read) {
        // An exclusive lock needs a descriptor open for writing; a file we may only read
        // is opened read-only and then locks only as far as that allows.
        fd = lock == file_lock::shared ? -1 : open_nonblocking(path, flags | O_RDWR);
        if (fd < 0) fd = open_nonblocking(path, flags | O_RDONLY);
    } else {
        // Never write through a symlink planted at the name.
        flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
        if (write_mode == file_write_mode::append) flags |= O_APPEND;
        fd = open_nonblocking(path, flags, 0644);
    }
    if (fd < 0) return -1;
    auto file = std::make_unique<open_file>();
    file->fd = fd;
    file->mode = mode;
    if (!regular_file(fd) || !take_locks(fd, access, lock)) return -1;
    // Replacing happens only once the lock is ours, so a locked file is never truncated.
    if (access == file_access::write && write_mode == file_write_mode::replace &&
        ftruncate(fd, 0) != 0)
        return -1;
    return add_file(std::move(file));
}

long file_write_line(int number, ustring_view text) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    std::string bytes = to_codepage(text);
    if (file->mode == file_mode::line) bytes += "\r\n";
    return file_write_outcome::of_write(write_all(file->fd, bytes.data(), bytes.size()),
                                        bytes.size());
}

long file_write(int number, const blob& data) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    return file_write_outcome::of_write(write_all(file->fd, data.data(), data.size()), data.size());
}

bool file_write_outcome::system_error_is_disk_full() {
    return errno == ENOSPC || errno == EDQUOT;
}

long file_read(int number, blob& data) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    if (!file || file->mode != file_mode::stream) return -1;
    std::vector<std::uint8_t> buffer(32765);
    ssize_t n;
    do {
        n = ::read(file->fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    buffer.resize(static_cast<std::size_t>(n));
    data = blob(std::move(buffer));
    return static_cast<long>(n);
}

long file_read_line(int number, ustring& line) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    if (!file || file->mode != file_mode::line) return -1;
    for (;;) {
        const auto end = file->pending.find('\n');
        if (end != std::string::npos || (file->at_end && !file->pending.empty())) {
            std::string raw = file->pending.substr(0, end);
            file->pending.erase(0, end == std::string::npos ? std::string::npos : end + 1);
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            line = from_codepage(raw);
            return static_cast<long>(line.size());
        }
        if (file->at_end) return -100;
        char buffer[4096];
        const ssize_t n = ::read(file->fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) file->at_end = true;
        file->pending.append(buffer, static_cast<std::size_t>(n));
    }
}

int file_close(int number) {
    // A failing close still lets go of the file, as close(2) does.
    const bool failed = simulated_failure();
    return table().remove(number) && !failed ? 1 : -1;
}

bool file_delete(ustring_view name) {
    if (simulated_failure()) return false;
    return ::unlink(native_path(name).c_str()) == 0;
}

bool file_exists(ustring_view name) {
    if (simulated_failure()) return false;
    struct stat info {};
    return ::lstat(native_path(name).c_str(), &info) == 0;
}

std::int64_t file_length(ustring_view name) {
    if (simulated_failure()) return -1;
    struct stat info {};
    if (::stat(native_path(name).c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

int file_create_private(ustring_view name) {
    if (simulated_failure()) return -1;
    const std::string path = native_path(name);
    if (path.empty()) return -1;
    const int fd =
        ::open(path.c_str(), O_CLOEXEC | O_NOCTTY | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    auto file = std::make_unique<open_file>();
    file->fd = fd;
    file->mode = file_mode::stream;
    if (!take_locks(fd, file_access::write, file_lock::lock_read_write)) return -1;
    return add_file(std::move(file));
}

int file_reopen_private(ustring_view name) {
    if (simulated_failure()) return -1;
    const std::string path = native_path(name);
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_CLOEXEC | O_NOCTTY | O_RDWR | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    auto file = std::make_unique<open_file>();
    file->fd = fd;
    file->mode = file_mode::stream;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 || !regular_file(fd) ||
        !take_locks(fd, file_access::write, file_lock::lock_read_write) ||
        ::lseek(fd, 0, SEEK_END) < 0)
        return -1;
    return add_file(std::move(file));
}

namespace {
file_kind kind_of(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return file_kind::regular;
    if (S_ISDIR(info.st_mode)) return file_kind::folder;
    return file_kind::other;
}

// A descriptor open for writing as a stream-mode file number; -1 when there is none.
int add_writer(int fd) {
    if (fd < 0) return -1;
    auto file = std::make_unique<open_file>();
    file->fd = fd;
    file->mode = file_mode::stream;
    return add_file(std::move(file));
}
}  // namespace

file_facts file_examine(ustring_view name) {
    if (simulated_failure()) return {};
    const std::string path = native_path(name);
    file_facts facts;
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return facts;
    facts.symlink = S_ISLNK(info.st_mode);
    if (facts.symlink && ::stat(path.c_str(), &info) != 0) return facts;
    facts.kind = kind_of(info);
    facts.permissions = static_cast<int>(info.st_mode & 0777);
    return facts;
}

ustring file_resolved_name(ustring_view name) {
    const std::string path = native_path(name);
    if (path.empty()) return {};
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    return from_codepage(resolved);
}

std::filesystem::path file_system_path(ustring_view name) {
    return native_path(name);
}

ustring file_stored_name(ustring_view name) {
    return ustring(name);  // names are bytes, compared exactly
}

bool file_set_permissions(ustring_view name, int permissions) {
    if (simulated_failure()) return false;
    return ::chmod(native_path(name).c_str(), static_cast<mode_t>(permissions & 0777)) == 0;
}

int file_new_permissions() {
    // The umask can only be read by setting it; the tools that ask run on one thread.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<int>(0644 & ~mask);
}

int file_open_device(ustring_view name) {
    if (simulated_failure()) return -1;
    const std::string path = native_path(name);
    if (path.empty()) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Checked on the open descriptor: a regular file that took the name's place meanwhile is
    // left as it was, since nothing was created or truncated.
    struct stat info {};
    if (fstat(fd, &info) != 0 || kind_of(info) != file_kind::other) {
        ::close(fd);
        return -1;
    }
    return add_writer(fd);
}

int file_open_standard_output() {
    std::fflush(stdout);
    return add_writer(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
}

long file_read_at(int number, std::uint64_t offset, void* out, std::size_t length) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    if (!file || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return -1;
    auto* bytes = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(file->fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

std::intptr_t native_file(int number) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    return file ? file->fd : -1;
}

std::int64_t file_size(int number) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    struct stat info {};
    if (!file || fstat(file->fd, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

long file_write_bytes(int number, const void* data, std::size_t length) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    return file_write_outcome::of_write(write_all(file->fd, data, length), length);
}

long file_write_at(int number, std::uint64_t offset, const void* data, std::size_t length) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        if (offset + done > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return file_write_outcome::of_write(false, 0);
        const ssize_t n =
            ::pwrite(file->fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return file_write_outcome::of_write(false, 0);
        done += static_cast<std::size_t>(n);
    }
    return file_write_outcome::of_write(true, length);
}

bool file_sync(int number) {
    if (simulated_failure()) return false;
    const auto file = find_file(number);
    return file && ::fdatasync(file->fd) == 0;
}

void file_start_flush(int number, std::uint64_t offset, std::uint64_t length) {
    if (const auto file = find_file(number))
        ::sync_file_range(file->fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

bool file_set_length(int number, std::uint64_t length) {
    if (simulated_failure()) return false;
    const auto file = find_file(number);
    if (!file || length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    const auto end = static_cast<off_t>(length);
    return ::ftruncate(file->fd, end) == 0 && ::lseek(file->fd, end, SEEK_SET) == end;
}

created_file file_create_new(ustring_view name) {
    created_file created;
    if (simulated_failure()) return created;
    const std::string path = native_path(name);
    if (path.empty()) return created;
    const int fd =
        ::open(path.c_str(), O_CLOEXEC | O_NOCTTY | O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) {
        created.name_taken = errno == EEXIST;
        return created;
    }
    auto file = std::make_unique<open_file>();
    file->fd = fd;
    file->mode = file_mode::stream;
    created.file = add_file(std::move(file));
    return created;
}

name_state file_name_state(ustring_view name) {
    if (simulated_failure()) return name_state::unknown;
    struct stat info {};
    if (::lstat(native_path(name).c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? name_state::free : name_state::unknown;
    return S_ISDIR(info.st_mode) ? name_state::folder : name_state::file;
}

namespace {
ustring owner_name(uid_t owner) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return from_codepage(found->pw_name);
    return from_ascii(std::to_string(owner));
}

name_look look_of(const struct stat& info) {
    name_look look;
    look.state = S_ISDIR(info.st_mode) ? name_state::folder : name_state::file;
    look.plain = S_ISREG(info.st_mode) && info.st_nlink == 1;
    look.mine = info.st_uid == ::geteuid();
    // Looking the name up reads the user database: only for a message about another's file.
    if (!look.mine) look.owner = owner_name(info.st_uid);
    return look;
}
}  // namespace

name_look file_look(ustring_view name) {
    if (simulated_failure()) return {};
    struct stat info {};
    if (::lstat(native_path(name).c_str(), &info) != 0) {
        name_look look;
        if (errno == ENOENT || errno == ENOTDIR) look.state = name_state::free;
        return look;
    }
    return look_of(info);
}

name_look file_look_at(int number) {
    if (simulated_failure()) return {};
    const auto file = find_file(number);
    struct stat info {};
    if (!file || ::fstat(file->fd, &info) != 0) return {};
    return look_of(info);
}

int file_open_existing(ustring_view name, file_access access) {
    if (simulated_failure()) return -1;
    const std::string path = native_path(name);
    if (path.empty()) return -1;
    const int fd = open_nonblocking(
        path, O_CLOEXEC | O_NOCTTY | O_NOFOLLOW |
                  (access == file_access::read ? O_RDONLY : O_RDWR | O_APPEND));
    if (fd < 0) return -1;
    auto file = std::make_unique<open_file>();
    file->fd = fd;
    file->mode = file_mode::stream;
    if (!regular_file(fd)) return -1;
    return add_file(std::move(file));
}

bool file_link_open(int number, ustring_view name) {
    if (simulated_failure()) return false;
    const auto file = find_file(number);
    const std::string path = native_path(name);
    if (!file || path.empty()) return false;
    // The descriptor's entry in /proc leads to the open file itself, not to a name.
    const std::string open_file = "/proc/self/fd/" + std::to_string(file->fd);
    return ::linkat(AT_FDCWD, open_file.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool file_in_use(ustring_view name) {
    if (simulated_failure()) return true;
    const int fd =
        ::open(native_path(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The lock bytes of this service and, just above them, those of the platform's files.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = write_byte;
    lock.l_len = 32;
    const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool file_rename(ustring_view from, ustring_view to, rename_mode mode) {
    if (simulated_failure()) return false;
    const std::string source = native_path(from);
    const std::string target = native_path(to);
    if (mode == rename_mode::replace) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        return ::rename(source.c_str(), target.c_str()) == 0;
    }
    if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                  1 /* RENAME_NOREPLACE */) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that flag: a second name for the file, then the first one goes.
    // A name already at `to` makes link fail, so nothing is ever replaced.
    if (::link(source.c_str(), target.c_str()) != 0) return false;
    return ::unlink(source.c_str()) == 0;
}

std::optional<std::vector<ustring>> folder_names(ustring_view folder) {
    if (simulated_failure()) return std::nullopt;
    DIR* listing = ::opendir(native_path(folder).c_str());
    if (!listing) return std::nullopt;
    std::vector<ustring> names;
    errno = 0;
    while (const dirent* found = ::readdir(listing)) {
        const std::string_view name = found->d_name;
        if (name != "." && name != "..") names.push_back(from_codepage(std::string(name)));
    }
    const bool complete = errno == 0;
    ::closedir(listing);
    if (!complete) return std::nullopt;
    return names;
}

namespace {
// Opens `folder` to sync it; -1 when it cannot be opened.
int open_folder(ustring_view folder) {
    return ::open(native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
}  // namespace

bool folder_sync(ustring_view folder) {
    if (simulated_failure()) return false;
    const int fd = open_folder(folder);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// One syncfs costs a little more than one fdatasync; a flush per file costs a journal commit
// per file, which on a disk is a thousand times the syncfs of a whole update.
durability cheapest_durability() {
    return durability::whole_file_system;
}

bool file_system_sync(ustring_view folder) {
    if (simulated_failure()) return false;
    const int fd = open_folder(folder);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

namespace {
// Read and write for those who may change the folder of the file at `path`.
mode_t lock_mode(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat info {};
    mode_t mode = 0600;
    if (::stat(folder.c_str(), &info) != 0) return mode;
    if (info.st_mode & S_IWGRP) mode |= 0060;
    if (info.st_mode & S_IWOTH) mode |= 0006;
    return mode;
}
}  // namespace

locked_file file_lock_exclusive(ustring_view name) {
    locked_file locked;
    if (simulated_failure()) return locked;
    const std::string path = native_path(name);
    if (path.empty()) return locked;
    const mode_t mode = lock_mode(path);
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags);
    if (fd < 0) return locked;
    auto file = std::make_unique<open_file>();
    file->fd = fd;
    file->mode = file_mode::stream;
    struct stat info {};
    if (!regular_file(fd) || ::fstat(fd, &info) != 0) return locked;
    // The umask applies to the bits a new file gets, not to fchmod: every user who may update
    // the folder must be able to take the lock later on.
    if (made || (info.st_uid == ::geteuid() && (info.st_mode & 0777 & ~mode) != 0))
        ::fchmod(fd, made ? mode : (info.st_mode & 0777 & mode));
    if (!take_locks(fd, file_access::write, file_lock::lock_read_write)) {
        locked.state = lock_state::taken_by_another;
        return locked;
    }
    if (info.st_size != 0 && info.st_uid == ::geteuid()) ::ftruncate(fd, 0);
    locked.file = add_file(std::move(file));
    locked.state = lock_state::held;
    return locked;
}

}  // namespace host
