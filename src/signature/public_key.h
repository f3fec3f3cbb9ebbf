#pragma once
// minisign public keys: the base64 line of algorithm "Ed", key id and Ed25519 key, alone or as
// the second line of a key file under an untrusted comment.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/text.h"

namespace signature {

using key_id = std::array<std::uint8_t, 8>;  // in file order (minisign prints it reversed)

struct public_key {
    key_id id{};
    std::array<std::uint8_t, 32> bytes{};
};

enum class key_status {
    found,
    absent,      // no key there at all
    malformed,   // something is there, but not a minisign public key
    unreadable,  // something is there, but it cannot be read
};

struct key_result {
    key_status status = key_status::absent;
    public_key key;
};

// The key of one base64 line; blanks and a line end around it are allowed.
std::optional<public_key> parse_public_key_line(std::string_view line);
// The key of a key file's contents (two lines, the first an untrusted comment).
std::optional<public_key> parse_public_key_file(std::string_view contents);
// Reads and parses the key file `name`.
key_result load_public_key_file(host::ustring_view name);

// The key id as minisign prints it: upper-case hexadecimal, the bytes read backwards.
std::string key_id_text(const key_id& id);

}  // namespace signature
