// A build with a key built in: this program's copy of the signature module was compiled with
// DROVAK_UPDATE_PUBLIC_KEY set to a key that CMake made with minisign when it configured the
// build (DROVAK_TEST_KEY_DIR holds the pair).

#include <gtest/gtest.h>

#include "host/file.h"
#include "signature/updater_key.h"
#include "signature/verification.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

// Checks `archive` as the updater does: through one open file.
signature::signature_result verify(const std::filesystem::path& archive,
                                   const std::filesystem::path& signature_file,
                                   const signature::public_key& key) {
    const int file = host::file_open(host::from_utf8(archive.string()), host::file_mode::stream,
                                     host::file_access::read, host::file_lock::shared);
    const auto result =
        signature::verify_signature_file(file, host::from_utf8(signature_file.string()), key);
    host::file_close(file);
    return result;
}

const signing_test::key_pair built_in_pair{DROVAK_TEST_KEY_DIR "/key.pub",
                                           DROVAK_TEST_KEY_DIR "/key.sec"};

TEST(EmbeddedKey, UpdatesSignedWithTheBuiltInKeyVerify) {
    const auto found = signature::updater_key();
    ASSERT_EQ(found.status, signature::key_status::found);
    EXPECT_EQ(found.origin, signature::key_origin::embedded);

    test_support::temp_dir dir;
    test_support::write_file(dir / "update.zip", "the update");
    signing_test::sign(built_in_pair, dir / "update.zip", "built in");
    const auto result = verify(dir / "update.zip", dir / "update.zip.minisig", found.key);
    EXPECT_EQ(result.check, signature::signature_check::good);
    EXPECT_EQ(result.trusted_comment, u"built in");

    // A key file of another pair beside the program changes nothing.
    const auto other = signing_test::make_key_pair(dir.path(), "drovak");
    signing_test::sign(other, dir / "update.zip", "other", signing_test::signature_form::prehashed,
                       dir / "other.minisig");
    const auto beside = signature::updater_key_from(signature::embedded_key_line(),
                                                    host::from_utf8(dir.path().string()));
    EXPECT_EQ(beside.origin, signature::key_origin::embedded);
    EXPECT_EQ(verify(dir / "update.zip", dir / "other.minisig", beside.key).check,
              signature::signature_check::other_key);
}

}  // namespace
