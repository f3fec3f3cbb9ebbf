#pragma once
// Deflates an entry's content with zlib's raw stream and encrypts the result with the
// traditional cipher, behind the 12-byte header that readers check the password with. The
// output goes to a sink piece by piece; the CRC-32 and size of the plain content are counted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/traditional_cipher.h"

namespace archive {

class encrypting_deflater {
  public:
    // Takes encrypted bytes; returns a zip status (0 = written).
    using sink = std::function<int(const std::uint8_t* data, std::size_t size)>;

    struct tuning {
        int level = -1;
        int window_bits = -15;
        int mem_level = 8;
        int strategy = 0;
    };

    // `check_crc` is the CRC-32 the content is expected to have; its high byte ends the header.
    encrypting_deflater(std::string_view password, std::uint32_t check_crc, sink out);
    ~encrypting_deflater();
    encrypting_deflater(const encrypting_deflater&) = delete;
    encrypting_deflater& operator=(const encrypting_deflater&) = delete;

    // Sets zlib up and writes the header: a zip status (zip_paramerror for tuning zlib refuses).
    int start(const tuning& settings);
    int write(const std::uint8_t* data, std::size_t size);
    // Flushes the rest of the stream.
    int finish();

    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }
    // True when the content's CRC has the high byte the header promised.
    bool header_matches() const { return (crc_ >> 24) == (check_crc_ >> 24); }

  private:
    int deflate_and_emit(const std::uint8_t* data, std::size_t size, int flush);

    struct stream;
    std::unique_ptr<stream> stream_;
    traditional_cipher cipher_;
    std::uint32_t check_crc_;
    sink out_;
    std::vector<std::uint8_t> output_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace archive
