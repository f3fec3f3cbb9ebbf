// drovak-tool verify.

#include <gtest/gtest.h>

#include "host/text.h"
#include "support/archive_builders.h"
#include "support/minisign_keys.h"
#include "support/test_support.h"

namespace {

// Fixture for drovak-tool verify: each test gets a fresh temporary folder holding a key pair made
// under the name "mine" and an archive of 5000 noise bytes, which the tests then sign, alter or
// leave unsigned.
class ToolVerify : public ::testing::Test {
  protected:
    void SetUp() override {
        mine = signing_test::make_key_pair(dir.path(), "mine");
        test_support::write_file(archive, archive_test::noise(5000));
    }
    // Runs `program` with "verify" put before `args` and only DROVAK_HOST=terminal added to the
    // environment; passing a copy of the tool as `program` makes the tool look for a key beside
    // that copy.
    test_support::command_result tool(const std::vector<std::string>& args,
                                      const std::string& program = DROVAK_TOOL_BIN) {
        std::vector<std::string> argv{program, "verify"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::run(argv, "", {"DROVAK_HOST=terminal"});
    }
    // The key id in the key file's comment, as minisign wrote it.
    static std::string comment_key_id(const signing_test::key_pair& keys) {
        // Takes the text after the mark up to the file's first newline, so the mark must sit on
        // the key file's first line, its comment line.
        const std::string contents = test_support::read_file(keys.public_file);
        const std::string mark = "minisign public key ";
        const auto at = contents.find(mark) + mark.size();
        return contents.substr(at, contents.find('\n') - at);
    }
    test_support::temp_dir dir;
    signing_test::key_pair mine;
    std::filesystem::path archive = dir / "update.zip";
};

// The trusted comment, then every field read from it (what drovak checks before it updates).
TEST_F(ToolVerify, AGoodSignaturePrintsItsTrustedCommentAndItsFields) {
    // A tab separates the two fields and the file name holds a non-ASCII letter, so the expected
    // output covers both the field split and the code-page conversion; the word after the space is
    // not part of the file field.
    signing_test::sign(mine, archive, "timestamp:1796724000\tfile:actualización.zip hashed");
    const auto good = tool({archive.string(), "--key", mine.public_file.string()});
    EXPECT_EQ(good.exit_code, 0);
    // Printed in the system's code page, like every text of the tool.
    EXPECT_EQ(good.out, host::to_codepage(
                            host::from_utf8("timestamp:1796724000\tfile:actualización.zip hashed\n"
                                            "  timestamp: 1796724000 (2026-12-08 10:00:00 UTC)\n"
                                            "  file: actualización.zip\n")));
    EXPECT_EQ(good.err, "");

    // A legacy-form signature in a file of another name, given as the second positional argument
    // after --key, shows that the options may come first and that fields print in the comment's
    // own order.
    signing_test::sign(mine, archive, "version:2.5 timestamp:1",
                       signing_test::signature_form::legacy, dir / "sig");
    const auto named =
        tool({"--key", mine.public_file.string(), archive.string(), (dir / "sig").string()});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_EQ(
        named.out,
        "version:2.5 timestamp:1\n  version: 2.5\n  timestamp: 1 (1970-01-01 00:00:01 UTC)\n");
}

// The signature is good, but drovak would refuse the update: the tool says so and fails.
TEST_F(ToolVerify, ATrustedCommentWithoutTimestampFails) {
    // Three comments the tool refuses: no timestamp field, a value that is not a number, and two
    // of them. The signature itself is good, so the comment is still printed first on stdout.
    for (const char* comment : {"ZORLumo 2.5", "timestamp:soon", "timestamp:1 timestamp:2"}) {
        signing_test::sign(mine, archive, comment);
        const auto result = tool({archive.string(), "--key", mine.public_file.string()});
        EXPECT_EQ(result.exit_code, 1) << comment;
        EXPECT_EQ(result.out.rfind(std::string(comment) + "\n", 0), 0u) << result.out;
        EXPECT_NE(result.err.find("has no timestamp: field (or more than one): drovak refuses"),
                  std::string::npos)
            << result.err;
    }
}

// One way verification can fail: `prepare` changes the folder or the key after SetUp, and
// `message` is a piece of text looked for in stderr.
struct failure_case {
    const char* name;
    void (*prepare)(const std::filesystem::path& dir, const signing_test::key_pair& mine);
    const char* message;  // what stderr must say
};

// Parameters are named by their case in the test names and in failures.
void PrintTo(const failure_case& tested, std::ostream* out) {
    *out << tested.name;
}

// Every `prepare` works on dir/"update.zip", the same path as the fixture's `archive`, so the
// test's call sees the change.
const failure_case failures[] = {
    {"tampered_archive",
     [](const auto& dir, const auto& mine) {
         signing_test::sign(mine, dir / "update.zip", "c");
         test_support::write_file(dir / "update.zip", "other bytes");
     },
     "is not the file that was signed"},
    {"altered_trusted_comment",
     [](const auto& dir, const auto& mine) {
         signing_test::sign(mine, dir / "update.zip", "version 1");
         // Both texts have the same length, so only the trusted comment's bytes change; the
         // archive still matches, but the comment no longer does.
         archive_test::patch_bytes(dir / "update.zip.minisig", "version 1", "version 2");
     },
     "the trusted comment was altered"},
    {"missing_signature", [](const auto&, const auto&) {}, "no signature: '"},
    {"malformed_signature",
     [](const auto& dir, const auto&) {
         test_support::write_file(dir / "update.zip.minisig", "untrusted comment: x\n");
     },
     "' is not a minisign signature"},
    {"unreadable_archive",
     [](const auto& dir, const auto& mine) {
         signing_test::sign(mine, dir / "update.zip", "c");
         std::filesystem::remove(dir / "update.zip");
     },
     "cannot read the archive '"},
    {"damaged_key_file",
     [](const auto& dir, const auto& mine) {
         signing_test::sign(mine, dir / "update.zip", "c");
         // Cutting the key file to 50 bytes leaves it unreadable as a key; the message names the
         // file, whose name ends in mine.pub.
         archive_test::truncate_file(mine.public_file, 50);
     },
     "mine.pub' is not a minisign public key"},
    {"missing_key_file",
     [](const auto& dir, const auto& mine) {
         signing_test::sign(mine, dir / "update.zip", "c");
         std::filesystem::remove(mine.public_file);
     },
     "cannot read the key file '"},
};

class ToolVerifyFailure : public ToolVerify, public ::testing::WithParamInterface<failure_case> {};

TEST_P(ToolVerifyFailure, SaysWhatFailedAndExitsWithOne) {
    // `prepare` runs after SetUp, so it finds the generated key and the unsigned archive; the tool
    // is always called with the fixture's paths.
    GetParam().prepare(dir.path(), mine);
    const auto result = tool({archive.string(), "--key", mine.public_file.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("drovak-tool: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // Exactly one newline: each failure is reported on a single line that starts with the tool's
    // prefix.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolVerifyFailure, ::testing::ValuesIn(failures),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ToolVerify, AnotherKeyIsNamedByBothKeyIds) {
    // A second key pair in the same folder signs the archive while --key still names mine's key,
    // so the message must give both key ids as each key file's comment writes them.
    const auto other = signing_test::make_key_pair(dir.path(), "other");
    signing_test::sign(other, archive, "c");
    const auto result = tool({archive.string(), "--key", mine.public_file.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "drovak-tool: signed with another key: key id " + comment_key_id(other) +
                              ", expected " + comment_key_id(mine) + "\n");
}

TEST_F(ToolVerify, MistakesInTheCommandLineShowTheUsage) {
    // No arguments, three positionals, --key without a value, and an unknown option all exit with
    // 2 and the usage line, not with a verification error.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"a", "b", "c"}, {archive.string(), "--key"}, {archive.string(), "--keys", "k"}}) {
        const auto result = tool(args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err.rfind("usage: drovak-tool verify ", 0), 0u) << result.err;
    }
}

// Without --key the tool takes the updater's key: drovak.pub in the folder of the program.
class ToolVerifyBesideTheProgram : public ToolVerify {
  protected:
    void SetUp() override {
        // A key built into the program takes precedence over drovak.pub, so these tests would
        // never reach the file beside the program.
        if (DROVAK_BUILD_EMBEDS_KEY) GTEST_SKIP() << "this build has a key built in, which wins";
        ToolVerify::SetUp();
        std::filesystem::create_directories(dir / "bin");
        // The copy lands in dir/bin, where there is no drovak.pub yet, so the first run in a test
        // has no key at all.
        std::filesystem::copy_file(DROVAK_TOOL_BIN, program);
        signing_test::sign(mine, archive, "timestamp:1796724000");
    }
    // A copy of the tool under its own name.
    std::filesystem::path program =
        dir / "bin" / std::filesystem::path(DROVAK_TOOL_BIN).filename().string();
};

TEST_F(ToolVerifyBesideTheProgram, IsUsedAndMustBeAKey) {
    const auto no_key = tool({archive.string()}, program.string());
    EXPECT_EQ(no_key.exit_code, 1);
    EXPECT_NE(no_key.err.find("no key"), std::string::npos) << no_key.err;

    // Once the key sits beside the copy, verification passes and stdout begins with the trusted
    // comment.
    std::filesystem::copy_file(mine.public_file, dir / "bin" / "drovak.pub");
    const auto good = tool({archive.string()}, program.string());
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.out.rfind("timestamp:1796724000\n", 0), 0u) << good.out;

    // Text that is not a key shows that the file beside the program is read rather than skipped,
    // and its name appears in the error.
    test_support::write_file(dir / "bin" / "drovak.pub", "untrusted comment: damaged\n");
    const auto damaged = tool({archive.string()}, program.string());
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.err.find("drovak.pub' is not a minisign public key"), std::string::npos)
        << damaged.err;
}

// Started through a link from elsewhere, the program's own folder still holds the key.
TEST_F(ToolVerifyBesideTheProgram, IsFoundThroughALinkToTheProgram) {
    std::filesystem::create_directories(dir / "elsewhere");
    const auto link = dir / "elsewhere" / program.filename();
    std::error_code refused;
    // The error_code form does not throw where the system refuses links, so the test can skip
    // instead.
    std::filesystem::create_symlink(program, link, refused);
    if (refused) GTEST_SKIP() << "no symbolic link can be made here: " << refused.message();
    // A key beside the link, which must not count.
    std::filesystem::copy_file(signing_test::make_key_pair(dir.path(), "stray").public_file,
                               dir / "elsewhere" / "drovak.pub");
    std::filesystem::copy_file(mine.public_file, dir / "bin" / "drovak.pub");
    const auto good = tool({archive.string()}, link.string());
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.out.rfind("timestamp:1796724000\n", 0), 0u) << good.out;
}

}  // namespace
