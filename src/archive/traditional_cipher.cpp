/*
 * Implements the traditional zip cipher's keystream: three keys seeded with fixed values and
 * advanced by each password byte, then by each plain byte. Decrypting and encrypting differ only
 * in whether the key update sees the byte before or after the XOR. One object's keys carry over
 * between calls, so the 12-byte header and the entry data must go through the same object in
 * order.
 */
#include "archive/traditional_cipher.h"

#include <zlib.h>

#include <random>

namespace archive {
namespace {
// One step of CRC-32 over a single byte, as the cipher's key schedule defines it.
std::uint32_t crc32_byte(std::uint32_t crc, std::uint8_t byte) {
    // zlib's CRC table is fetched once, on the first call.
    static const z_crc_t* table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
}  // namespace

traditional_cipher::traditional_cipher(std::string_view password)
    : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    // An empty password leaves the three keys at their seed values.
    for (char c : password) update_keys(static_cast<std::uint8_t>(c));
}

std::uint8_t traditional_cipher::stream_byte() const {
    const std::uint32_t temp = (keys_[2] & 0xFFFF) | 2;
    return static_cast<std::uint8_t>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}

void traditional_cipher::update_keys(std::uint8_t plain) {
    keys_[0] = crc32_byte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    // Key 2 depends on key 1's top byte, so every plain byte reaches the keystream through all
    // three keys.
    keys_[2] = crc32_byte(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

void traditional_cipher::decrypt(std::span<std::uint8_t> data) {
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(byte ^ stream_byte());
        // The key update takes the plain byte, which after the XOR is the decrypted byte, keeping
        // the keys in step with encrypt.
        update_keys(byte);
    }
}

void traditional_cipher::encrypt(std::span<std::uint8_t> data) {
    for (auto& byte : data) {
        const std::uint8_t plain = byte;
        byte = static_cast<std::uint8_t>(plain ^ stream_byte());
        update_keys(plain);
    }
}

bool traditional_cipher::decrypt_header(std::span<std::uint8_t, header_size> header,
                                        std::uint8_t check_byte) {
    // Decrypting the header advances the keys, so the entry data must be decrypted next with this
    // same object.
    decrypt(header);
    return header[header_size - 1] == check_byte;
}

void traditional_cipher::make_header(std::span<std::uint8_t, header_size> header,
                                     std::uint8_t check_byte) {
    std::random_device random;
    for (std::size_t i = 0; i + 1 < header_size; ++i)
        header[i] = static_cast<std::uint8_t>(random() & 0xFF);
    header[header_size - 1] = check_byte;
    encrypt(header);
}

}  // namespace archive
