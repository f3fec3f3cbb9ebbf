#pragma once
// The zip format's record signatures, fixed sizes and little-endian fields, for the code that
// reads or writes an archive's records itself rather than through minizip.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace archive::zip_format {

inline constexpr std::uint32_t local_signature = 0x04034b50;
inline constexpr std::uint32_t central_signature = 0x02014b50;
inline constexpr std::uint32_t end_signature = 0x06054b50;
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
inline constexpr std::uint32_t descriptor_signature = 0x08074b50;
inline constexpr std::size_t end_size = 22;
inline constexpr std::size_t zip64_end_size = 56;  // without an extensible data sector
inline constexpr std::size_t locator_size = 20;
inline constexpr std::size_t central_size = 46;
inline constexpr std::size_t local_size = 30;
inline constexpr std::uint16_t zip64_extra_id = 0x0001;
// A 32- or 16-bit field holding all ones: the value is in a zip64 record or field instead.
inline constexpr std::uint32_t marked32 = 0xFFFFFFFF;
inline constexpr std::uint16_t marked16 = 0xFFFF;

// The unsigned little-endian number in the `count` bytes at `bytes`.
inline std::uint64_t read_le(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}
inline std::uint16_t read_le16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(read_le(bytes, 2));
}
inline std::uint32_t read_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(read_le(bytes, 4));
}
// Appends `value` to `out` as an unsigned little-endian number of `count` bytes.
inline void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace archive::zip_format
