// Extracting a whole listing flat into a folder: all or nothing, and never outside the folder.

#include <gtest/gtest.h>

#include "archive/d_zipdirectory.h"
#include "archive/n_zlib.h"
#include "archive/staged_extraction.h"
#include "host/file.h"
#include "host/terminal/terminal_backend.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::entry;
using archive_test::u;
using host::terminal::terminal_backend;

class StagedExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        terminal_backend::recorded_boxes().clear();
        std::filesystem::create_directories(out);
    }
    std::vector<host::terminal::recorded_box>& boxes() {
        return terminal_backend::recorded_boxes();
    }
    // Lists the archive into a table and extracts every row into `out`, as the updater does.
    bool extract(const std::filesystem::path& archive) {
        host::table rows(&archive::d_zipdirectory());
        return archive::extract_archive(zlib, u(archive), rows, u(out));
    }
    test_support::temp_dir dir;
    std::filesystem::path out = dir / "install";
    archive::n_zlib zlib;
};

TEST_F(StagedExtractionTest, EntriesLandFlatAndTheLaterOfTwoNamesWins) {
    archive_test::python_zip(dir / "a.zip", {{"bin/tool.exe", "tool v2"},
                                             {"docs/", "", 0x10},
                                             {"docs/readme.txt", "first"},
                                             {"other/readme.txt", "second"}});
    test_support::write_file(out / "tool.exe", "tool v1");
    test_support::write_file(out / "keep.dat", "untouched");
    EXPECT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{
                  {"keep.dat", "untouched"}, {"readme.txt", "second"}, {"tool.exe", "tool v2"}}));
    EXPECT_TRUE(boxes().empty());
}

// A replaced program that was running could only be renamed: the next extraction into the
// folder removes it. Nothing else of a similar name goes.
TEST_F(StagedExtractionTest, LeftOversOfAnEarlierRunGoWithTheNext) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new a"}});
    test_support::write_file(out / ".drovak-0123456789abcdef.old", "replaced program");
    test_support::write_file(out / ".drovak-0123456789abcdef.part", "another run's stage");
    test_support::write_file(out / ".drovak-notes.old", "the user's");
    EXPECT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{
                  {".drovak-0123456789abcdef.part", "another run's stage"},
                  {".drovak-notes.old", "the user's"},
                  {"a.txt", "new a"}}));
}

// One entry that cannot be extracted leaves the folder byte for byte as it was.
TEST_F(StagedExtractionTest, DamagedEntryInTheMiddleChangesNothing) {
    entry first{"a.txt", "new a"}, middle{"b.bin", "stored content that will be damaged"},
        last{"c.txt", "new c"};
    middle.deflate = false;
    archive_test::python_zip(dir / "a.zip", {first, middle, last});
    ASSERT_EQ(archive_test::patch_bytes(dir / "a.zip", "will be damaged", "will be DAMAGED"), 1);
    test_support::write_file(out / "a.txt", "old a");
    test_support::write_file(out / "b.bin", "old b");
    const auto before = archive_test::snapshot(out);
    EXPECT_FALSE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out), before);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, u"Error extracting file 'b.bin' within archive!");
}

// A target that cannot be replaced at the end puts back the files already replaced.
TEST_F(StagedExtractionTest, FailedMoveRestoresReplacedFiles) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new a"}, {"new.txt", "n"}, {"sub", "x"}});
    test_support::write_file(out / "a.txt", "old a");
    std::filesystem::create_directories(out / "sub");
    test_support::write_file(out / "sub" / "inner", "i");
    const auto before = archive_test::snapshot(out);
    EXPECT_FALSE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out), before);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, u"Unable to open the output file!");
}

TEST_F(StagedExtractionTest, FileInUseIsNotReplaced) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new a"}, {"locked.txt", "new"}});
    test_support::write_file(out / "a.txt", "old a");
    test_support::write_file(out / "locked.txt", "in use");
    const auto before = archive_test::snapshot(out);
    const int file = host::file_open(u(out / "locked.txt"), host::file_mode::stream,
                                     host::file_access::read, host::file_lock::lock_read_write);
    ASSERT_GE(file, 1);
    EXPECT_FALSE(extract(dir / "a.zip"));
    host::file_close(file);
    EXPECT_EQ(archive_test::snapshot(out), before);
}

