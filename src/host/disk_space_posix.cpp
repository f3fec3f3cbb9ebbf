#include <filesystem>
#include <system_error>

#include "host/disk_space.h"
#include "host/file.h"

namespace host {

std::optional<std::uint64_t> free_space(ustring_view folder) {
    std::error_code error;
    const auto space = std::filesystem::space(native_path(folder), error);
    // The library reports a value it could not find as all bits set.
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(space.available);
}

std::optional<std::uint64_t> file_system_size(ustring_view folder) {
    std::error_code error;
    const auto space = std::filesystem::space(native_path(folder), error);
    if (error || space.capacity == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(space.capacity);
}

}  // namespace host
