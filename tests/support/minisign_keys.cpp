/*
 * Runs the minisign program through test_support::run to make key pairs and signatures, and throws
 * std::runtime_error carrying minisign's error output when it exits with a nonzero code.
 */
#include "support/minisign_keys.h"

#include <stdexcept>
#include <vector>

#include "support/test_support.h"

namespace signing_test {
namespace {

void run_minisign(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"minisign"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = test_support::run(argv, "", {}, {}, 60);
    if (result.exit_code != 0) throw std::runtime_error("minisign failed: " + result.err);
}

}  // namespace

key_pair make_key_pair(const std::filesystem::path& dir, const std::string& name) {
    key_pair keys{dir / (name + ".pub"), dir / (name + ".sec")};
    // -W makes the secret key without a password, so that signing later reads nothing from stdin.
    run_minisign({"-G", "-W", "-p", keys.public_file.string(), "-s", keys.secret_file.string()});
    return keys;
}

void sign(const key_pair& keys, const std::filesystem::path& file, const std::string& comment,
          signature_form form, const std::filesystem::path& signature) {
    std::vector<std::string> args{"-S", "-s", keys.secret_file.string(), "-m", file.string()};
    // Without -t, minisign writes its own trusted comment.
    if (!comment.empty()) args.insert(args.end(), {"-t", comment});
    // -l asks minisign for the legacy form, which signs the file's bytes rather than their hash.
    if (form == signature_form::legacy) args.push_back("-l");
    if (!signature.empty()) args.insert(args.end(), {"-x", signature.string()});
    run_minisign(args);
}

std::string public_key_line(const key_pair& keys) {
    const std::string contents = test_support::read_file(keys.public_file);
    const auto start = contents.find('\n');
    if (start == std::string::npos) throw std::runtime_error("no key line in a key file");
    const auto end = contents.find('\n', start + 1);
    // Returns the text between the first and second newlines; when there is no second newline,
    // npos as the count takes the rest of the file.
    return contents.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

}  // namespace signing_test
