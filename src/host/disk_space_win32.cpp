/*
 * Answers both disk-space questions with GetDiskFreeSpaceExW on the folder's name converted to
 * UTF-16. When that call fails, the result is nullopt and nothing more is learned.
 */
#include <windows.h>

#include <string>

#include "host/disk_space.h"
#include "host/wide_text_win32.h"

namespace host {

// GetDiskFreeSpaceExW's first figure already honours the user's disk quota.
std::optional<std::uint64_t> free_space(ustring_view folder) {
    const std::wstring name = wide_copy(folder);
    ULARGE_INTEGER available{};
    // Only the free figure is asked for; the total and total-free outputs are passed as null.
    if (!::GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

std::optional<std::uint64_t> file_system_size(ustring_view folder) {
    const std::wstring name = wide_copy(folder);
    ULARGE_INTEGER available{}, total{};
    if (!::GetDiskFreeSpaceExW(name.c_str(), &available, &total, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(total.QuadPart);
}

}  // namespace host
