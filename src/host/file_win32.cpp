// The host's file service on Windows. Locks are the system's share modes, held for as long as
// the file is open: a write lock shares reading only, a full lock shares nothing. Paths reach
// the system in their long form, so they may pass MAX_PATH.

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "host/failure_point.h"
#include "host/file.h"
#include "host/file_native.h"
#include "host/file_numbers.h"
#include "host/file_write_outcome.h"
#include "host/long_path_win32.h"
#include "host/wide_text_win32.h"

namespace host {
namespace {

struct open_file {
    HANDLE handle = INVALID_HANDLE_VALUE;
    file_mode mode = file_mode::line;
    bool append = false;
    // A file on a disk reads and writes in stream mode at `position`, kept here rather than as
    // the handle's file pointer, which every read or write at an offset moves: a stream that
    // one thread writes is never disturbed by another that reads it in place.
    bool disk = false;
    std::uint64_t position = 0;
    std::string pending;  // line mode: bytes read but not yet handed out
    bool at_end = false;
    ~open_file() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

file_numbers<open_file>& table() {
    static file_numbers<open_file> files;
    return files;
}

std::shared_ptr<open_file> find_file(int number) {
    return table().find(number);
}

int keep(std::unique_ptr<open_file> file) {
    return table().add(std::move(file));
}

DWORD share_mode(file_lock lock) {
    switch (lock) {
        case file_lock::shared:
            return FILE_SHARE_READ | FILE_SHARE_WRITE;
        case file_lock::lock_write:
            return FILE_SHARE_READ;
        case file_lock::lock_read_write:
            break;
    }
    return 0;
}

// Only plain files are files here: not a folder, a device, or a link planted at the name
// (it is opened itself, never followed, and then refused).
bool plain_file(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info))
        return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// A call that the tests make fail fails as a disk that cannot be read or written does.
bool simulated_failure() {
    if (!failure_point::fails_here()) return false;
    ::SetLastError(ERROR_IO_DEVICE);
    return true;
}

// A read or write at `position` of the file.
OVERLAPPED at_offset(std::uint64_t position) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

// A write at the file's end, wherever that is by then.
OVERLAPPED at_end() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    return at;
}

bool write_all(open_file& file, const void* data, std::size_t size) {
    if (file.append && !file.disk) {
        LARGE_INTEGER none{};
        if (!::SetFilePointerEx(file.handle, none, nullptr, FILE_END)) return false;
    }
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        OVERLAPPED at = file.append ? at_end() : at_offset(file.position);
        if (!::WriteFile(file.handle, p, piece, &written, file.disk ? &at : nullptr) ||
            written == 0)
            return false;
        if (file.disk && !file.append) file.position += written;
        p += written;
        size -= written;
    }
    return true;
}

// The next bytes of the file; 0 at its end, -1 on failure.
long read_some(open_file& file, void* buffer, DWORD size) {
    DWORD count = 0;
    OVERLAPPED at = at_offset(file.position);
    if (!::ReadFile(file.handle, buffer, size, &count, file.disk ? &at : nullptr))
        return file.disk && ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    file.position += count;
    return static_cast<long>(count);
}

}  // namespace

std::string native_path(ustring_view name) {
    return to_codepage(name);
}

// Names reach the system's W entry points in UTF-16, as they are.
bool file_name_reaches_system_as_itself(ustring_view) {
    return true;
}

int file_open(ustring_view name, file_mode mode, file_access access, file_lock lock,
              file_write_mode write_mode) {
    if (simulated_failure()) return -1;
    if (name.empty()) return -1;
    const bool writes = access == file_access::write;
    const HANDLE handle =
        ::CreateFileW(long_path(name).c_str(), writes ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                      share_mode(lock), nullptr, writes ? OPEN_ALWAYS : OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = mode;
    file->append = writes && write_mode == file_write_mode::append;
    if (!plain_file(handle)) return -1;
    file->disk = true;
    // Replacing happens only once the file is ours, so a locked file is never truncated.
    if (writes && write_mode == file_write_mode::replace && !::SetEndOfFile(handle)) return -1;
    return keep(std::move(file));
}

long file_write_line(int number, ustring_view text) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    std::string bytes = to_codepage(text);
    if (file->mode == file_mode::line) bytes += "\r\n";
    return file_write_outcome::of_write(write_all(*file, bytes.data(), bytes.size()), bytes.size());
}

long file_write(int number, const blob& data) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    return file_write_outcome::of_write(write_all(*file, data.data(), data.size()), data.size());
}

