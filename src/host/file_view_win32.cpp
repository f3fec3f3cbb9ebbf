#include <windows.h>

#include "host/file_native.h"
#include "host/file_view.h"

namespace host {

file_view::file_view(int file) {
    const std::intptr_t native = native_file(file);
    LARGE_INTEGER length{};
    const auto handle = reinterpret_cast<HANDLE>(native);
    if (native == -1 || !::GetFileSizeEx(handle, &length) || length.QuadPart < 0 ||
        static_cast<std::uint64_t>(length.QuadPart) > SIZE_MAX)
        return;
    size_ = static_cast<std::size_t>(length.QuadPart);
    // The system makes no mapping of an empty file.
    if (size_ == 0) {
        mapped_ = true;
        return;
    }
    // The view keeps the mapping open by itself once the mapping's handle is closed.
    const HANDLE mapping = ::CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        size_ = 0;
        return;
    }
    const void* address = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size_);
    ::CloseHandle(mapping);
    if (address == nullptr) {
        size_ = 0;
        return;
    }
    data_ = static_cast<const std::uint8_t*>(address);
    mapped_ = true;
}

file_view::~file_view() {
    if (data_) ::UnmapViewOfFile(data_);
}

}  // namespace host
