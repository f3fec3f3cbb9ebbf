// zlib's one-shot buffer calls. compress and compress2 are zlib's own; uncompress inflates
// with an output that grows as data arrives, so a size the caller merely claims costs nothing
// until the stream delivers it. Its results are those of zlib's uncompress.

#include <zlib.h>

#include <algorithm>
#include <new>

#include "archive/zlib_bindings.h"

namespace archive::bindings {
namespace {

constexpr std::size_t first_output_size = std::size_t{64} << 10;

// The smaller of a length the caller gives (32 bits) and a buffer's size: it fits zlib's uLong,
// which has only 32 bits on Windows.
uLong within(std::uint32_t length, std::size_t size) {
    return static_cast<uLong>(std::min<std::size_t>(length, size));
}

int compress_with(host::blob& dest, std::uint32_t& destlen, const host::blob& src,
                  std::uint32_t srclen, int level) {
    uLongf room = within(destlen, dest.size());
    const int status =
        ::compress2(dest.data(), &room, src.data(), within(srclen, src.size()), level);
    destlen = static_cast<std::uint32_t>(room);
    return status;
}

}  // namespace

int compress(host::blob& dest, std::uint32_t& destlen, const host::blob& src,
             std::uint32_t srclen) {
    return compress_with(dest, destlen, src, srclen, Z_DEFAULT_COMPRESSION);
}

int compress2(host::blob& dest, std::uint32_t& destlen, const host::blob& src, std::uint32_t srclen,
              std::uint32_t level) {
    return compress_with(dest, destlen, src, srclen, static_cast<int>(level));
}

int uncompress(host::blob& dest, std::uint32_t& destlen, const host::blob& src,
               std::uint32_t srclen) {
    const std::size_t limit = destlen;
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(src.data());
    stream.avail_in = static_cast<uInt>(within(srclen, src.size()));
    int status = inflateInit(&stream);
    if (status != Z_OK) return status;

    auto& output = dest.vector();
    output.clear();
    Bytef probe = 0;  // one byte beyond a full `limit` tells whether the data is longer
    bool probing = false;
    // Counted here: zlib's total_out is a uLong and would wrap at 4 GiB on Windows.
    std::size_t produced = 0;
    try {
        for (;;) {
            if (stream.avail_out == 0) {
                if (!probing) produced = output.size();
                if (produced < limit) {
                    const std::size_t grown =
                        std::min(limit, std::max(first_output_size, produced * 2));
                    output.resize(grown);
                    stream.next_out = output.data() + produced;
                    stream.avail_out = static_cast<uInt>(grown - produced);
                } else if (!probing) {
                    probing = true;
                    stream.next_out = &probe;
                    stream.avail_out = 1;
                } else {
                    status = Z_BUF_ERROR;  // the probe byte was filled: more data than room
                    break;
                }
            }
            status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                status = probing && stream.avail_out == 0 ? Z_BUF_ERROR : Z_OK;
                break;
            }
            if (status == Z_NEED_DICT) status = Z_DATA_ERROR;
            if (status == Z_BUF_ERROR) {
                // No progress with room left: the input ended before the stream did.
                status = stream.avail_out > 0 ? Z_DATA_ERROR : Z_BUF_ERROR;
            }
            if (status != Z_OK) break;
        }
    } catch (const std::bad_alloc&) {
        status = Z_MEM_ERROR;
    }
    if (!probing) produced = output.size() - stream.avail_out;
    inflateEnd(&stream);
    output.resize(produced);
    destlen = static_cast<std::uint32_t>(produced);
    return status;
}

}  // namespace archive::bindings