bool file_write_outcome::system_error_is_disk_full() {
    const DWORD error = ::GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

long file_read(int number, blob& data) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    if (!file || file->mode != file_mode::stream) return -1;
    std::vector<std::uint8_t> buffer(32765);
    const long n = read_some(*file, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < 0) return -1;
    buffer.resize(static_cast<std::size_t>(n));
    data = blob(std::move(buffer));
    return n;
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
        const long n = read_some(*file, buffer, sizeof buffer);
        if (n < 0) return -1;
        if (n == 0) file->at_end = true;
        file->pending.append(buffer, static_cast<std::size_t>(n));
    }
}

int file_close(int number) {
    // A failing close still lets go of the file, as CloseHandle does.
    const bool failed = simulated_failure();
    return table().remove(number) && !failed ? 1 : -1;
}

bool file_delete(ustring_view name) {
    if (simulated_failure()) return false;
    return ::DeleteFileW(long_path(name).c_str()) != 0;
}

bool file_exists(ustring_view name) {
    if (simulated_failure()) return false;
    return ::GetFileAttributesW(long_path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::int64_t file_length(ustring_view name) {
    if (simulated_failure()) return -1;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(long_path(name).c_str(), GetFileExInfoStandard, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    return static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
}

namespace {

// `name` open for reading and writing, others only reading it meanwhile: made anew
// (CREATE_NEW) or the file that is there (OPEN_EXISTING); null when it cannot be had.
std::unique_ptr<open_file> open_private(ustring_view name, DWORD disposition, DWORD flags) {
    if (name.empty()) return nullptr;
    const HANDLE handle = ::CreateFileW(long_path(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = file_mode::stream;
    file->disk = true;
    return file;
}

}  // namespace

// The new file takes the folder's inherited access rights: in the user's own temporary
// folder those admit only the user (and the system's administrators). Others may read it while
// it is open, but nobody may write, rename or delete it.
int file_create_private(ustring_view name) {
    if (simulated_failure()) return -1;
    auto file = open_private(name, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    return file ? keep(std::move(file)) : -1;
}

// The user's own temporary folder admits nobody else: a file there with one name, not a link,
// is the one file_create_private made, or another of the user's own.
int file_reopen_private(ustring_view name) {
    if (simulated_failure()) return -1;
    auto file = open_private(name, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!file) return -1;
    const HANDLE handle = file->handle;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER none{};
    if (!plain_file(handle) || !::GetFileInformationByHandle(handle, &info) ||
        info.nNumberOfLinks != 1 || !::SetFilePointerEx(handle, none, nullptr, FILE_END))
        return -1;
    file->position = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return keep(std::move(file));
}

namespace {

// Opens what `name` leads to (links followed, folders too) only to ask about it.
HANDLE open_for_query(ustring_view name) {
    return ::CreateFileW(long_path(name).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A handle open for writing in stream mode as a file number; -1 when there is none.
int keep_writer(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return -1;
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = file_mode::stream;
    return keep(std::move(file));
}

}  // namespace

// Windows has no permission bits; the read-only attribute stands for a file nobody may write,
// as the C runtime's stat and chmod treat it.
file_facts file_examine(ustring_view name) {
    if (simulated_failure()) return {};
    file_facts facts;
    if (name.empty()) return facts;
    const DWORD attributes = ::GetFileAttributesW(long_path(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
    facts.symlink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const HANDLE handle = open_for_query(name);
    if (handle == INVALID_HANDLE_VALUE) return facts;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known =
        ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known) {
        facts.kind = file_kind::other;
        return facts;
    }
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.kind = folder ? file_kind::folder : file_kind::regular;
    const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.permissions = folder ? 0777 : read_only ? 0444 : 0666;
    return facts;
}

ustring file_resolved_name(ustring_view name) {
    if (name.empty()) return {};
    const HANDLE handle = open_for_query(name);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                          FILE_NAME_NORMALIZED);
    if (n >= path.size()) {
        path.resize(n);
        n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(handle);
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    // The system answers in its long form: "\\?\C:\..." or "\\?\UNC\server\...".
    if (path.rfind(LR"(\\?\UNC\)", 0) == 0) {
        path = LR"(\\)" + path.substr(8);
    } else if (path.rfind(LR"(\\?\)", 0) == 0) {
        path = path.substr(4);
    }
    return from_wide(path.data(), path.size());
}

std::filesystem::path file_system_path(ustring_view name) {
    return wide_copy(name);
}

ustring file_stored_name(ustring_view name) {
    // The search reads "*" and "?" as wildcards; no file name holds them.
    if (name.find_first_of(u"*?") != ustring_view::npos) return ustring(name);
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(long_path(name).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return ustring(name);
    ::FindClose(search);
    const std::size_t folder_end = name.find_last_of(u"\\/") + 1;  // 0 without a folder
    return ustring(name.substr(0, folder_end)) + reinterpret_cast<const char16_t*>(found.cFileName);
}

bool file_set_permissions(ustring_view name, int permissions) {
    if (simulated_failure()) return false;
    const std::wstring path = long_path(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD wanted = (permissions & 0200) != 0 ? attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}
                                                   : attributes | FILE_ATTRIBUTE_READONLY;
    return wanted == attributes || ::SetFileAttributesW(path.c_str(), wanted) != 0;
}

int file_new_permissions() {
    return 0666;
}

// Devices ("NUL", "CON", serial ports) and pipes; nothing is created or truncated, and a
// file on a disk is left as it was.
int file_open_device(ustring_view name) {
    if (simulated_failure()) return -1;
    if (name.empty()) return -1;
    const HANDLE handle =
        ::CreateFileW(long_path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return -1;
    }
    return keep_writer(handle);
}

int file_open_standard_output() {
    std::fflush(stdout);
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, ::GetStdHandle(STD_OUTPUT_HANDLE), process, &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return -1;
    return keep_writer(copy);
}

namespace {

// What one call reads or writes of the `left` bytes: at most 1 GiB.
DWORD piece_of(std::size_t left) {
    return left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
}

}  // namespace

long file_read_at(int number, std::uint64_t offset, void* out, std::size_t length) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    if (!file) return -1;
    auto* bytes = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < length) {
        OVERLAPPED at = at_offset(offset + done);
        DWORD count = 0;
        if (!::ReadFile(file->handle, bytes + done, piece_of(length - done), &count, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (count == 0) break;
        done += count;
    }
    return static_cast<long>(done);
}

std::intptr_t native_file(int number) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    return file ? reinterpret_cast<std::intptr_t>(file->handle) : -1;
}

std::int64_t file_size(int number) {
    if (simulated_failure()) return -1;
    const auto file = find_file(number);
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file->handle, &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

long file_write_bytes(int number, const void* data, std::size_t length) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    return file_write_outcome::of_write(write_all(*file, data, length), length);
}

long file_write_at(int number, std::uint64_t offset, const void* data, std::size_t length) {
    if (simulated_failure()) return file_write_outcome::of_write(false, 0);
    const auto file = find_file(number);
    if (!file) return file_write_outcome::not_open();
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
        OVERLAPPED at = at_offset(offset + done);
        DWORD count = 0;
        if (!::WriteFile(file->handle, bytes + done, piece_of(length - done), &count, &at) ||
            count == 0)
            return file_write_outcome::of_write(false, 0);
        done += count;
    }
    return file_write_outcome::of_write(true, length);
}

bool file_sync(int number) {
    if (simulated_failure()) return false;
    const auto file = find_file(number);
    return file && ::FlushFileBuffers(file->handle) != 0;
}

// Windows starts no write-back on request: FlushFileBuffers would wait for it.
void file_start_flush(int, std::uint64_t, std::uint64_t) {}

bool file_set_length(int number, std::uint64_t length) {
    if (simulated_failure()) return false;
    const auto file = find_file(number);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(length);
    if (!file || length > static_cast<std::uint64_t>(INT64_MAX) ||
        !::SetFilePointerEx(file->handle, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file->handle))
        return false;
    file->position = length;
    return true;
}

created_file file_create_new(ustring_view name) {
    created_file created;
    if (simulated_failure() || name.empty()) return created;
    const HANDLE handle = ::CreateFileW(long_path(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        created.name_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        // A folder at the name is refused as access denied.
        if (error == ERROR_ACCESS_DENIED)
            created.name_taken =
                ::GetFileAttributesW(long_path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
        return created;
    }
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = file_mode::stream;
    created.file = keep(std::move(file));
    return created;
}

name_state file_name_state(ustring_view name) {
    if (simulated_failure()) return name_state::unknown;
    const DWORD attributes = ::GetFileAttributesW(long_path(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? name_state::free
                                                                              : name_state::unknown;
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return folder ? name_state::folder : name_state::file;
}

namespace {

// The SID in a token's information of class `kind` (TokenUser or TokenOwner) of this process.
std::vector<std::uint8_t> token_sid(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<std::uint8_t> information(size);
    const bool got =
        size > 0 && ::GetTokenInformation(token, kind, information.data(), size, &size);
    ::CloseHandle(token);
    if (!got) return {};
    const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(information.data())->Owner;
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return std::vector<std::uint8_t>(bytes, bytes + ::GetLengthSid(sid));
}

bool is_running_user(PSID owner) {
    static const std::vector<std::uint8_t> user = token_sid(TokenUser);
    static const std::vector<std::uint8_t> default_owner = token_sid(TokenOwner);
    for (const auto* sid : {&user, &default_owner})
        if (!sid->empty() && ::EqualSid(owner, const_cast<std::uint8_t*>(sid->data()))) return true;
    return false;
}

ustring account_name(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
        return domain_size > 0 ? from_wide(domain, domain_size) + u"\\" + from_wide(name, name_size)
                               : from_wide(name, name_size);
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return u"?";
    const ustring named = from_wide(text, std::wcslen(text));
    ::LocalFree(text);
    return named;
}

name_look look_of(HANDLE handle) {
    name_look look;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return look;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    look.state = folder ? name_state::folder : name_state::file;
    look.plain =
        ::GetFileType(handle) == FILE_TYPE_DISK &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        info.nNumberOfLinks == 1;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
        look.mine = owner && is_running_user(owner);
        if (owner && !look.mine) look.owner = account_name(owner);
        ::LocalFree(descriptor);
    }
    return look;
}

}  // namespace

name_look file_look(ustring_view name) {
    if (simulated_failure()) return {};
    name_look look;
    if (name.empty()) return look;
    // The name itself, a link or mount point included, never what it leads to.
    const HANDLE handle = ::CreateFileW(
        long_path(name).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            look.state = name_state::free;
        return look;
    }
    look = look_of(handle);
    ::CloseHandle(handle);
    return look;
}

name_look file_look_at(int number) {
    if (simulated_failure()) return {};
    const auto file = find_file(number);
    return file ? look_of(file->handle) : name_look{};
}

int file_open_existing(ustring_view name, file_access access) {
    if (simulated_failure() || name.empty()) return -1;
    const bool writing = access == file_access::write;
    const HANDLE handle = ::CreateFileW(
        long_path(name).c_str(), GENERIC_READ | READ_CONTROL | (writing ? FILE_APPEND_DATA : 0),
        FILE_SHARE_READ | FILE_SHARE_WRITE | (writing ? 0 : FILE_SHARE_DELETE), nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = file_mode::stream;
    file->append = writing;
    if (!plain_file(handle)) return -1;
    file->disk = true;
    return keep(std::move(file));
}

// Windows links files by name only, and a name may lead elsewhere by the time it is used.
bool file_link_open(int, ustring_view) {
    return false;
}

// The system itself refuses to move or delete a file that is in use.
bool file_in_use(ustring_view) {
    return simulated_failure();
}

bool file_rename(ustring_view from, ustring_view to, rename_mode mode) {
    if (simulated_failure()) return false;
    return ::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(),
                         mode == rename_mode::replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

std::optional<std::vector<ustring>> folder_names(ustring_view folder) {
    if (simulated_failure()) return std::nullopt;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(long_path(ustring(folder) + u"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<ustring> names;
    do {
        const ustring name = reinterpret_cast<const char16_t*>(found.cFileName);
        if (name != u"." && name != u"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    if (!complete) return std::nullopt;
    return names;
}

// NTFS journals its names in order: once a later change is on the disk, so are earlier ones.
bool folder_sync(ustring_view) {
    return !simulated_failure();
}

// Only administrators may flush a whole volume.
durability cheapest_durability() {
    return durability::each_file;
}

bool file_system_sync(ustring_view) {
    return false;
}

locked_file file_lock_exclusive(ustring_view name) {
    locked_file locked;
    if (simulated_failure() || name.empty()) return locked;
    const HANDLE handle = ::CreateFileW(
        long_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_SHARING_VIOLATION)
            locked.state = lock_state::taken_by_another;
        return locked;
    }
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = file_mode::stream;
    if (!plain_file(handle)) return locked;
    OVERLAPPED at{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (::GetLastError() == ERROR_LOCK_VIOLATION) locked.state = lock_state::taken_by_another;
        return locked;
    }
    locked.file = keep(std::move(file));
    locked.state = lock_state::held;
    return locked;
}

}  // namespace host
