// Files installed with their entry's bytes already are left alone by an extraction: the same
// inode, times and permissions. Anything else at a target's name is replaced.

#include <sys/stat.h>

#include <cstdio>

#include "archive/staged_extraction_fixture.h"

namespace {

using archive_test::StagedExtractionTest;

// Every case compares the installed file against these bytes; the same_size_other_bytes case
// changes only the last character, so the length stays the same and only the content differs.
constexpr const char* content = "the entry's bytes, 34 of them....";

// Each value is one kind of thing already sitting at the target's name before extraction; missing
// means nothing is there.
enum class installed { identical, same_size_other_bytes, other_size, link_to_identical, missing };

struct installed_case {
    const char* name;
    installed what;
    // Whether the extraction is expected to leave the installed file untouched (same inode, time
    // and mode) rather than replace it.
    bool kept;
};

class InstalledFile : public StagedExtractionTest,
                      public ::testing::WithParamInterface<installed_case> {};

// Uses lstat rather than stat, so a symbolic link reports its own inode and type, not its
// target's. On failure the EXPECT records an error and the zeroed struct is returned.
struct stat look(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

TEST_P(InstalledFile, IsKeptOnlyWhenItHoldsTheEntrysBytes) {
    const auto& c = GetParam();
    // Both a deflated and a stored entry are tried, so keeping the file cannot depend on the
    // installed bytes matching the raw archive data.
    for (const bool deflate : {true, false}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        // Wiping out on each pass keeps the first pass's extracted file from becoming the second
        // pass's installed file.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        // The checks below read the entry named sub/target.dat at out/target.dat.
        archive_test::python_zip(dir / "a.zip", {{"sub/target.dat", content, 0x20, deflate},
                                                 {"other.txt", "another entry"}});
        const auto target = out / "target.dat";
        switch (c.what) {
            case installed::identical:
                test_support::write_file(target, content);
                break;
            case installed::same_size_other_bytes: {
                std::string other = content;
                other.back() = '!';
                test_support::write_file(target, other);
                break;
            }
            case installed::other_size:
                test_support::write_file(target, std::string(content) + "more");
                break;
            case installed::link_to_identical:
                test_support::write_file(dir / "elsewhere", content);
                std::filesystem::create_symlink(dir / "elsewhere", target);
                break;
            case installed::missing:
                break;
        }
        // Only a regular file gets the 0640 mode and the back-dated time. On a link, both calls
        // would follow it to dir/elsewhere, and in the missing case there is nothing to change.
        if (c.what != installed::missing && c.what != installed::link_to_identical) {
            std::filesystem::permissions(target, std::filesystem::perms(0640));
            // Moving the time an hour back lets a rewrite, which would stamp the current time,
            // differ from a file left alone in whole seconds.
            const auto an_hour_ago = std::filesystem::last_write_time(target) - std::chrono::hours(1);
            std::filesystem::last_write_time(target, an_hour_ago);
        }
        struct stat before {};
        // For missing, before stays zeroed; it is never compared, because that case has kept
        // false.
        if (c.what != installed::missing) before = look(target);
        ASSERT_TRUE(extract(dir / "a.zip")) << (boxes().empty() ? "" : host::to_utf8(boxes()[0].text));
        EXPECT_EQ(test_support::read_file(target), content);
        const struct stat after = look(target);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        if (c.kept) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mode, before.st_mode);
        } else if (c.what != installed::missing) {
            EXPECT_NE(after.st_ino, before.st_ino);
        }
        if (c.what == installed::link_to_identical) {
            EXPECT_EQ(test_support::read_file(dir / "elsewhere"), content);
        }
        EXPECT_EQ(test_support::read_file(out / "other.txt"), "another entry");
    }
}

// The name generator turns each case's name field into the test name, e.g.
// IsKeptOnlyWhenItHoldsTheEntrysBytes/identical.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledFile,
    ::testing::Values(installed_case{"identical", installed::identical, true},
                      installed_case{"same_size_other_bytes", installed::same_size_other_bytes,
                                     false},
                      installed_case{"other_size", installed::other_size, false},
                      installed_case{"link_to_identical", installed::link_to_identical, false},
                      installed_case{"missing", installed::missing, false}),
    [](const auto& test) { return std::string(test.param.name); });

// Equal bytes are no proof of an entry whose recorded CRC they do not match: the archive is
// refused and the folder stays as it was.
TEST_F(StagedExtractionTest, EqualBytesUnderAWrongChecksumAreRefused) {
    archive_test::python_zip(dir / "a.zip", {{"target.dat", content, 0x20, false},
                                             {"other.txt", "another entry"}});
    // The entry is stored rather than deflated, and its real CRC is read back so it can be located
    // in the raw archive bytes.
    const std::uint32_t crc = archive_test::python_infolist(dir / "a.zip")[0].crc;
    // Writes the value low byte first, four bytes long, which is how zip headers hold a CRC.
    const auto bytes_of = [](std::uint32_t value) {
        return std::string{static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    };
    // The CRC appears in both the local header and the central directory, so exactly two matches
    // are expected. XOR with 1 flips the lowest bit, giving a CRC that is wrong by a single bit.
    ASSERT_EQ(archive_test::patch_bytes(dir / "a.zip", bytes_of(crc), bytes_of(crc ^ 1)), 2);
    // The installed file already holds exactly the entry's bytes, yet the mismatch with the
    // recorded CRC still makes extraction fail.
    test_support::write_file(out / "target.dat", content);
    EXPECT_FALSE(extract(dir / "a.zip"));
    // Only the pre-installed file remains: other.txt was not written either.
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{{"target.dat", content}}));
    ASSERT_FALSE(boxes().empty());
    EXPECT_NE(host::to_utf8(boxes()[0].text).find("Error extracting file 'target.dat'"),
              std::string::npos);
}

}  // namespace
