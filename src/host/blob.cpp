/*
 * Building from bytes and appending both clear the null state, even for zero bytes, and mid slices
 * with 1-based positions.
 */
#include "host/blob.h"

#include <cstring>

namespace host {

blob::blob(const void* data, std::size_t size) : null_(false) {
    append(data, size);
}

void blob::append(const void* data, std::size_t size) {
    null_ = false;
    if (size == 0) return;
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
}

blob blob::mid(std::size_t start, std::size_t length) const {
    if (null_) return blob();
    // Start 0 or past the end gives an empty, non-null blob; mid(4, 10) over 5 bytes returns the
    // last 2.
    if (start == 0 || start > bytes_.size()) return empty();
    const std::size_t from = start - 1;
    const std::size_t count = std::min(length, bytes_.size() - from);
    return blob(bytes_.data() + from, count);
}

}  // namespace host
