#pragma once
// Compresses the entries of one archive for minizip's raw interface: deflate (zlib's raw
// stream) or store, optionally encrypted with the traditional cipher behind the 12-byte header
// that readers check the password with. One zlib stream serves every entry of the archive
// (reset in between), so adding many small files costs no allocation per file. The output
// goes to a sink piece by piece; the CRC-32 and size of the plain content are counted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/traditional_cipher.h"

namespace archive {

class entry_deflater {
  public:
    // Takes the bytes to store; returns a zip status (0 = written).
    using sink = std::function<int(const std::uint8_t* data, std::size_t size)>;

    struct tuning {
        int method = 8;  // 8 deflate, 0 store
        int level = -1;
        int window_bits = -15;
        int mem_level = 8;
        int strategy = 0;
        friend bool operator==(const tuning&, const tuning&) = default;
    };

    explicit entry_deflater(sink out);
    ~entry_deflater();
    entry_deflater(const entry_deflater&) = delete;
    entry_deflater& operator=(const entry_deflater&) = delete;

    // Readies the stream for a new entry: zip_paramerror for a method other than 0 and 8,
    // zlib's status for tuning it refuses.
    int prepare(const tuning& settings);
    // Starts the entry prepared; with a password, writes the encryption header, whose last
    // byte is the high byte of `check_crc` (the CRC-32 the content is expected to have).
    int begin(std::string_view password, std::uint32_t check_crc);
    // Primes the deflate stream of the entry just begun with up to 32 KiB of the content that
    // comes before the part about to be written, for a part compressed on its own.
    int set_dictionary(const std::uint8_t* data, std::size_t size);
    int write(const std::uint8_t* data, std::size_t size);
    // Flushes the rest of the entry.
    int finish();
    // Flushes a part of the content that is not its last to a byte boundary without ending the
    // stream: parts compressed one by one, each primed with what precedes it, then make one
    // deflate stream when put end to end, the last one closed with finish().
    int finish_part();

    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }
    // False when an encrypted entry's content did not have the CRC its header promised.
    bool header_matches() const;

  private:
    int emit(std::uint8_t* data, std::size_t size);
    int deflate_and_emit(const std::uint8_t* data, std::size_t size, int flush);

    struct stream;
    std::unique_ptr<stream> stream_;
    std::optional<tuning> tuning_;
    std::optional<traditional_cipher> cipher_;
    std::uint32_t check_crc_ = 0;
    sink out_;
    std::vector<std::uint8_t> output_;
    std::vector<std::uint8_t> stored_;  // a stored entry's piece, encrypted in a copy
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace archive
