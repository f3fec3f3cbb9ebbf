#pragma once
// Text is UTF-16 everywhere above the library and OS boundaries. These helpers give the host's
// string functions (1-based positions, blank trimming) and the only conversions between UTF-16
// and bytes: UTF-8 and the system's 8-bit code page.
//
// Bytes that are not valid in the source encoding never fail a conversion: each such byte b
// becomes the lone surrogate U+DC00 + b, and converting back restores the byte, so a name read
// from a file or an archive can be handed back to the OS or the library unchanged.

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

using ustring = std::u16string;
using ustring_view = std::u16string_view;

// The escape of an invalid byte b (0x80..0xFF) is the lone surrogate U+DC00 + b.
inline constexpr char16_t escape_base = 0xDC00;
inline bool is_escaped_byte(char16_t c) {
    return c >= escape_base + 0x80 && c <= escape_base + 0xFF;
}

// UTF-8 <-> UTF-16, invalid bytes escaped as described above.
ustring from_utf8(std::string_view bytes);
std::string to_utf8(ustring_view text);

// The system's 8-bit code page: the locale's character set (UTF-8 on nearly every Linux system;
// the C locale counts as UTF-8 too, since plain ASCII is the same in both).
ustring from_codepage(std::string_view bytes);
std::string to_codepage(ustring_view text);

// Text of plain ASCII, for literals and numbers.
ustring from_ascii(std::string_view ascii);

// 1-based position of `what` in `text` at or after `start`; 0 when absent (or `what` is empty).
std::size_t pos(ustring_view text, ustring_view what, std::size_t start = 1);
// `length` characters from the 1-based `start`; start 0 counts as 1; clipped at the end.
ustring mid(ustring_view text, std::size_t start, std::size_t length = ustring::npos);
ustring left(ustring_view text, std::size_t count);
ustring right(ustring_view text, std::size_t count);
// Blanks (spaces) removed from both ends, from the start, or from the end.
ustring trim(ustring_view text);
ustring left_trim(ustring_view text);
ustring right_trim(ustring_view text);
ustring upper(ustring_view text);
ustring lower(ustring_view text);
// Every occurrence of `what` replaced by `with`, left to right, without rescanning replacements.
ustring replace_all(ustring_view text, ustring_view what, ustring_view with);
// `count` blanks, as the host's Space() gives them.
ustring space(std::size_t count);

}  // namespace host
