#include "signature/verification.h"

#include <sodium.h>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/file.h"
#include "host/file_view.h"
#include "host/small_file.h"
#include "signature/minisign_lines.h"
#include "signature/signature_file.h"

namespace signature {
namespace {

// Hands the archive's bytes to `take` piece by piece; false when they cannot be read to the end.
bool read_pieces(int archive, const std::function<void(std::span<const std::uint8_t>)>& take) {
    std::vector<std::uint8_t> piece(256 * 1024);
    std::uint64_t at = 0;
    long count = 0;
    while ((count = host::file_read_at(archive, at, piece.data(), piece.size())) > 0) {
        take(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(count)));
        at += static_cast<std::uint64_t>(count);
    }
    return count == 0;
}

// Checks the signature proper over the archive's bytes: for the pre-hashed form, the hash
// taken as they arrived (`ready`) or else streamed through the hash; for the legacy one, read
// where the file lies through a view of it, since the signature covers the bytes themselves
// and a copy would take as much memory as the file.
signature_check check_archive(int archive, const minisign_signature& parsed,
                              const public_key& key, const prehash_digest* ready) {
    if (parsed.algorithm == signature_algorithm::legacy) {
        const host::file_view view(archive);
        if (!view.mapped()) return signature_check::unreadable_archive;
        return crypto_sign_verify_detached(parsed.signature.data(), view.bytes().data(),
                                           view.bytes().size(), key.bytes.data()) == 0
                   ? signature_check::good
                   : signature_check::bad_signature;
    }
    prehash_digest hash{};
    if (ready) {
        hash = *ready;
    } else {
        archive_prehash taken;
        const bool whole = read_pieces(
            archive, [&](std::span<const std::uint8_t> bytes) { taken.add(bytes); });
        const std::optional<prehash_digest> digest = taken.digest();
        if (!whole || !digest) return signature_check::unreadable_archive;
        hash = *digest;
    }
    if (crypto_sign_verify_detached(parsed.signature.data(), hash.data(), hash.size(),
                                    key.bytes.data()) != 0)
        return signature_check::bad_signature;
    return signature_check::good;
}

bool trusted_comment_holds(const minisign_signature& parsed, const public_key& key) {
    std::string message(reinterpret_cast<const char*>(parsed.signature.data()),
                        parsed.signature.size());
    message += parsed.trusted_comment;
    return crypto_sign_verify_detached(parsed.global_signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.bytes.data()) == 0;
}

}  // namespace

signature_result verify_signature_text(int archive, const host::blob& contents,
                                       const public_key& key, const prehash_digest* ready) {
    signature_result result;
    if (contents.is_empty()) {
        result.check = signature_check::missing_signature;
        return result;
    }
    const auto parsed = contents.size() <= max_minisign_file
                            ? parse_signature_file(contents.as_string_view())
                            : std::nullopt;
    if (!parsed) {
        result.check = signature_check::malformed_signature;
        return result;
    }
    result.signer = parsed->signer;
    if (parsed->signer != key.id) {
        result.check = signature_check::other_key;
        return result;
    }
    // Without a working library nothing can be verified, and what is not verified is bad.
    if (sodium_init() < 0) return result;
    result.check = check_archive(archive, *parsed, key, ready);
    if (result.check != signature_check::good) return result;
    if (!trusted_comment_holds(*parsed, key)) {
        result.check = signature_check::bad_trusted_comment;
        return result;
    }
    result.trusted_comment = host::from_utf8(parsed->trusted_comment);
    result.fields = read_trusted_fields(parsed->trusted_comment);
    return result;
}

signature_result verify_signature_file(int archive, host::ustring_view signature_file,
                                       const public_key& key) {
    std::string contents;
    switch (host::read_small_file(signature_file, max_minisign_file, contents)) {
        case host::small_file_status::absent:
        case host::small_file_status::unreadable:
            return {signature_check::missing_signature, {}, {}};
        case host::small_file_status::too_large:
            return {signature_check::malformed_signature, {}, {}};
        case host::small_file_status::read:
            break;
    }
    return verify_signature_text(archive, host::blob::from_string(contents), key);
}

}  // namespace signature
