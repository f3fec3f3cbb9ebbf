/*
 * Reads minisign public keys. load_public_key_file reads the file within a size cap,
 * parse_public_key_file checks the two-line layout, and parse_public_key_line decodes the key line
 * into an id and an Ed25519 key.
 */
#include "signature/public_key.h"

#include <algorithm>
#include <string>

#include "host/small_file.h"
#include "signature/minisign_lines.h"

namespace signature {

std::optional<public_key> parse_public_key_line(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    // find_last_not_of cannot miss here, because a non-blank character was already found.
    line = line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
    std::array<std::uint8_t, 2 + 8 + 32> raw{};
    // The 2 + 8 + 32 = 42 bytes encode to exactly 56 base64 characters. Any other length, or an
    // algorithm other than "Ed", is refused.
    if (!decode_base64(line, raw) || raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
    public_key key;
    std::copy_n(raw.begin() + 2, key.id.size(), key.id.begin());
    std::copy_n(raw.begin() + 10, key.bytes.size(), key.bytes.begin());
    return key;
}

std::optional<public_key> parse_public_key_file(std::string_view contents) {
    const auto lines = split_lines(contents, 2);
    if (!lines || !after_prefix((*lines)[0], "untrusted comment: ")) return std::nullopt;
    return parse_public_key_line((*lines)[1]);
}

key_result load_public_key_file(host::ustring_view name) {
    std::string contents;
    switch (host::read_small_file(name, max_minisign_file, contents)) {
        case host::small_file_status::absent:
            return {key_status::absent, {}};
        case host::small_file_status::unreadable:
            return {key_status::unreadable, {}};
        case host::small_file_status::too_large:
            // An oversized file is reported as malformed, not as unreadable.
            return {key_status::malformed, {}};
        case host::small_file_status::read:
            break;
    }
    const auto key = parse_public_key_file(contents);
    if (!key) return {key_status::malformed, {}};
    return {key_status::found, *key};
}

std::string key_id_text(const key_id& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // The bytes are walked backwards, two upper-case digits each. For example, an id whose first
    // byte is 0x12 and whose other bytes are 0 gives "00000000000000" + "12".
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += digits[*it >> 4];
        text += digits[*it & 0x0F];
    }
    // minisign prints the id as a number, without leading zeros.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    return text.substr(first);
}

}  // namespace signature
