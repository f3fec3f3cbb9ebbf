#pragma once
// Whether a signed update may be installed: its minisign signature, published beside the
// archive, good for the updater's key, and what it vouches for this update: not older than
// the installation's newest, not one for another version.

#include <cstdint>
#include <optional>

#include "host/blob.h"
#include "host/text.h"
#include "signature/public_key.h"
#include "signature/verification.h"

namespace update {

enum class trust_verdict;

// The signature file at `url` + ".minisig" fetched (never more than a signature file can
// hold) into `text`: nullopt, or what it is taken for when it cannot be had (missing, or
// malformed when it is too long).
std::optional<signature::signature_check> fetch_signature_text(host::ustring_view url,
                                                               host::blob& text);
// The signature file at `url` + ".minisig" fetched and checked against the archive open as
// `archive`.
signature::signature_result fetch_signature(host::ustring_view url, int archive,
                                            const signature::public_key& key);

// The verdict on a checked signature: `installed` is the installation's newest signed
// timestamp (none without one), `version` the one offered. The signed timestamp goes to
// `signed_at` when the verdict is good.
trust_verdict judge_signature(const signature::signature_result& result,
                              std::optional<std::uint64_t> installed, host::ustring_view version,
                              std::uint64_t& signed_at);

}  // namespace update
