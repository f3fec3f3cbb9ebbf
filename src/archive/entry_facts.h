#pragma once
// What reading one zip entry needs to know of it: the central directory's facts and where its
// raw data starts in the archive's open file.

#include <cstdint>

namespace archive {

struct entry_facts {
    int method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;  // raw bytes, cipher header included
    std::uint8_t password_check = 0;    // expected last byte of the 12-byte cipher header
    bool encrypted = false;             // with the traditional cipher
    int source = -1;                    // the host's open file of the archive
    std::uint64_t data_at = 0;          // where the entry's raw data starts in it
};

}  // namespace archive
