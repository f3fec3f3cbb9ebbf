#pragma once
// Checks that an archive is signed with a minisign key. Every doubt is a failure: a result is
// `good` only when the signature file is complete, was made with the key, matches the
// archive's bytes and carries its trusted comment unaltered.

#include <cstdint>

#include "host/blob.h"
#include "host/text.h"
#include "signature/archive_prehash.h"
#include "signature/public_key.h"
#include "signature/trusted_comment.h"

namespace signature {

enum class signature_check {
    good,
    missing_signature,    // no signature file, or an empty one
    malformed_signature,  // not a minisign signature file (or far too large for one)
    other_key,            // made with a key whose id is not the key's
    bad_signature,        // does not match the archive's bytes
    bad_trusted_comment,  // the trusted comment was altered
    unreadable_archive,   // the archive cannot be opened or read to its end
};

struct signature_result {
    signature_check check = signature_check::bad_signature;
    host::ustring trusted_comment;  // when good
    trusted_fields fields;          // of the trusted comment, when good
    key_id signer{};                // the signature's key id, once it could be read
};

// Checks the archive in the host's open file `archive` (read in place, from its first byte)
// against the signature file `signature_file`.
signature_result verify_signature_file(int archive, host::ustring_view signature_file,
                                       const public_key& key);
// Checks the archive in the host's open file `archive` against a signature file's contents
// held in memory. `ready`, when given, is the archive's pre-hash already taken of its bytes
// as they were written: a pre-hashed signature is then checked without reading the file.
signature_result verify_signature_text(int archive, const host::blob& contents,
                                       const public_key& key,
                                       const prehash_digest* ready = nullptr);

}  // namespace signature
