/*
 * Signs an archive by running minisign as a command line, then checks the result with the
 * verification the updater uses. sign_archive quotes the key and file names so that both systems
 * split the command alike, and refuses any name that cannot be quoted. It builds the trusted
 * comment with signed_comment and, after a zero exit, hands over to check_signature. That check
 * picks a public key, the one beside the secret key first and the updater's key only when that
 * file is absent. It verifies the signature file against the archive and demands a single
 * timestamp and only versions equal to the one signed.
 */
#include "tools/pack_signing.h"

#include <chrono>
#include <optional>

#include "host/file.h"
#include "process/n_runandwait.h"
#include "signature/updater_key.h"
#include "signature/verification.h"
#include "tools/tool_commands.h"

namespace tools {
namespace {

// `argument` as one word of a command line that POSIX and Windows split alike: in double
// quotes, which neither system lets hold a quote; POSIX takes a dollar, a backquote and two
// backslashes as special there, and Windows a backslash that ends the word.
std::optional<std::string> quoted(const std::string& argument) {
    if (argument.find_first_of("\"$`") != std::string::npos ||
        argument.find("\\\\") != std::string::npos || argument.ends_with('\\'))
        return std::nullopt;
    return "\"" + argument + "\"";
}

// KEY.pub for KEY.sec (or KEY.key), KEY.pub beside any other name.
host::ustring public_key_beside(const std::string& secret_key) {
    std::string name = secret_key;
    // k.sec gives k.pub and k.key.sec also gives k.pub, since .key is tested after .sec has gone;
    // k.sec.key gives k.sec.pub.
    for (const char* extension : {".sec", ".key"})
        if (name.ends_with(extension)) name.resize(name.size() - 4);
    return text(name + ".pub");
}

std::optional<signature::public_key> checking_key(const std::string& secret_key,
                                                  std::string& problem) {
    const host::ustring beside = public_key_beside(secret_key);
    const signature::key_result loaded = signature::load_public_key_file(beside);
    if (loaded.status == signature::key_status::found) return loaded.key;
    // A key file that exists but cannot be used stops here rather than falling back to the
    // updater's key.
    if (loaded.status != signature::key_status::absent) {
        problem = host::to_codepage(beside) + " is not a readable minisign public key";
        return std::nullopt;
    }
    const signature::updater_key_result updater = signature::updater_key();
    if (updater.status == signature::key_status::found) return updater.key;
    problem = "no public key to check the signature with: put " + host::to_codepage(beside) +
              " beside the secret key";
    return std::nullopt;
}

std::string check_signature(const host::ustring& archive, const host::ustring& signature_file,
                            const signing& with) {
    std::string problem;
    const auto key = checking_key(with.secret_key, problem);
    if (!key) return problem;
    const int file = host::file_open(archive, host::file_mode::stream, host::file_access::read,
                                     host::file_lock::shared);
    if (file < 1) return "cannot read the archive to check its signature";
    const signature::signature_result result =
        signature::verify_signature_file(file, signature_file, *key);
    host::file_close(file);
    if (result.check == signature::signature_check::other_key)
        return "the signature does not verify with the public key: key id " +
               signature::key_id_text(result.signer) + ", expected " +
               signature::key_id_text(key->id);
    if (result.check != signature::signature_check::good)
        return "the signature minisign wrote does not verify";
    // The fields are filled only for a good signature, so these checks run only on a comment whose
    // global signature held.
    if (!result.fields.timestamp) return "the signature's trusted comment has no single timestamp";
    if (result.fields.versions.empty()) return "the signature's trusted comment has no version";
    for (const std::string& version : result.fields.versions)
        if (version != with.version)
            return "the signature's trusted comment is for version " + version;
    return {};
}

}  // namespace

std::string signed_comment(const std::string& version) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Fields are separated by one space, which read_trusted_fields accepts, giving timestamp:N
    // version:2.6 for version 2.6.
    return "timestamp:" + std::to_string(now.count()) + " version:" + version;
}

std::string version_problem(const std::string& version) {
    if (version.empty() || version.find_first_of(" \t\r\n\"$`\\") != std::string::npos)
        return "the version must be one word, such as 2.6";
    return {};
}

std::string sign_archive(const host::ustring& archive, const host::ustring& signature,
                         const signing& with) {
    const auto key = quoted(with.secret_key);
    const auto message = quoted(host::native_path(archive));
    const auto output = quoted(host::native_path(signature));
    if (!key) return "cannot hand the key's name " + with.secret_key + " to minisign";
    if (!message || !output) return "cannot hand the archive's name to minisign";
    const std::string command = "minisign -S -s " + *key + " -m " + *message + " -x " + *output +
                                " -t \"" + signed_comment(with.version) + "\"";
    process::n_runandwait minisign;
    const std::int32_t status =
        minisign.of_run(text(command), process::n_runandwait::sw_shownormal);
    // -1 is taken as minisign not starting at all; any other non-zero status is its own failure.
    if (status == -1) return "cannot run minisign: it must be installed and on PATH to sign";
    if (status != 0)
        return "minisign could not sign the archive (exit status " + std::to_string(status) + ")";
    return check_signature(archive, signature, with);
}

}  // namespace tools
