#include "archive/installed_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <zlib.h>

#include "archive/detached_entry.h"
#include "archive/zlib_bindings.h"
#include "host/file.h"

namespace archive {
namespace {

constexpr std::size_t piece = 64 * 1024;

// Closes the file when the comparison is over, whichever way.
struct open_installed {
    int file;
    ~open_installed() {
        if (file >= 1) host::file_close(file);
    }
};

}  // namespace

installed_copy compare_installed(const entry_facts& entry, const std::string* password,
                                 host::ustring_view installed, host::ustring_view fullname,
                                 host::ustring& problem) {
    // Never through a link, never anything but a regular file; read-only, so that a program
    // running from it may be compared too.
    const open_installed target{host::file_open_existing(installed, host::file_access::read)};
    if (target.file < 1 || host::file_size(target.file) !=
                               static_cast<std::int64_t>(entry.uncompressed_size))
        return installed_copy::differs;
    const std::unique_ptr<entry_reader> reader =
        open_detached_entry(entry, password, fullname, problem);
    if (!reader) return installed_copy::damaged;
    const auto inflated = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
    const auto stored = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
    std::uint64_t at = 0;
    int n = 0;
    while ((n = reader->read(inflated.get(), static_cast<unsigned>(piece))) > 0) {
        const auto length = static_cast<std::size_t>(n);
        // An installed file that does not read is no copy to keep: it is replaced.
        if (host::file_read_at(target.file, at, stored.get(), length) !=
                static_cast<long>(length) ||
            std::memcmp(inflated.get(), stored.get(), length) != 0)
            return installed_copy::differs;
        at += length;
    }
    // Equal bytes are proof only of an entry that checks out itself.
    if (n < 0 || reader->close() != unz_ok) {
        problem = unreadable_entry(fullname);
        return installed_copy::damaged;
    }
    return installed_copy::same;
}

std::optional<std::uint32_t> installed_crc(host::ustring_view installed, std::uint64_t size) {
    const open_installed target{host::file_open_existing(installed, host::file_access::read)};
    if (target.file < 1 || host::file_size(target.file) != static_cast<std::int64_t>(size))
        return std::nullopt;
    const auto stored = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - at));
        if (host::file_read_at(target.file, at, stored.get(), want) != static_cast<long>(want))
            return std::nullopt;
        crc = crc32(crc, stored.get(), static_cast<uInt>(want));
        at += want;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace archive
