#include "ui/update_checks.h"

#include "archive/hidden_name.h"
#include "host/disk_space.h"
#include "host/file.h"

namespace ui {
namespace {

// The allocation unit assumed for every extracted file.
constexpr std::uint64_t block_size = 4096;

}  // namespace

bool folder_is_writable(host::ustring_view folder) {
    // A fresh hidden name each try: a name that is taken says nothing about the folder.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const host::ustring probe =
            archive::hidden_name_beside(host::ustring(folder) + u"\\", u".probe");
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

std::uint64_t room_for_listing(const host::table& rows) {
    std::uint64_t total = 0;
    for (std::size_t row = 1; row <= rows.row_count(); ++row) {
        const auto size = host::text_to_number(rows.get_item_string(row, u"size"));
        const double bytes = size && *size > 0 ? *size : 0;
        total += (static_cast<std::uint64_t>(bytes) + block_size - 1) / block_size * block_size;
    }
    return total;
}

bool has_room(host::ustring_view folder, std::uint64_t bytes) {
    const auto available = host::free_space(folder);
    return !available || *available >= bytes;
}

}  // namespace ui
