/*
 * Copies through one buffer of at most 1 MiB, reading each piece at its place in the source and
 * writing it at the same distance into the target. It hands the piece on only after both steps
 * succeed.
 */
#include "update/fetch/file_copy.h"

#include <algorithm>
#include <vector>

#include "host/file.h"

namespace update {
namespace {
// Large enough that each piece costs little, small enough that progress moves and a cancel
// is seen soon.
constexpr std::size_t piece_size = std::size_t{1} << 20;
}  // namespace

bool copy_at(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length,
             const copied_piece& each) {
    // A 2.5 MiB copy runs as 1, 1 and 0.5 MiB pieces. A length of zero never enters the loop and
    // returns true.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_size)));
    for (std::uint64_t done = 0; done < length;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
        if (host::file_read_at(from, from_at + done, buffer.data(), count) !=
                static_cast<long>(count) ||
            (to >= 1 && host::file_write_at(to, to_at + done, buffer.data(), count) !=
                            static_cast<long>(count)))
            return false;
        done += count;
        if (each && !each(std::span<const std::uint8_t>(buffer.data(), count))) return false;
    }
    return true;
}

}  // namespace update
