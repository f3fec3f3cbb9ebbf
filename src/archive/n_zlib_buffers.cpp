// n_zlib: compression of whole buffers in the zlib format.

#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/message_box.h"

namespace archive {
namespace {

// Sizes cross into the bindings as 32-bit counts, so a buffer longer than this cannot be described
// to them and is refused before any cast.
constexpr std::uint64_t largest_buffer = std::numeric_limits<std::uint32_t>::max();

// Only chooses the box text; the buffer code behaves the same either way.
enum class direction { compress, uncompress };

// The box text for a failure status; only decompression knows corrupt input.
host::ustring status_text(int status, direction way) {
    if (status == z_mem_error) return u"Not enough memory!";
    if (status == z_buf_error) return u"Not enough room in the output buffer!";
    // Corrupt input is named only when decompressing, so a z_data_error from compression falls
    // through to the generic text, e.g. "Undefined error: -3".
    if (status == z_data_error && way == direction::uncompress)
        return u"The input data was corrupted!";
    return u"Undefined error: " + host::from_ascii(std::to_string(status));
}

// Room for the compressed form: the source's size plus 1 % and 12 bytes, in whole bytes.
std::uint64_t compressed_capacity(std::uint64_t source_size) {
    // For 1000 source bytes this gives 1000 + 10 + 12 = 1022; for an empty source, 12.
    return source_size + source_size / 100 + 12;
}

// Compresses with `level` (nullopt: compress's default) into `ablob_dest`; a failure shows
// its box under `title` and leaves `ablob_dest` null.
bool compress_buffer(const host::blob& source, host::blob& dest, std::optional<std::uint32_t> level,
                     host::ustring_view title) {
    // Starts as z_mem_error so an oversized source, which skips the library call, still gets the
    // "Not enough memory!" box.
    int status = z_mem_error;
    const std::uint64_t capacity = compressed_capacity(source.size());
    // The source is never longer than the capacity, so once the capacity fits in 32 bits the cast
    // of the source size below cannot truncate.
    if (capacity <= largest_buffer) {
        try {
            host::blob output{std::vector<std::uint8_t>(capacity)};
            // In/out: the room offered going in, the compressed length coming out, which trims the
            // output below.
            auto size = static_cast<std::uint32_t>(capacity);
            const auto source_size = static_cast<std::uint32_t>(source.size());
            status = level ? bindings::compress2(output, size, source, source_size, *level)
                           : bindings::compress(output, size, source, source_size);
            if (status == z_ok) {
                output.resize(size);
                // `dest` is replaced only on success; every failure path ends in set_null instead
                // of keeping the old content.
                dest = std::move(output);
                return true;
            }
        } catch (const std::bad_alloc&) {
            // Failing to allocate the capacity-sized output is reported like the library's own
            // memory error.
            status = z_mem_error;
        }
    }
    dest.set_null();
    host::message_box(title, status_text(status, direction::compress), host::icon::stop_sign);
    return false;
}

// The text overloads compress the UTF-8 encoding, which the string overload of of_uncompress
// decodes back.
host::blob utf8_bytes(host::ustring_view text) {
    return host::blob::from_string(host::to_utf8(text));
}

}  // namespace

bool n_zlib::of_compress(const host::blob& ablob_source, host::blob& ablob_dest) {
    return compress_buffer(ablob_source, ablob_dest, std::nullopt, u"ZLib Error in of_Compress");
}

bool n_zlib::of_compress(host::ustring_view as_source, host::blob& ablob_dest) {
    return of_compress(utf8_bytes(as_source), ablob_dest);
}

bool n_zlib::of_compress2(const host::blob& ablob_source, host::blob& ablob_dest,
                          std::uint32_t aul_level) {
    return compress_buffer(ablob_source, ablob_dest, aul_level, u"ZLib Error in of_Compress2");
}

bool n_zlib::of_compress2(host::ustring_view as_source, host::blob& ablob_dest,
                          std::uint32_t aul_level) {
    return of_compress2(utf8_bytes(as_source), ablob_dest, aul_level);
}

bool n_zlib::of_uncompress(const host::blob& ablob_src, std::uint32_t aul_destlen,
                           host::blob& ablob_dest) {
    // As in compress_buffer: a source too long for a 32-bit count is reported as a memory error
    // without calling the library.
    int status = z_mem_error;
    if (ablob_src.size() <= largest_buffer) {
        host::blob output;
        // `aul_destlen` goes in as the size limit and comes back as the length actually produced,
        // which trims the output.
        std::uint32_t size = aul_destlen;
        status = bindings::uncompress(output, size, ablob_src,
                                      static_cast<std::uint32_t>(ablob_src.size()));
        if (status == z_ok) {
            output.resize(size);
            ablob_dest = std::move(output);
            return true;
        }
    }
    ablob_dest.set_null();
    host::message_box(u"ZLib Error in of_UnCompress", status_text(status, direction::uncompress),
                      host::icon::stop_sign);
    return false;
}

bool n_zlib::of_uncompress(const host::blob& ablob_src, std::uint32_t aul_destlen,
                           host::ustring& as_dest) {
    host::blob bytes;
    // The blob overload has already shown the box, so only the string needs clearing here.
    if (!of_uncompress(ablob_src, aul_destlen, bytes)) {
        as_dest.clear();
        return false;
    }
    // The bytes are decoded as UTF-8, matching utf8_bytes on the compressing side.
    as_dest = host::from_utf8(bytes.as_string_view());
    return true;
}

}  // namespace archive
