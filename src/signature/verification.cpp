#include "signature/verification.h"

#include <sodium.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/file.h"
#include "signature/minisign_lines.h"
#include "signature/signature_file.h"
#include "signature/small_file.h"

namespace signature {
namespace {

enum class read_outcome { whole, unreadable, stopped };

// Hands the archive's bytes to `take` piece by piece until the end, or until `take` says stop.
read_outcome read_pieces(int archive,
                         const std::function<bool(std::span<const std::uint8_t>)>& take) {
    std::vector<std::uint8_t> piece(256 * 1024);
    std::uint64_t at = 0;
    long count = 0;
    bool going = true;
    while (going && (count = host::file_read_at(archive, at, piece.data(), piece.size())) > 0) {
        going = take(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(count)));
        at += static_cast<std::uint64_t>(count);
    }
    if (!going) return read_outcome::stopped;
    return count == 0 ? read_outcome::whole : read_outcome::unreadable;
}

// Checks the signature proper over the archive's bytes, streamed through the hash for the
// pre-hashed form, held whole for the legacy one.
signature_check check_archive(int archive, const minisign_signature& parsed,
                              const public_key& key) {
    std::vector<std::uint8_t> message;
    if (parsed.algorithm == signature_algorithm::prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        const auto outcome = read_pieces(archive, [&](std::span<const std::uint8_t> bytes) {
            crypto_generichash_update(&state, bytes.data(), bytes.size());
            return true;
        });
        if (outcome != read_outcome::whole) return signature_check::unreadable_archive;
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    } else {
        const std::int64_t length = host::file_size(archive);
        if (length > legacy_size_limit) return signature_check::legacy_too_large;
        if (length > 0) message.reserve(static_cast<std::size_t>(length));
        // The length seen above is only a hint: a file that grows meanwhile is still bounded.
        const auto outcome = read_pieces(archive, [&](std::span<const std::uint8_t> bytes) {
            message.insert(message.end(), bytes.begin(), bytes.end());
            return static_cast<std::int64_t>(message.size()) <= legacy_size_limit;
        });
        if (outcome == read_outcome::stopped) return signature_check::legacy_too_large;
        if (outcome != read_outcome::whole) return signature_check::unreadable_archive;
    }
    if (crypto_sign_verify_detached(parsed.signature.data(), message.data(), message.size(),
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
                                       const public_key& key) {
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
    result.check = check_archive(archive, *parsed, key);
    if (result.check != signature_check::good) return result;
    if (!trusted_comment_holds(*parsed, key)) {
        result.check = signature_check::bad_trusted_comment;
        return result;
    }
    result.trusted_comment = host::from_utf8(parsed->trusted_comment);
    return result;
}

signature_result verify_signature_file(int archive, host::ustring_view signature_file,
                                       const public_key& key) {
    std::string contents;
    switch (read_small_file(signature_file, max_minisign_file, contents)) {
        case small_file_status::absent:
        case small_file_status::unreadable:
            return {signature_check::missing_signature, {}, {}};
        case small_file_status::too_large:
            return {signature_check::malformed_signature, {}, {}};
        case small_file_status::read:
            break;
    }
    return verify_signature_text(archive, host::blob::from_string(contents), key);
}

}  // namespace signature
