// zlib's checksum and version bindings.

#include <zlib.h>

#include <algorithm>

#include "archive/zlib_bindings.h"

namespace archive::bindings {

// Negative lengths count as zero and lengths past the buffer stop at its end, so a length of 10
// over 4 bytes checksums only those 4.
std::uint32_t crc32(std::uint32_t crc, const host::blob& buf, std::int32_t len) {
    const auto count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(len, 0)), buf.size());
    return static_cast<std::uint32_t>(::crc32_z(crc, buf.data(), count));
}

host::ustring zlibversion() {
    return host::from_codepage(zlibVersion());
}

}  // namespace archive::bindings
