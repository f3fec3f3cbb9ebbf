#pragma once
// minisign signature files: an untrusted comment, the signature line, the trusted comment and
// the global signature that binds the trusted comment to the signature.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "signature/public_key.h"

namespace signature {

enum class signature_algorithm {
    legacy,     // "Ed": Ed25519 over the file's bytes
    prehashed,  // "ED": Ed25519 over the BLAKE2b-512 hash of the file's bytes
};

struct minisign_signature {
    signature_algorithm algorithm = signature_algorithm::prehashed;
    key_id signer{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the bytes after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The signature of a signature file's contents; nothing unless every line is present and
// exact (prefixes, base64, lengths, a known algorithm).
std::optional<minisign_signature> parse_signature_file(std::string_view contents);

}  // namespace signature
