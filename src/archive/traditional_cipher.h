#pragma once
// The traditional PKWARE zip cipher ("ZipCrypto"): three 32-bit keys initialised from the
// password and updated with every plain byte. Each encrypted entry starts with a 12-byte
// header whose last byte must equal the high byte of the entry's CRC (or, for entries
// written with a data descriptor, of its DOS time) for the password to count as right.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace archive {

class traditional_cipher {
  public:
    static constexpr std::size_t header_size = 12;

    explicit traditional_cipher(std::string_view password);

    void decrypt(std::span<std::uint8_t> data);
    void encrypt(std::span<std::uint8_t> data);

    // Decrypts the entry's 12-byte header in place; true when its check byte matches.
    bool decrypt_header(std::span<std::uint8_t, header_size> header, std::uint8_t check_byte);
    // Fills `header` with random bytes ending in `check_byte` and encrypts it.
    void make_header(std::span<std::uint8_t, header_size> header, std::uint8_t check_byte);

  private:
    std::uint8_t stream_byte() const;
    void update_keys(std::uint8_t plain);

    std::uint32_t keys_[3];
};

}  // namespace archive
