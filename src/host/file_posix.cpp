// The host's file service on POSIX. Locks are open-file-description locks (F_OFD_SETLK), held
// for as long as the file is open and released with its descriptor.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/file.h"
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

std::string native_path(ustring_view name) {
    std::string path = to_codepage(name);
    for (auto& c : path)
        if (c == '\\') c = '/';
    return path;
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
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    std::string bytes = to_codepage(text);
    if (file->mode == file_mode::line) bytes += "\r\n";
    return file_write_outcome::of_write(write_all(file->fd, bytes.data(), bytes.size()),
                                        bytes.size());
}

long file_write(int number, const blob& data) {
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    return file_write_outcome::of_write(write_all(file->fd, data.data(), data.size()), data.size());
}

bool file_write_outcome::system_error_is_disk_full() {
    return errno == ENOSPC || errno == EDQUOT;
}

long file_read(int number, blob& data) {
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
    return table().remove(number) ? 1 : -1;
}

bool file_delete(ustring_view name) {
    return ::unlink(native_path(name).c_str()) == 0;
}

bool file_exists(ustring_view name) {
    struct stat info {};
    return ::lstat(native_path(name).c_str(), &info) == 0;
}

std::int64_t file_length(ustring_view name) {
    struct stat info {};
    if (::stat(native_path(name).c_str(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

int file_create_private(ustring_view name) {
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
    return ::chmod(native_path(name).c_str(), static_cast<mode_t>(permissions & 0777)) == 0;
}

int file_new_permissions() {
    // The umask can only be read by setting it; the tools that ask run on one thread.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<int>(0644 & ~mask);
}

int file_open_device(ustring_view name) {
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

}  // namespace host
