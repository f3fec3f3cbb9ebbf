// Staged extraction and what only POSIX file systems have: permission bits and symbolic links.

#include "archive/staged_extraction_fixture.h"

namespace {

using archive_test::StagedExtractionTest;

// A replaced file passes on only its read, write and execute bits, and a link at the name
// passes on nothing: it is replaced by the new file while its target stays as it was.
TEST_F(StagedExtractionTest, ReplacedFilesPassOnNoSpecialBitsAndLinksNone) {
    archive_test::python_zip(dir / "a.zip", {{"suid", "new suid"}, {"tool", "new tool"}});
    test_support::write_file(out / "suid", "old");
    std::filesystem::permissions(out / "suid", std::filesystem::perms(04755));
    test_support::write_file(dir / "setuid-elsewhere", "precious");
    std::filesystem::permissions(dir / "setuid-elsewhere", std::filesystem::perms(06755));
    std::filesystem::create_symlink(dir / "setuid-elsewhere", out / "tool");
    ASSERT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(std::filesystem::status(out / "suid").permissions(), std::filesystem::perms(0755));
    EXPECT_FALSE(std::filesystem::is_symlink(out / "tool"));
    EXPECT_EQ(test_support::read_file(out / "tool"), "new tool");
    const auto tool_mode = std::filesystem::status(out / "tool").permissions();
    EXPECT_EQ(tool_mode & (std::filesystem::perms::set_uid | std::filesystem::perms::set_gid),
              std::filesystem::perms::none);
    EXPECT_EQ(test_support::read_file(dir / "setuid-elsewhere"), "precious");
    EXPECT_EQ(std::filesystem::status(dir / "setuid-elsewhere").permissions(),
              std::filesystem::perms(06755));
}

TEST_F(StagedExtractionTest, ReplacedProgramStaysExecutable) {
    archive_test::python_zip(dir / "a.zip", {{"run.sh", "#!/bin/sh\nexit 7\n"}, {"new.txt", "n"}});
    test_support::write_file(out / "run.sh", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(out / "run.sh", std::filesystem::perms(0750));
    ASSERT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(test_support::read_file(out / "run.sh"), "#!/bin/sh\nexit 7\n");
    EXPECT_EQ(std::filesystem::status(out / "run.sh").permissions(), std::filesystem::perms(0750));
    EXPECT_EQ(test_support::shell("'" + (out / "run.sh").string() + "'").exit_code, 7);
}

// A link planted at a target's name is replaced; the file it points to stays as it was.
TEST_F(StagedExtractionTest, PlantedSymlinkAtATargetIsReplacedNotFollowed) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new"}});
    test_support::write_file(dir / "victim", "precious");
    std::filesystem::create_symlink(dir / "victim", out / "a.txt");
    EXPECT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(test_support::read_file(dir / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(out / "a.txt"));
    EXPECT_EQ(test_support::read_file(out / "a.txt"), "new");
}

}  // namespace
