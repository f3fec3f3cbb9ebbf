/*
 * Compresses or stores an entry's content, encrypting it with the traditional cipher when a
 * password is given, and hands the output to the sink while counting the plain content's CRC-32
 * and size. prepare picks method and tuning and keeps one zlib stream for reuse; begin starts each
 * entry; write, set_dictionary, finish_part and finish follow. Every call refuses with
 * zip_paramerror until prepare has succeeded.
 */
#include "archive/entry_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

#include "archive/zlib_bindings.h"

namespace archive {

struct entry_deflater::stream {
    z_stream z{};
    // True only while zlib holds an initialized stream, so only such a stream is ended.
    bool ready = false;
    ~stream() {
        if (ready) deflateEnd(&z);
    }
};

namespace {
constexpr std::size_t output_size = std::size_t{64} << 10;
}

entry_deflater::entry_deflater(sink out)
    : stream_(std::make_unique<stream>()), out_(std::move(out)), output_(output_size) {}

entry_deflater::~entry_deflater() = default;

int entry_deflater::prepare(const tuning& settings) {
    // Only stored (method 0) or deflate is taken.
    if (settings.method != 0 && settings.method != Z_DEFLATED) return zip_paramerror;
    if (settings.method == Z_DEFLATED) {
        // With the same tuning the stream is reset and reused instead of being freed and set up
        // again.
        if (stream_->ready && tuning_ && *tuning_ == settings) {
            deflateReset(&stream_->z);
        } else {
            if (stream_->ready) deflateEnd(&stream_->z);
            stream_->z = z_stream{};
            stream_->ready = false;
            // Cleared first, so a failing deflateInit2 leaves no tuning and later calls refuse;
            // that failure returns zlib's own status.
            tuning_.reset();
            const int status =
                deflateInit2(&stream_->z, settings.level, Z_DEFLATED, settings.window_bits,
                             settings.mem_level, settings.strategy);
            if (status != Z_OK) return status;
            stream_->ready = true;
        }
    }
    tuning_ = settings;
    return zip_ok;
}

int entry_deflater::begin(std::string_view password, std::uint32_t check_crc) {
    if (!tuning_) return zip_paramerror;
    crc_ = 0;
    size_ = 0;
    check_crc_ = check_crc;
    cipher_.reset();
    // An empty password means no cipher and no header; the counts above restart for each entry.
    if (password.empty()) return zip_ok;
    cipher_.emplace(password);
    std::array<std::uint8_t, traditional_cipher::header_size> header{};
    cipher_->make_header(header, static_cast<std::uint8_t>(check_crc >> 24));
    return out_(header.data(), header.size());
}

int entry_deflater::write(const std::uint8_t* data, std::size_t size) {
    if (!tuning_) return zip_paramerror;
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, data, size));
    size_ += size;
    if (tuning_->method == Z_DEFLATED) return deflate_and_emit(data, size, Z_NO_FLUSH);
    // Stored, unencrypted content goes straight to the sink, except empty pieces.
    if (!cipher_) return size == 0 ? zip_ok : out_(data, size);
    // Encryption works in place and the input is const, so stored content is copied first.
    stored_.assign(data, data + size);
    return emit(stored_.data(), stored_.size());
}

int entry_deflater::set_dictionary(const std::uint8_t* data, std::size_t size) {
    // A dictionary applies only to deflate, and its size must fit zlib's unsigned int count.
    if (!tuning_ || tuning_->method != Z_DEFLATED || size > UINT_MAX) return zip_paramerror;
    return deflateSetDictionary(&stream_->z, data, static_cast<uInt>(size)) == Z_OK
               ? zip_ok
               : zip_internalerror;
}

int entry_deflater::finish_part() {
    if (!tuning_) return zip_paramerror;
    // Z_SYNC_FLUSH pushes out all pending output to a byte boundary without ending the stream;
    // stored content has nothing held back.
    return tuning_->method == Z_DEFLATED ? deflate_and_emit(nullptr, 0, Z_SYNC_FLUSH) : zip_ok;
}

int entry_deflater::finish() {
    if (!tuning_) return zip_paramerror;
    return tuning_->method == Z_DEFLATED ? deflate_and_emit(nullptr, 0, Z_FINISH) : zip_ok;
}

bool entry_deflater::header_matches() const {
    // With no cipher there is no check byte to disagree with.
    return !cipher_ || (crc_ >> 24) == (check_crc_ >> 24);
}

int entry_deflater::emit(std::uint8_t* data, std::size_t size) {
    if (size == 0) return zip_ok;
    if (cipher_) cipher_->encrypt(std::span(data, size));
    return out_(data, size);
}

int entry_deflater::deflate_and_emit(const std::uint8_t* data, std::size_t size, int flush) {
    z_stream& z = stream_->z;
    z.next_in = const_cast<Bytef*>(data);
    do {
        // zlib counts input in unsigned ints: very large pieces go in parts.
        const std::size_t part = std::min<std::size_t>(size, UINT_MAX);
        z.avail_in = static_cast<uInt>(part);
        size -= part;
        const int part_flush = size == 0 ? flush : Z_NO_FLUSH;
        int status;
        do {
            z.next_out = output_.data();
            z.avail_out = static_cast<uInt>(output_.size());
            status = deflate(&z, part_flush);
            if (status == Z_STREAM_ERROR) return zip_internalerror;
            // Emitted even when nothing was produced, as emit skips empty output.
            if (const int written = emit(output_.data(), output_.size() - z.avail_out);
                written != zip_ok)
                return written;
        } while (z.avail_out == 0 || (part_flush == Z_FINISH && status != Z_STREAM_END));
    } while (size > 0);
    return zip_ok;
}

}  // namespace archive
