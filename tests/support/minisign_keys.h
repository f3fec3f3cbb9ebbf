#pragma once
// Key pairs and signatures made by the real minisign program at test time.

#include <filesystem>
#include <string>

namespace signing_test {

struct key_pair {
    std::filesystem::path public_file;  // NAME.pub
    std::filesystem::path secret_file;  // NAME.sec, without a password
};

enum class signature_form { prehashed, legacy };

// A new key pair in `dir`; throws when minisign fails.
key_pair make_key_pair(const std::filesystem::path& dir, const std::string& name);
// Signs `file` into `signature` (FILE.minisig when empty) with `comment` as trusted comment;
// an empty one leaves it to minisign ("timestamp:<now>", the file's name, "hashed").
void sign(const key_pair& keys, const std::filesystem::path& file, const std::string& comment,
          signature_form form = signature_form::prehashed,
          const std::filesystem::path& signature = {});
// The base64 line of the public key file.
std::string public_key_line(const key_pair& keys);

}  // namespace signing_test
