/*
 * Chooses the bytes and the UTF-8 mark for zip names and comments, and reads stored bytes back,
 * trying UTF-8 first and falling back to the code page.
 */
#include "archive/zip_text.h"

#include <algorithm>

namespace archive {
namespace {

bool has_escaped_bytes(host::ustring_view text) {
    return std::any_of(text.begin(), text.end(), host::is_escaped_byte);
}

}  // namespace

zip_text encode_zip_text(host::ustring_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
    // ASCII text and text carrying escaped bytes go out unmarked through the code page, so only
    // other text gets bit 11.
    if (ascii || has_escaped_bytes(text)) return {host::to_codepage(text), false};
    return {host::to_utf8(text), true};
}

host::ustring decode_zip_text(std::string_view bytes, bool marked_utf8) {
    host::ustring text = host::from_utf8(bytes);
    // Unmarked bytes whose UTF-8 decoding holds escaped bytes are decoded again from the code
    // page.
    if (marked_utf8 || !has_escaped_bytes(text)) return text;
    return host::from_codepage(bytes);
}

}  // namespace archive
