#include <sys/mman.h>
#include <sys/stat.h>

#include <limits>

#include "host/file_native.h"
#include "host/file_view.h"

namespace host {

file_view::file_view(int file) {
    const std::intptr_t fd = native_file(file);
    struct stat info {};
    if (fd < 0 || ::fstat(static_cast<int>(fd), &info) != 0 || info.st_size < 0 ||
        static_cast<std::uintmax_t>(info.st_size) > std::numeric_limits<std::size_t>::max())
        return;
    size_ = static_cast<std::size_t>(info.st_size);
    // The system maps no bytes of an empty file.
    if (size_ == 0) {
        mapped_ = true;
        return;
    }
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, static_cast<int>(fd), 0);
    if (address == MAP_FAILED) {
        size_ = 0;
        return;
    }
    // Read front to back, once: pages read ahead, and the ones behind may go.
    ::madvise(address, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(address);
    mapped_ = true;
}

file_view::~file_view() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace host
