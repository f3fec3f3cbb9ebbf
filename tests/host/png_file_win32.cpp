/*
 * Writes an RGB picture as a minimal PNG. The rows, each prefixed with filter byte 0, are deflated
 * into one zlib stream with compress2, then wrapped in the signature and the IHDR, IDAT and IEND
 * chunks. put_chunk frames each chunk with a big-endian length and a CRC-32 that zlib computes
 * over type and data, and put_be32 writes every multi-byte number most significant byte first.
 */
#include "host/png_file_win32.h"

#include <zlib.h>

#include <fstream>
#include <string>

namespace test_support {
namespace {

// Most significant byte first: 0x00000102 becomes 00 00 01 02.
void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk: length, type, data, and the CRC-32 of type and data.
void put_chunk(std::string& out, const char (&type)[5], const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    // The length counts only the data, while the CRC also covers the four type bytes; 0 is zlib's
    // starting value for crc32.
    put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
}

}  // namespace

bool write_png(const std::filesystem::path& file, const rgb_picture& picture) {
    // Three bytes per pixel: a 2-pixel-wide picture has 6 bytes per row, and 7 in rows once the
    // filter byte is added.
    const auto row_bytes = static_cast<std::size_t>(picture.width) * 3;
    // The pixel count must match exactly, e.g. 2 by 2 needs 12 bytes; a size of zero or less is
    // refused.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != row_bytes * static_cast<std::size_t>(picture.height))
        return false;
    // Each row starts with its filter type, 0: the bytes as they are.
    std::string rows;
    for (int y = 0; y < picture.height; ++y) {
        rows.push_back('\0');
        const auto* row = picture.pixels.data() + row_bytes * static_cast<std::size_t>(y);
        rows.append(reinterpret_cast<const char*>(row), row_bytes);
    }
    // compressBound gives the worst-case size, so compress2 cannot run out of room; the resize
    // below keeps only what it used.
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf packed_size = static_cast<uLongf>(packed.size());
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    packed.resize(packed_size);

    std::string header;
    put_be32(header, static_cast<std::uint32_t>(picture.width));
    put_be32(header, static_cast<std::uint32_t>(picture.height));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    // trunc replaces any existing file; the flush result tells whether every byte reached the
    // stream.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace test_support
