/*
 * Compresses an entry's content as a raw deflate stream and encrypts each piece of output before
 * handing it to the sink. start sets zlib up and writes the encrypted header first; write then
 * feeds content and counts its CRC-32 and size; finish ends the stream. write and finish refuse
 * with zip_paramerror until start has succeeded.
 */
#include "archive/encrypting_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

#include "archive/zlib_bindings.h"

namespace archive {

struct encrypting_deflater::stream {
    z_stream z{};
    // Set only after deflateInit2 succeeds, so deflateEnd runs only on a stream zlib set up.
    bool started = false;
    ~stream() {
        if (started) deflateEnd(&z);
    }
};

namespace {
constexpr std::size_t output_size = std::size_t{64} << 10;
}

encrypting_deflater::encrypting_deflater(std::string_view password, std::uint32_t check_crc,
                                         sink out)
    : stream_(std::make_unique<stream>()),
      cipher_(password),
      check_crc_(check_crc),
      out_(std::move(out)),
      output_(output_size) {}

encrypting_deflater::~encrypting_deflater() = default;

int encrypting_deflater::start(const tuning& settings) {
    if (deflateInit2(&stream_->z, settings.level, Z_DEFLATED, settings.window_bits,
                     settings.mem_level, settings.strategy) != Z_OK)
        return zip_paramerror;
    stream_->started = true;
    std::array<std::uint8_t, traditional_cipher::header_size> header{};
    // The header's check byte is the expected CRC's high byte: for check_crc 0x1A2B3C4D it is
    // 0x1A.
    cipher_.make_header(header, static_cast<std::uint8_t>(check_crc_ >> 24));
    return out_(header.data(), header.size());
}

int encrypting_deflater::write(const std::uint8_t* data, std::size_t size) {
    if (!stream_->started) return zip_paramerror;
    // Counted over the plain input, before compression, as header_matches compares it.
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, size));
    size_ += size;
    return deflate_and_emit(data, size, Z_NO_FLUSH);
}

int encrypting_deflater::finish() {
    if (!stream_->started) return zip_paramerror;
    return deflate_and_emit(nullptr, 0, Z_FINISH);
}

int encrypting_deflater::deflate_and_emit(const std::uint8_t* data, std::size_t size, int flush) {
    z_stream& z = stream_->z;
    z.next_in = const_cast<Bytef*>(data);
    do {
        // zlib counts input in unsigned ints: feed very large pieces in parts.
        const std::size_t part = std::min<std::size_t>(size, UINT_MAX);
        z.avail_in = static_cast<uInt>(part);
        size -= part;
        // Only the last part carries the caller's flush, so a finish is not asked for while input
        // remains.
        const int part_flush = size == 0 ? flush : Z_NO_FLUSH;
        int status;
        // A full output buffer may leave output pending, so deflate runs again; under Z_FINISH it
        // also runs until zlib reports the stream's end.
        do {
            z.next_out = output_.data();
            z.avail_out = static_cast<uInt>(output_.size());
            status = deflate(&z, part_flush);
            if (status == Z_STREAM_ERROR) return zip_internalerror;
            const std::size_t produced = output_.size() - z.avail_out;
            if (produced > 0) {
                // Output is encrypted in place in the buffer, then passed on; a sink error is
                // returned at once.
                cipher_.encrypt(std::span(output_.data(), produced));
                if (const int written = out_(output_.data(), produced); written != zip_ok)
                    return written;
            }
        } while (z.avail_out == 0 || (part_flush == Z_FINISH && status != Z_STREAM_END));
    } while (size > 0);
    return zip_ok;
}

}  // namespace archive
