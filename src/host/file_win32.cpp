// The host's file service on Windows. Locks are the system's share modes, held for as long as
// the file is open: a write lock shares reading only, a full lock shares nothing.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/file.h"

namespace host {
namespace {

std::wstring wide(ustring_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

struct open_file {
    HANDLE handle = INVALID_HANDLE_VALUE;
    file_mode mode = file_mode::line;
    bool append = false;
    std::string pending;  // line mode: bytes read but not yet handed out
    bool at_end = false;
    ~open_file() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

std::map<int, std::unique_ptr<open_file>>& files() {
    static std::map<int, std::unique_ptr<open_file>> table;
    return table;
}

open_file* find_file(int number) {
    const auto it = files().find(number);
    return it == files().end() ? nullptr : it->second.get();
}

int keep(std::unique_ptr<open_file> file) {
    int number = 1;
    while (files().count(number)) ++number;
    files().emplace(number, std::move(file));
    return number;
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

bool write_all(open_file& file, const void* data, std::size_t size) {
    if (file.append) {
        LARGE_INTEGER none{};
        if (!::SetFilePointerEx(file.handle, none, nullptr, FILE_END)) return false;
    }
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file.handle, p, piece, &written, nullptr) || written == 0) return false;
        p += written;
        size -= written;
    }
    return true;
}

// The next bytes of the file; 0 at its end, -1 on failure.
long read_some(open_file& file, void* buffer, DWORD size) {
    DWORD count = 0;
    if (!::ReadFile(file.handle, buffer, size, &count, nullptr)) return -1;
    return static_cast<long>(count);
}

}  // namespace

std::string native_path(ustring_view name) {
    return to_codepage(name);
}

int file_open(ustring_view name, file_mode mode, file_access access, file_lock lock,
              file_write_mode write_mode) {
    if (name.empty()) return -1;
    const bool writes = access == file_access::write;
    const HANDLE handle =
        ::CreateFileW(wide(name).c_str(), writes ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                      share_mode(lock), nullptr, writes ? OPEN_ALWAYS : OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = mode;
    file->append = writes && write_mode == file_write_mode::append;
    if (!plain_file(handle)) return -1;
    // Replacing happens only once the file is ours, so a locked file is never truncated.
    if (writes && write_mode == file_write_mode::replace && !::SetEndOfFile(handle)) return -1;
    return keep(std::move(file));
}

long file_write_line(int number, ustring_view text) {
    auto* file = find_file(number);
    if (!file) return -1;
    std::string bytes = to_codepage(text);
    if (file->mode == file_mode::line) bytes += "\r\n";
    return write_all(*file, bytes.data(), bytes.size()) ? static_cast<long>(bytes.size()) : -1;
}

long file_write(int number, const blob& data) {
    auto* file = find_file(number);
    if (!file) return -1;
    return write_all(*file, data.data(), data.size()) ? static_cast<long>(data.size()) : -1;
}

long file_read(int number, blob& data) {
    auto* file = find_file(number);
    if (!file || file->mode != file_mode::stream) return -1;
    std::vector<std::uint8_t> buffer(32765);
    const long n = read_some(*file, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < 0) return -1;
    buffer.resize(static_cast<std::size_t>(n));
    data = blob(std::move(buffer));
    return n;
}

long file_read_line(int number, ustring& line) {
    auto* file = find_file(number);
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
    return files().erase(number) ? 1 : -1;
}

bool file_delete(ustring_view name) {
    return ::DeleteFileW(wide(name).c_str()) != 0;
}

bool file_exists(ustring_view name) {
    return ::GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::int64_t file_length(ustring_view name) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(wide(name).c_str(), GetFileExInfoStandard, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    return static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
}

// The new file takes the folder's inherited access rights: in the user's own temporary
// folder those admit only the user (and the system's administrators).
int file_create_private(ustring_view name) {
    if (name.empty()) return -1;
    const HANDLE handle = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    auto file = std::make_unique<open_file>();
    file->handle = handle;
    file->mode = file_mode::stream;
    return keep(std::move(file));
}

}  // namespace host
