#include "update/trust.h"

#include <string>

#include "http/n_winhttp.h"
#include "signature/minisign_lines.h"
#include "update/update_session.h"

namespace update {
namespace {
constexpr std::uint32_t error_file_too_large = 223;
}  // namespace

std::optional<signature::signature_check> fetch_signature_text(host::ustring_view url,
                                                               host::blob& text) {
    // A failed fetch (no server, empty answer) is a missing signature; one that is too long is
    // no signature.
    http::n_winhttp client;
    if (client.geturl(host::ustring(url) + u".minisig", text, signature::max_minisign_file) == 0)
        return client.lasterrornum == error_file_too_large
                   ? signature::signature_check::malformed_signature
                   : signature::signature_check::missing_signature;
    return std::nullopt;
}

signature::signature_result fetch_signature(host::ustring_view url, int archive,
                                            const signature::public_key& key) {
    host::blob text;
    if (const auto refused = fetch_signature_text(url, text)) return {*refused, {}, {}};
    return signature::verify_signature_text(archive, text, key);
}

trust_verdict judge_signature(const signature::signature_result& result,
                              std::optional<std::uint64_t> installed, host::ustring_view version,
                              std::uint64_t& signed_at) {
    using signature::signature_check;
    switch (result.check) {
        case signature_check::good:
            break;
        case signature_check::missing_signature:
        case signature_check::malformed_signature:
            // A server without the signature answers with an error page, which is no
            // signature either.
            return trust_verdict::not_signed;
        case signature_check::other_key:
            return trust_verdict::other_key;
        case signature_check::bad_trusted_comment:
            return trust_verdict::altered_comment;
        case signature_check::unreadable_archive:
            return trust_verdict::unreadable_archive;
        case signature_check::bad_signature:
            return trust_verdict::bad_signature;
    }
    // A good signature of another update, replayed: an older one, or one for another version.
    const signature::trusted_fields& fields = result.fields;
    if (!fields.timestamp) return trust_verdict::no_timestamp;
    if (installed && *fields.timestamp < *installed) return trust_verdict::older;
    for (const std::string& signed_version : fields.versions)
        if (host::from_utf8(signed_version) != version) return trust_verdict::other_version;
    signed_at = *fields.timestamp;
    return trust_verdict::good;
}

}  // namespace update