// Names that differ only in case are different entries and files; of two entries with one
// target name the later one wins; a name ending in "/" is a folder even without the folder bit.
TEST_F(StagedExtractionTest, EveryEntryGetsItsOwnBytes) {
    archive_test::python_zip(dir / "a.zip", {{"Readme.TXT", "upper"},
                                             {"readme.txt", "lower"},
                                             {"a/same.txt", "first"},
                                             {"b/same.txt", "second"},
                                             {"b/same.txt", "third"},
                                             {"nobit/", "", 0},
                                             {"nobit/inner.txt", "inner"}});
    ASSERT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{{"Readme.TXT", "upper"},
                                                                {"inner.txt", "inner"},
                                                                {"readme.txt", "lower"},
                                                                {"same.txt", "third"}}));
    EXPECT_TRUE(boxes().empty());
}

// A name the listing cannot carry fails the whole extraction, with a box that names it.
TEST_F(StagedExtractionTest, NameWithALineBreakIsRefusedByName) {
    archive_test::python_zip(dir / "a.zip", {{"ok.txt", "ok"}, {"two\nlines.txt", "x"}});
    EXPECT_FALSE(extract(dir / "a.zip"));
    EXPECT_TRUE(archive_test::snapshot(out).empty());
    ASSERT_FALSE(boxes().empty());
    EXPECT_NE(boxes().back().text.find(u"two\nlines.txt"), host::ustring::npos);
}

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

// Hostile names: whatever the stored name, the file lands inside the folder or not at all.
struct hostile_case {
    const char* stored;   // name in the archive ('\x01'.. allowed)
    const char* on_disk;  // file expected in the folder, or "" when the update must fail
};

class HostileNames : public StagedExtractionTest,
                     public ::testing::WithParamInterface<hostile_case> {};

TEST_P(HostileNames, StayInsideTheFolder) {
    const hostile_case c = GetParam();
    archive_test::python_zip(dir / "h.zip", {{c.stored, "payload"}});
    const bool extracted = extract(dir / "h.zip");
    const auto inside = archive_test::snapshot(out);
    if (*c.on_disk) {
        EXPECT_TRUE(extracted);
        EXPECT_EQ(inside,
                  (std::vector<std::pair<std::string, std::string>>{{c.on_disk, "payload"}}));
    } else {
        EXPECT_FALSE(extracted);
        EXPECT_TRUE(inside.empty());
        EXPECT_FALSE(boxes().empty());
    }
    // Nothing was written next to the folder or above it.
    std::vector<std::string> around;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        around.push_back(item.path().filename().string());
    std::sort(around.begin(), around.end());
    EXPECT_EQ(around, (std::vector<std::string>{"h.zip", "install"}));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNames,
                         ::testing::Values(hostile_case{"../evil.txt", "evil.txt"},
                                           hostile_case{"../../../../../../tmp/evil.txt",
                                                        "evil.txt"},
                                           hostile_case{"/abs/path.txt", "path.txt"},
                                           hostile_case{"win\\..\\..\\back.txt", "back.txt"},
                                           hostile_case{"ctl\x01\x1f.txt", "ctl\x01\x1f.txt"},
                                           hostile_case{"dir/..", ""}, hostile_case{"..", ""},
                                           hostile_case{".", ""}, hostile_case{"", ""}));

// A name with a NUL byte reads as one name here and as another elsewhere: refused.
TEST_F(StagedExtractionTest, NameWithNulIsRefused) {
    archive_test::python_zip(dir / "n.zip", {{"nulXname.txt", "payload"}});
    ASSERT_EQ(archive_test::patch_bytes(dir / "n.zip", "nulXname", std::string("nul\0name", 8)), 2);
    EXPECT_FALSE(extract(dir / "n.zip"));
    EXPECT_TRUE(archive_test::snapshot(out).empty());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find(u"NUL"), host::ustring::npos);
}

// Bytes that are not UTF-8 are listed, located and extracted under the same bytes.
TEST_F(StagedExtractionTest, NonUtf8NamesRoundTrip) {
    archive_test::python_zip(dir / "n.zip", {{"dir/AAAA.txt", "payload"}});
    ASSERT_EQ(archive_test::patch_bytes(dir / "n.zip", "AAAA", "\xff\xfe\x80Z"), 2);
    EXPECT_TRUE(extract(dir / "n.zip"));
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{{"\xff\xfe\x80Z.txt", "payload"}}));
}

TEST_F(StagedExtractionTest, SymlinkEntriesBecomePlainFiles) {
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_symlink("/etc/passwd", dir / "src" / "link");
    ASSERT_EQ(test_support::shell("cd '" + (dir / "src").string() + "' && zip -q -y '" +
                                  (dir / "l.zip").string() + "' link")
                  .exit_code,
              0);
    std::filesystem::remove_all(dir / "src");
    EXPECT_TRUE(extract(dir / "l.zip"));
    EXPECT_FALSE(std::filesystem::is_symlink(out / "link"));
    EXPECT_EQ(test_support::read_file(out / "link"), "/etc/passwd");
}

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
