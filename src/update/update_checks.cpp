#include "update/update_checks.h"

#include <algorithm>
#include <cstdint>

#include "host/disk_space.h"
#include "host/file.h"
#include "transaction/hidden_name.h"

namespace update {
namespace {

// The allocation unit assumed for every extracted file.
constexpr std::uint64_t block_size = 4096;
constexpr std::uint64_t least_margin = std::uint64_t{64} << 20;

}  // namespace

bool folder_is_writable(host::ustring_view folder) {
    // A fresh hidden name each try: a name that is taken says nothing about the folder.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const host::ustring probe = transaction::hidden_name_beside(host::ustring(folder) + u"\\",
                                                                    transaction::probe_suffix);
        const int file = host::file_create_private(probe);
        if (file >= 1) {
            host::file_close(file);
            host::file_delete(probe);
            return true;
        }
        if (!host::file_exists(probe)) return false;
    }
    return false;
}

std::uint64_t room_for_entries(std::span<const std::uint64_t> sizes) {
    std::uint64_t total = 0;
    for (const std::uint64_t size : sizes) {
        // Sizes an archive claims may add up past 64 bits: that is more than any disk.
        const std::uint64_t blocks = size / block_size + (size % block_size != 0 ? 1 : 0);
        if (blocks > (UINT64_MAX - total) / block_size) return UINT64_MAX;
        total += blocks * block_size;
    }
    return total;
}

bool has_room(host::ustring_view folder, std::uint64_t bytes) {
    const auto available = host::free_space(folder);
    return !available || *available >= bytes;
}

std::uint64_t download_margin(host::ustring_view folder) {
    const auto size = host::file_system_size(folder);
    return std::max<std::uint64_t>(least_margin, size ? *size / 100 : 0);
}

}  // namespace update
