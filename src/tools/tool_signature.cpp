// drovak-tool verify: checks an archive's minisign signature as the updater does.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/file.h"
#include "signature/updater_key.h"
#include "signature/verification.h"
#include "tools/tool_commands.h"

namespace tools {
namespace {

constexpr const char* verify_usage = "verify ARCHIVE [SIGNATURE] [--key PUBKEYFILE]";

// The moment `seconds` after 1970 as "YYYY-MM-DD HH:MM:SS UTC".
// 'text', built by appending: GCC 12 sees a false overlap (-Wrestrict) in a literal added
// before a temporary string.
std::string quoted(const std::string& text) {
    // Wraps a name in single quotes for messages, so drovak.pub becomes 'drovak.pub'.
    std::string out = "'";
    out += text;
    out += '\'';
    return out;
}

// Formats `seconds` after 1970 in UTC; a value past end_of_9999 returns a phrase instead, which
// keeps the year at four digits. floor<days> splits the moment into its day and the time within
// it: 86399 gives "1970-01-01 23:59:59 UTC" and 86400 gives "1970-01-02 00:00:00 UTC". The
// 23-character result fits the 40-byte buffer.
std::string utc_date(std::uint64_t seconds) {
    using namespace std::chrono;
    constexpr std::uint64_t end_of_9999 = 253402300799;
    if (seconds > end_of_9999) return "after the year 9999";
    const sys_seconds moment{std::chrono::seconds(static_cast<std::int64_t>(seconds))};
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// The key given with --key, or else the updater's own; null after the reason was printed.
std::optional<signature::public_key> choose_key(const std::string* key_file) {
    // A --key file is used alone: when it fails, the updater's own key is not tried.
    if (key_file) {
        const auto loaded = signature::load_public_key_file(text(*key_file));
        switch (loaded.status) {
            case signature::key_status::found:
                return loaded.key;
            case signature::key_status::absent:
            case signature::key_status::unreadable:
                fail("cannot read the key file '" + *key_file + "'");
                return std::nullopt;
            case signature::key_status::malformed:
                fail("'" + *key_file + "' is not a minisign public key");
                return std::nullopt;
        }
    }
    const auto found = signature::updater_key();
    // where names the key's source in messages: the built-in key, or the quoted file it came from.
    const std::string where = found.origin == signature::key_origin::embedded
                                  ? std::string("the key built into drovak-tool")
                                  : quoted(host::to_codepage(found.file));
    switch (found.status) {
        case signature::key_status::found:
            return found.key;
        case signature::key_status::absent:
            fail(
                "no key: none is built in and there is no drovak.pub beside drovak-tool; "
                "give one with --key");
            return std::nullopt;
        case signature::key_status::unreadable:
            // An unreadable status with no file name means the tool's own folder could not be
            // found to look for drovak.pub.
            fail(found.file.empty() ? std::string("cannot find drovak-tool's own folder")
                                    : "cannot read " + where);
            return std::nullopt;
        case signature::key_status::malformed:
            fail(where + " is not a minisign public key");
            return std::nullopt;
    }
    // Reached only for a status outside the enumerators handled above.
    return std::nullopt;
}

// A good signature: its trusted comment, then each field read from it, a timestamp with its
// date. Without a timestamp the signature is good, but drovak refuses the update.
int report_fields(const signature::signature_result& result) {
    // Everything printed is converted to the locale's encoding; field names and values are UTF-8
    // and are decoded first.
    std::printf("%s\n", host::to_codepage(result.trusted_comment).c_str());
    for (const signature::comment_field& field : result.fields.fields) {
        std::string value = field.value;
        // Only the field named timestamp gets a date, and only when the parser accepted a
        // timestamp.
        if (field.name == "timestamp" && result.fields.timestamp)
            value += " (" + utc_date(*result.fields.timestamp) + ")";
        std::printf("  %s: %s\n", host::to_codepage(host::from_utf8(field.name)).c_str(),
                    host::to_codepage(host::from_utf8(value)).c_str());
    }
    // A good signature without a usable timestamp still exits with 1, because drovak would refuse
    // the update.
    if (result.fields.timestamp) return 0;
    return fail(
        "the trusted comment has no timestamp: field (or more than one): drovak refuses this "
        "update; sign it with minisign's own comment or with -t \"timestamp:SECONDS ...\"");
}

int report(const signature::signature_result& result, const std::string& archive,
           const std::string& signature_file, const signature::public_key& key) {
    using signature::signature_check;
    // Each check outcome has its own message; other_key shows both key ids, the signer's and the
    // expected one. Any value not listed ends in a plain "bad signature".
    switch (result.check) {
        case signature_check::good:
            return report_fields(result);
        case signature_check::missing_signature:
            return fail("no signature: '" + signature_file + "' is missing or empty");
        case signature_check::malformed_signature:
            return fail("'" + signature_file + "' is not a minisign signature");
        case signature_check::other_key:
            return fail("signed with another key: key id " + signature::key_id_text(result.signer) +
                        ", expected " + signature::key_id_text(key.id));
        case signature_check::bad_signature:
            return fail("bad signature: '" + archive + "' is not the file that was signed");
        case signature_check::bad_trusted_comment:
            return fail("bad signature: the trusted comment was altered");
        case signature_check::unreadable_archive:
            return fail("cannot read the archive '" + archive + "'");
    }
    return fail("bad signature");
}

int verify(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    const std::string* key_file = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --key is taken once; a second --key, a --key without a value, or any other "--" option
        // is a usage mistake.
        if (args[i] == "--key" && i + 1 < args.size() && !key_file) {
            key_file = &args[++i];
        } else if (args[i].starts_with("--")) {
            return usage(verify_usage);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.empty() || positional.size() > 2) return usage(verify_usage);
    const std::string& archive = positional[0];
    // Without SIGNATURE, the archive's name plus .minisig is used, so a.zip gives a.zip.minisig.
    const std::string signature_file =
        positional.size() == 2 ? positional[1] : archive + ".minisig";
    const auto key = choose_key(key_file);
    // choose_key has already printed why.
    if (!key) return 1;
    // Opened once: what is checked is that open file, whatever the name leads to meanwhile.
    const int file = host::file_open(text(archive), host::file_mode::stream,
                                     host::file_access::read, host::file_lock::shared);
    if (file < 1) return fail("cannot read the archive '" + archive + "'");
    const signature::signature_result result =
        signature::verify_signature_file(file, text(signature_file), *key);
    host::file_close(file);
    return report(result, archive, signature_file, *key);
}

const registration verify_command{{"verify", verify_usage, verify}};

}  // namespace
}  // namespace tools
