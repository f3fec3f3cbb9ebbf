#include "ui/previous_archive.h"

#include <string>
#include <vector>

#include "host/environment.h"
#include "host/file.h"

namespace ui {
namespace {

constexpr std::size_t copy_piece_size = std::size_t{1} << 20;

// A name of 16 hexadecimal digits for the folder (FNV-1a over its absolute name): two
// installations sharing one is harmless, their updates only find less to copy.
host::ustring folder_key(host::ustring_view folder) {
    const host::ustring resolved = host::file_resolved_name(folder);
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char16_t unit : resolved.empty() ? host::ustring(folder) : resolved) {
        hash ^= unit;
        hash *= 0x100000001b3u;
    }
    std::string digits(16, '0');
    for (std::size_t i = digits.size(); i-- > 0; hash >>= 4)
        digits[i] = "0123456789abcdef"[hash & 15];
    return host::from_ascii(digits);
}

bool copy_file(int from, int to, std::uint64_t length) {
    std::vector<std::uint8_t> buffer(copy_piece_size);
    for (std::uint64_t done = 0; done < length;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        if (host::file_read_at(from, done, buffer.data(), count) != static_cast<long>(count) ||
            host::file_write_bytes(to, buffer.data(), count) != static_cast<long>(count))
            return false;
        done += count;
    }
    return true;
}

}  // namespace

host::ustring previous_archive_name(host::ustring_view folder) {
    const host::ustring cache = host::user_cache_folder();
    if (cache.empty()) return {};
    return cache + u"\\previous-" + folder_key(folder) + u".zip";
}

std::optional<previous_source> open_previous_archive(host::ustring_view folder) {
    const host::ustring name = previous_archive_name(folder);
    if (name.empty()) return std::nullopt;
    // The file service opens plain files only: no folder, device or pipe is read as one.
    previous_source previous;
    previous.file = host::file_open(name, host::file_mode::stream);
    if (previous.file < 1) return std::nullopt;
    const std::int64_t size = host::file_size(previous.file);
    const int file = previous.file;
    auto catalog = size <= 0 ? std::nullopt
                             : archive::read_catalog(
                                   [file](std::uint64_t at, std::size_t length, std::uint8_t* out) {
                                       return host::file_read_at(file, at, out, length) ==
                                              static_cast<long>(length);
                                   },
                                   static_cast<std::uint64_t>(size));
    if (!catalog) {
        host::file_close(previous.file);
        return std::nullopt;
    }
    previous.catalog = std::move(*catalog);
    return previous;
}

void keep_previous_archive(int archive, host::ustring_view saved, host::ustring_view folder) {
    const host::ustring name = previous_archive_name(folder);
    if (name.empty()) return;
    const std::int64_t length = host::file_size(archive);
    if (length <= 0 || static_cast<std::uint64_t>(length) > largest_kept_archive) {
        host::file_delete(name);
        return;
    }
    // Windows renames no file that is open as the archive is: it is copied there.
    if (host::file_rename(saved, name, host::rename_mode::replace)) return;
    const host::ustring fresh = name + u".new";
    host::file_delete(fresh);  // left by a run that died while keeping its archive
    const int file = host::file_create_private(fresh);
    if (file < 1) return;
    const bool copied = copy_file(archive, file, static_cast<std::uint64_t>(length));
    if (host::file_close(file) != 1 || !copied ||
        !host::file_rename(fresh, name, host::rename_mode::replace))
        host::file_delete(fresh);
}

}  // namespace ui
