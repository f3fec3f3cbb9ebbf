#pragma once
// Checks that an archive is signed with a minisign key. Every doubt is a failure: a result is
// `good` only when the signature file is complete, was made with the key, matches the
// archive's bytes and carries its trusted comment unaltered.

#include <cstdint>

#include "host/blob.h"
#include "host/text.h"
#include "signature/public_key.h"

namespace signature {

enum class signature_check {
    good,
    missing_signature,    // no signature file, or an empty one
    malformed_signature,  // not a minisign signature file (or far too large for one)
    other_key,            // made with a key whose id is not the key's
    bad_signature,        // does not match the archive's bytes
    bad_trusted_comment,  // the trusted comment was altered
    unreadable_archive,   // the archive cannot be opened or read to its end
    legacy_too_large,     // a legacy signature over an archive above legacy_size_limit
};

// A legacy signature covers the archive's bytes themselves, so they are held in memory whole
// to be checked; larger archives must be signed pre-hashed.
inline constexpr std::int64_t legacy_size_limit = std::int64_t{256} << 20;

struct signature_result {
    signature_check check = signature_check::bad_signature;
    host::ustring trusted_comment;  // when good
    key_id signer{};                // the signature's key id, once it could be read
};

// Checks the archive in the host's open file `archive` (read in place, from its first byte)
// against the signature file `signature_file`.
signature_result verify_signature_file(int archive, host::ustring_view signature_file,
                                       const public_key& key);
// Checks the archive in the host's open file `archive` against a signature file's contents
// held in memory.
signature_result verify_signature_text(int archive, const host::blob& contents,
                                       const public_key& key);

}  // namespace signature
