// Signature checks against signatures and keys made by minisign, whole and damaged.

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <vector>

#include "signature/public_key.h"
#include "signature/verification.h"
#include "support/archive_builders.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

using signature::key_status;
using signature::signature_check;
using signing_test::signature_form;

// The tab and the non-ASCII ñ make the final check exercise the conversion of the trusted comment
// from UTF-8.
constexpr const char* comment = "timestamp:1796724000\tfile:update.zip ñ";

// prepare may rewrite the archive or the signature, or point key_file at another file, before
// verification runs.
struct case_files {
    std::filesystem::path dir, archive, signature, key_file;
    signing_test::key_pair mine, other;
};

// Splits on '\n' only, so any '\r' stays at the end of its line. A final newline adds no empty
// element: "a\nb\n" gives {"a","b"}. A last piece with no newline is taken to the end because
// substr clamps its count.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    const std::string contents = test_support::read_file(file);
    for (std::size_t start = 0; start < contents.size();) {
        const std::size_t end = contents.find('\n', start);
        lines.push_back(contents.substr(start, end - start));
        start = end == std::string::npos ? contents.size() : end + 1;
    }
    return lines;
}

// Every line, the last included, ends with '\n'.
void write_lines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string contents;
    for (const auto& line : lines) contents += line + "\n";
    test_support::write_file(file, contents);
}

