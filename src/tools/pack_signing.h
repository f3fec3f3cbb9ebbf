#pragma once
// Signing a packed archive with the real minisign, as a publisher does by hand, and checking
// the signature as the updater will before anything is put in place.

#include <string>

#include "host/text.h"

namespace tools {

struct signing {
    std::string secret_key;  // KEY.sec, as given
    std::string version;     // the version the signature vouches for
};

// The trusted comment of a signature made now for `version`.
std::string signed_comment(const std::string& version);

// Empty when `version` can be a field of the trusted comment; else why not.
std::string version_problem(const std::string& version);

// Signs `archive` into `signature` (both host names of files that exist) with minisign on PATH,
// which asks for the key's password itself, then checks the signature with the public key
// beside the secret key (KEY.pub), or else with the updater's own key: its trusted comment must
// hold one timestamp and the version. Empty when all went well; else why not, for the user.
std::string sign_archive(const host::ustring& archive, const host::ustring& signature,
                         const signing& with);

}  // namespace tools
