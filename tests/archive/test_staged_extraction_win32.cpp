// Staged extraction and what Windows has in place of permission bits: the read-only attribute.

#include <filesystem>

#include "archive/staged_extraction_fixture.h"

namespace {

using archive_test::StagedExtractionTest;
namespace fs = std::filesystem;

void make_read_only(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

bool read_only(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// A read-only file is replaced like any other and its successor stays read-only; the replaced
// file, which the system refuses to delete as it is, leaves nothing behind.
TEST_F(StagedExtractionTest, ReplacedReadOnlyFileStaysReadOnlyAndLeavesNothingBehind) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new a"}});
    test_support::write_file(out / "a.txt", "old a");
    make_read_only(out / "a.txt");
    ASSERT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{{"a.txt", "new a"}}));
    EXPECT_TRUE(read_only(out / "a.txt"));
    EXPECT_TRUE(boxes().empty());
}

// A failure after a read-only file was replaced puts it back as it was.
TEST_F(StagedExtractionTest, FailureRestoresAReplacedReadOnlyFile) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new a"}, {"sub", "x"}});
    test_support::write_file(out / "a.txt", "old a");
    make_read_only(out / "a.txt");
    fs::create_directories(out / "sub");
    const auto before = archive_test::snapshot(out);
    EXPECT_FALSE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out), before);
    EXPECT_TRUE(read_only(out / "a.txt"));
}

}  // namespace