// Decodes the base64 line `index` of the signature, lets `change` alter its bytes, encodes it.
void alter_bytes(const case_files& f, std::size_t index,
                 const std::function<void(std::vector<unsigned char>&)>& change) {
    auto lines = lines_of(f.signature);
    // The base64 text's length is enough room, since the decoded bytes are always fewer.
    std::vector<unsigned char> bytes(lines.at(index).size());
    std::size_t length = 0;
    ASSERT_EQ(
        sodium_base642bin(bytes.data(), bytes.size(), lines[index].data(), lines[index].size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
        0);
    bytes.resize(length);
    change(bytes);
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_ENCODED_LEN counts the terminating NUL; going through c_str() keeps only the
    // text before it.
    lines[index] = text.c_str();
    write_lines(f.signature, lines);
}

void sign_mine(case_files& f) {
    signing_test::sign(f.mine, f.archive, comment);
}

struct verification_case {
    const char* name;
    // prepare builds the case's files; key is the status that loading the key file must give.
    void (*prepare)(case_files&);
    signature_check check;
    key_status key = key_status::found;
};

// Parameters are named by their case in the test names and in failures.
void PrintTo(const verification_case& tested, std::ostream* out) {
    *out << tested.name;
}

const verification_case cases[] = {
    {"good_prehashed", sign_mine, signature_check::good},
    {"good_legacy",
     [](case_files& f) { signing_test::sign(f.mine, f.archive, comment, signature_form::legacy); },
     signature_check::good},
    {"good_with_crlf_line_ends",
     [](case_files& f) {
         sign_mine(f);
         std::string crlf;
         // Every line is rewritten with a CRLF ending, which must still verify.
         for (const auto& line : lines_of(f.signature)) crlf += line + "\r\n";
         test_support::write_file(f.signature, crlf);
     },
     signature_check::good},
    {"good_with_blank_lines_after_it",
     [](case_files& f) {
         sign_mine(f);
         // Trailing blank lines in both LF and CRLF form must be ignored.
         test_support::write_file(f.signature, test_support::read_file(f.signature) + "\n\r\n");
     },
     signature_check::good},
    {"tampered_archive",
     [](case_files& f) {
         sign_mine(f);
         test_support::write_file(f.archive, test_support::read_file(f.archive) + "x");
     },
     signature_check::bad_signature},
    {"tampered_archive_legacy",
     [](case_files& f) {
         signing_test::sign(f.mine, f.archive, comment, signature_form::legacy);
         auto bytes = test_support::read_file(f.archive);
         // Flipping one bit of the middle byte keeps the size and changes the content.
         bytes[bytes.size() / 2] ^= 1;
         test_support::write_file(f.archive, bytes);
     },
     signature_check::bad_signature},
    {"tampered_trusted_comment",
     [](case_files& f) {
         sign_mine(f);
         auto lines = lines_of(f.signature);
         // Any change to the trusted comment breaks the global signature.
         lines.at(2) += " version:9.9";
         write_lines(f.signature, lines);
     },
     signature_check::bad_trusted_comment},
    {"global_signature_of_another_comment",
     [](case_files& f) {
         const auto second = f.dir / "second.minisig";
         signing_test::sign(f.mine, f.archive, "another comment", signature_form::prehashed,
                            second);
         sign_mine(f);
         auto lines = lines_of(f.signature);
         // The swapped-in global signature is valid, but it covers a different comment, so the
         // comment check fails.
         lines.at(3) = lines_of(second).at(3);
         write_lines(f.signature, lines);
     },
     signature_check::bad_trusted_comment},
    {"other_key", [](case_files& f) { signing_test::sign(f.other, f.archive, comment); },
     signature_check::other_key},
    {"other_key_under_my_key_id",
     [](case_files& f) {
         signing_test::sign(f.other, f.archive, comment);
         const auto mine =
             signature::parse_public_key_file(test_support::read_file(f.mine.public_file));
         // The signature line decodes to 2 algorithm bytes, an 8-byte key id and the signature.
         // Writing mine's id at offset 2 makes the ids match, so the result is bad_signature
         // rather than other_key.
         alter_bytes(f, 1,
                     [&](auto& bytes) { std::copy_n(mine->id.begin(), 8, bytes.begin() + 2); });
     },
     signature_check::bad_signature},
    {"truncated_to_two_lines",
     [](case_files& f) {
         sign_mine(f);
         auto lines = lines_of(f.signature);
         lines.resize(2);
         write_lines(f.signature, lines);
     },
     signature_check::malformed_signature},
    {"truncated_inside_a_line",
     [](case_files& f) {
         sign_mine(f);
         // Cutting 9 bytes breaks off the global signature line partway through.
         archive_test::truncate_file(f.signature, test_support::read_file(f.signature).size() - 9);
     },
     signature_check::malformed_signature},
    {"garbage",
     [](case_files& f) { test_support::write_file(f.signature, archive_test::noise(300)); },
     signature_check::malformed_signature},
    {"unknown_algorithm",
     [](case_files& f) {
         sign_mine(f);
         // Changes the second byte of the two-byte algorithm id.
         alter_bytes(f, 1, [](auto& bytes) { bytes[1] = 'X'; });
     },
     signature_check::malformed_signature},
    {"signature_line_too_short",
     [](case_files& f) {
         sign_mine(f);
         // Dropping one decoded byte leaves the line one byte short of its fixed length.
         alter_bytes(f, 1, [](auto& bytes) { bytes.pop_back(); });
     },
     signature_check::malformed_signature},
    {"blank_inside_base64",
     [](case_files& f) {
         sign_mine(f);
         auto lines = lines_of(f.signature);
         // A space inside the base64 is rejected; the check does not skip blanks within it.
         lines.at(3).insert(10, " ");
         write_lines(f.signature, lines);
     },
     signature_check::malformed_signature},
    {"no_trusted_comment_prefix",
     [](case_files& f) {
         sign_mine(f);
         auto lines = lines_of(f.signature);
         lines.at(2) = lines[2].substr(std::string("trusted comment: ").size());
         write_lines(f.signature, lines);
     },
     signature_check::malformed_signature},
    {"oversized",
     [](case_files& f) {
         sign_mine(f);
         // The signature itself stays valid. Only the size of the file, plus 20 KiB of newlines,
         // makes it malformed.
         test_support::write_file(
             f.signature, test_support::read_file(f.signature) + std::string(20 * 1024, '\n'));
     },
     signature_check::malformed_signature},
    {"missing_signature", [](case_files&) {}, signature_check::missing_signature},
    {"empty_signature", [](case_files& f) { test_support::write_file(f.signature, ""); },
     signature_check::missing_signature},
    {"unreadable_archive",
     [](case_files& f) {
         sign_mine(f);
         std::filesystem::remove(f.archive);
         // A directory in place of the archive cannot be read as one.
         std::filesystem::create_directory(f.archive);
     },
     signature_check::unreadable_archive},
    // A legacy signature is checked through a view of the file, whatever its size.
    {"good_legacy_over_a_large_archive",
     [](case_files& f) {
         // The file is extended to 256 MiB + 1 byte before signing, with zero bytes after the
         // 100000 bytes of noise.
         std::filesystem::resize_file(f.archive, (std::uintmax_t{256} << 20) + 1);
         signing_test::sign(f.mine, f.archive, comment, signature_form::legacy);
     },
     signature_check::good},
    {"garbage_key_file",
     [](case_files& f) {
         sign_mine(f);
         // In the four key-file cases the signature is good, but key loading fails first, so
         // verification is never reached.
         test_support::write_file(f.key_file, "untrusted comment: key\nnot a key\n");
     },
     signature_check::good, key_status::malformed},
    {"secret_key_file_given_as_key",
     [](case_files& f) {
         sign_mine(f);
         f.key_file = f.mine.secret_file;
     },
     signature_check::good, key_status::malformed},
    {"key_line_without_its_comment",
     [](case_files& f) {
         sign_mine(f);
         test_support::write_file(f.key_file, signing_test::public_key_line(f.mine) + "\n");
     },
     signature_check::good, key_status::malformed},
    {"absent_key_file",
     [](case_files& f) {
         sign_mine(f);
         f.key_file = f.dir / "none.pub";
     },
     signature_check::good, key_status::absent},
};

class Verification : public ::testing::TestWithParam<verification_case> {
  protected:
    test_support::temp_dir dir;
};

TEST_P(Verification, ChecksAsTheTableSays) {
    case_files f;
    f.dir = dir.path();
    f.archive = dir / "update.zip";
    f.signature = dir / "update.zip.minisig";
    f.mine = signing_test::make_key_pair(dir.path(), "mine");
    f.other = signing_test::make_key_pair(dir.path(), "other");
    f.key_file = f.mine.public_file;
    test_support::write_file(f.archive, archive_test::noise(100000));
    GetParam().prepare(f);

    // The key must load with the case's status; for any status but found, the test ends before
    // verifying.
    const auto key = signature::load_public_key_file(host::from_utf8(f.key_file.string()));
    ASSERT_EQ(key.status, GetParam().key);
    if (key.status != key_status::found) return;
    // verify_signature_file takes an open file number, as the updater's single open file gives.
    const archive_test::open_file archive(f.archive);
    const auto result = signature::verify_signature_file(
        archive.number(), host::from_utf8(f.signature.string()), key.key);
    EXPECT_EQ(result.check, GetParam().check);
    // A trusted comment is returned only with a good result; every other result carries an empty
    // one.
    EXPECT_EQ(result.trusted_comment,
              result.check == signature_check::good ? host::from_utf8(comment) : u"");
}

INSTANTIATE_TEST_SUITE_P(Cases, Verification, ::testing::ValuesIn(cases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(VerificationInMemory, ASignatureHeldInMemoryChecksLikeItsFile) {
    test_support::temp_dir dir;
    const auto keys = signing_test::make_key_pair(dir.path(), "k");
    test_support::write_file(dir / "a.zip", "content");
    signing_test::sign(keys, dir / "a.zip", "in memory");
    const auto key = signature::parse_public_key_file(test_support::read_file(keys.public_file));
    ASSERT_TRUE(key);
    const archive_test::open_file opened(dir / "a.zip");
    const int archive = opened.number();
    const auto contents = host::blob::from_string(test_support::read_file(dir / "a.zip.minisig"));
    // The signature is passed as a blob instead of a path. An empty blob gives missing_signature,
    // as an empty file does.
    const auto result = signature::verify_signature_text(archive, contents, *key);
    EXPECT_EQ(result.check, signature_check::good);
    EXPECT_EQ(result.trusted_comment, u"in memory");
    EXPECT_EQ(signature::verify_signature_text(archive, host::blob(), *key).check,
              signature_check::missing_signature);
}

}  // namespace
