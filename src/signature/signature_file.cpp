/*
 * Parses a minisign signature file. It needs four lines with the comment prefixes on the first and
 * third, a signature line of 2 + 8 + 64 = 74 bytes, and a 64-byte global signature.
 */
#include "signature/signature_file.h"

#include <algorithm>

#include "signature/minisign_lines.h"

namespace signature {

std::optional<minisign_signature> parse_signature_file(std::string_view contents) {
    const auto lines = split_lines(contents, 4);
    if (!lines || !after_prefix((*lines)[0], "untrusted comment: ")) return std::nullopt;
    const auto trusted_comment = after_prefix((*lines)[2], "trusted comment: ");
    if (!trusted_comment) return std::nullopt;

    std::array<std::uint8_t, 2 + 8 + 64> raw{};
    minisign_signature parsed;
    // Both base64 lines are decoded to their exact lengths before the algorithm bytes are looked
    // at.
    if (!decode_base64((*lines)[1], raw) || !decode_base64((*lines)[3], parsed.global_signature))
        return std::nullopt;
    if (raw[0] != 'E') return std::nullopt;
    // "Ed" selects the legacy algorithm, "ED" the pre-hashed one, and any other pair rejects the
    // file.
    if (raw[1] == 'd') {
        parsed.algorithm = signature_algorithm::legacy;
    } else if (raw[1] == 'D') {
        parsed.algorithm = signature_algorithm::prehashed;
    } else {
        return std::nullopt;
    }
    std::copy_n(raw.begin() + 2, parsed.signer.size(), parsed.signer.begin());
    std::copy_n(raw.begin() + 10, parsed.signature.size(), parsed.signature.begin());
    // Copied, because the split lines only view the caller's contents.
    parsed.trusted_comment = *trusted_comment;
    return parsed;
}

}  // namespace signature
