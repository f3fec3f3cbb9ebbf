/*
 * Converts between UTF-8 bytes and UTF-16 text, and gives the host's text helpers. from_utf8
 * decodes one sequence at a time with utf8_sequence and writes code points as UTF-16 units with
 * append_code_point. It turns each byte that starts no valid sequence into an escape unit. to_utf8
 * reverses this: it joins surrogate pairs, restores escaped bytes and encodes the rest with
 * append_utf8. The position helpers take 1-based positions and return 0 for "not found".
 */
#include "host/text.h"

namespace host {
namespace {

// Code points from 0x10000 up become a surrogate pair: 0x10000 is subtracted, the top 10 bits go
// into the high unit and the low 10 bits into the low unit. For example, U+1F600 gives 0xF600,
// which becomes 0xD83D 0xDE00.
void append_code_point(ustring& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // The lead byte fixes the sequence length and its payload bits. `min` is the smallest code
    // point that needs this length, so overlong forms are rejected: C0 80 decodes to 0, which is
    // below 0x80.
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else
        return 0;
    // A sequence cut short by the end of the input counts as invalid.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

ustring from_utf8(std::string_view bytes) {
    ustring out;
    // No input byte ever gives more than one unit, because a 4-byte sequence gives only two.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t len = utf8_sequence(bytes, i, cp);
        // Only the first byte of a bad sequence is escaped, and decoding starts again at the next
        // byte. For example, "A\xFF" gives 'A' followed by U+DCFF.
        if (len == 0) {
            out.push_back(
                static_cast<char16_t>(escape_base + static_cast<unsigned char>(bytes[i])));
            ++i;
        } else {
            append_code_point(out, cp);
            i += len;
        }
    }
    return out;
}

std::string to_utf8(ustring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {  // most names are ASCII: every file-service call converts its name
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Pairs are checked first, so a valid high/low pair is always encoded as one code point.
        // For example, D83D DE00 gives F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (is_escaped_byte(c)) {
            out.push_back(static_cast<char>(c - escape_base));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

ustring from_ascii(std::string_view ascii) {
    return ustring(ascii.begin(), ascii.end());
}

std::size_t pos(ustring_view text, ustring_view what, std::size_t start) {
    if (what.empty() || start == 0 || start > text.size()) return 0;
    // The 1-based start is turned into a 0-based index and the result back again. For example,
    // pos(u"abcabc", u"c", 4) searches from index 3, finds index 5 and returns 6.
    const auto found = text.find(what, start - 1);
    return found == ustring_view::npos ? 0 : found + 1;
}

ustring mid(ustring_view text, std::size_t start, std::size_t length) {
    if (start == 0) start = 1;
    // A start past the end gives an empty result; substr then clips any length that runs past the
    // end.
    if (start > text.size()) return {};
    return ustring(text.substr(start - 1, length));
}

ustring left(ustring_view text, std::size_t count) {
    return ustring(text.substr(0, count));
}

ustring right(ustring_view text, std::size_t count) {
    return count >= text.size() ? ustring(text) : ustring(text.substr(text.size() - count));
}

ustring left_trim(ustring_view text) {
    // Only U+0020 counts as a blank; tabs and other spaces stay.
    const auto first = text.find_first_not_of(u' ');
    return first == ustring_view::npos ? ustring() : ustring(text.substr(first));
}

ustring right_trim(ustring_view text) {
    const auto last = text.find_last_not_of(u' ');
    return last == ustring_view::npos ? ustring() : ustring(text.substr(0, last + 1));
}

ustring trim(ustring_view text) {
    return left_trim(right_trim(text));
}

ustring replace_all(ustring_view text, ustring_view what, ustring_view with) {
    // An empty `what` would match everywhere and never move `from`, so the text is returned
    // unchanged.
    if (what.empty()) return ustring(text);
    ustring out;
    std::size_t from = 0;
    for (auto at = text.find(what); at != ustring_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        // The search goes on after the match, so replaced text is never searched again. For
        // example, replacing "aa" in "aaa" with "b" gives "ba".
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

ustring space(std::size_t count) {
    return ustring(count, u' ');
}

}  // namespace host
