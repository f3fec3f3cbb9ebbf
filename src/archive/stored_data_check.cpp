/*
 * Checks an entry's stored zip data by reading it back in 256 KiB pieces, raw-inflating deflated
 * data or taking stored data as it is. Each piece of output is CRC-32'd, counted and handed to the
 * caller's taker. The result is true only when the count equals the central entry's uncompressed
 * size and the CRC equals its CRC. Nothing is written, and the one-argument overload is the same
 * check with a taker that accepts everything.
 */
#include "archive/stored_data_check.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "host/file.h"

namespace archive {
namespace {

constexpr std::size_t piece_size = 256 * 1024;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::uint16_t flag_encrypted = 0x1;

// The raw inflate stream, ended with this object.
class raw_inflater {
  public:
    // Negative window bits select raw deflate with no zlib header or trailer, as zip entries store
    // it; when init fails, ready_ stays false so the destructor skips inflateEnd.
    raw_inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~raw_inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    raw_inflater(const raw_inflater&) = delete;
    raw_inflater& operator=(const raw_inflater&) = delete;
    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

bool stored_data_matches(int file, std::uint64_t data_offset, const catalog_entry& entry) {
    // A taker that accepts every piece turns the walk into a pure check.
    return stored_data_matches(file, data_offset, entry,
                               [](const std::uint8_t*, std::size_t) { return true; });
}

bool stored_data_matches(int file, std::uint64_t data_offset, const catalog_entry& entry,
                         const content_taker& take) {
    // A stored entry whose two sizes differ can never match, so it is refused before anything is
    // read.
    if ((entry.flags & flag_encrypted) != 0 ||
        (entry.method != method_stored && entry.method != method_deflated) ||
        (entry.method == method_stored && entry.compressed_size != entry.uncompressed_size))
        return false;
    raw_inflater inflater;
    if (!inflater.ready()) return false;
    z_stream& stream = inflater.stream();
    std::vector<std::uint8_t> input(piece_size);
    std::vector<std::uint8_t> output(piece_size);
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t produced = 0;
    bool ended = false;
    // Reads at most piece_size at a time: compressed_size 600 KiB is read as 256, 256 and 88 KiB.
    for (std::uint64_t read = 0; read < entry.compressed_size;) {
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(input.size(), entry.compressed_size - read));
        if (host::file_read_at(file, data_offset + read, input.data(), count) !=
            static_cast<long>(count))
            return false;
        read += count;
        if (entry.method == method_stored) {
            crc = crc32(crc, input.data(), static_cast<uInt>(count));
            produced += count;
            if (!take(input.data(), count)) return false;
            continue;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(count);
        // One input piece may need several inflate calls to empty it; the loop stops early once
        // the stream has ended.
        while (stream.avail_in > 0 && !ended) {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return false;
            const std::size_t made = output.size() - stream.avail_out;
            crc = crc32(crc, output.data(), static_cast<uInt>(made));
            produced += made;
            // Output beyond the vouched size fails at once, which bounds the work on data that
            // inflates further than it should.
            if (produced > entry.uncompressed_size || !take(output.data(), made)) return false;
            ended = status == Z_STREAM_END;
        }
        // Input left after the stream's end, in this piece or still unread, means the stored
        // length disagrees with the stream.
        if (ended && (stream.avail_in > 0 || read < entry.compressed_size)) return false;
    }
    // If the input ran out before the end marker, inflate may still hold output; a deflated entry
    // of zero compressed bytes skips this and fails the size or CRC test unless both are zero.
    if (entry.method == method_deflated && !ended && entry.compressed_size > 0) {
        // Output still held back by the stream: drain it.
        for (;;) {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int status = inflate(&stream, Z_FINISH);
            const std::size_t made = output.size() - stream.avail_out;
            crc = crc32(crc, output.data(), static_cast<uInt>(made));
            produced += made;
            if (produced > entry.uncompressed_size || !take(output.data(), made)) return false;
            if (status == Z_STREAM_END) break;
            // No progress without the stream's end means the data is cut short; this also keeps
            // the loop from spinning.
            if (made == 0 || produced > entry.uncompressed_size) return false;
        }
    }
    return produced == entry.uncompressed_size && static_cast<std::uint32_t>(crc) == entry.crc;
}

}  // namespace archive
