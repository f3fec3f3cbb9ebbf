#pragma once
// The pieces of minisign's text files: a fixed number of lines, comment prefixes and base64.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace signature {

// The largest key or signature file read; minisign's own comments stay far below it.
inline constexpr std::size_t max_minisign_file = 16 * 1024;

// Exactly `count` lines, each ended by LF or CR LF (the last one's end may be missing; empty
// lines after it are ignored); nothing for any other number of lines.
std::optional<std::vector<std::string_view>> split_lines(std::string_view contents,
                                                         std::size_t count);
// `line` after `prefix`; nothing when it does not start with it.
std::optional<std::string_view> after_prefix(std::string_view line, std::string_view prefix);
// Decodes standard padded base64 into exactly `out.size()` bytes; false for anything else.
bool decode_base64(std::string_view text, std::span<std::uint8_t> out);

}  // namespace signature
