// Extracting a whole listing flat into a folder: all or nothing, and never outside the folder.

#include <gtest/gtest.h>

#include "transaction/folder_transaction.h"
#include "archive/staged_extraction_fixture.h"
#include "host/file.h"

namespace {

using archive_test::entry;
using archive_test::StagedExtractionTest;
using archive_test::u;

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

// Hidden files that earlier runs left without a journal (a replaced program that was running,
// a stage of a run that died before journals) go at the next recovery; nothing else of a
// similar name goes.
// A set-aside original without its journal may be the only copy of a file: it stays.
TEST_F(StagedExtractionTest, LeftOversOfEarlierRunsGoAtTheNextRecovery) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new a"}});
    test_support::write_file(out / ".drovak-0123456789abcdef.del", "replaced program");
    test_support::write_file(out / ".drovak-0123456789abcdef.part", "a dead run's stage");
    test_support::write_file(out / ".drovak-0123456789abcdef.orig", "a dead run's copy");
    test_support::write_file(out / ".drovak-fedcba9876543210.old", "an original");
    test_support::write_file(out / ".drovak-notes.old", "the user's");
    EXPECT_EQ(transaction::recover_folder(u(out)).outcome, transaction::change_outcome::done);
    EXPECT_TRUE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out), (std::vector<std::pair<std::string, std::string>>{
                                               {".drovak-fedcba9876543210.old", "an original"},
                                               {".drovak-notes.old", "the user's"},
                                               {"a.txt", "new a"}}));
}

// The archive's own path may hold any character, whatever the system's 8-bit code page.
TEST_F(StagedExtractionTest, ArchiveInAFolderNamedInAnyScriptIsRead) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new a"}});
    const std::filesystem::path folder = dir / "Ωμέγα 日本";
    std::filesystem::create_directory(folder);
    std::filesystem::rename(dir / "a.zip", folder / "a.zip");
    EXPECT_TRUE(extract(folder / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{{"a.txt", "new a"}}));
    EXPECT_TRUE(boxes().empty());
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

// Names that differ only in case are different entries, and different files where the file
// system tells them apart; of two entries with one target file the later one wins; a name
// ending in "/" is a folder even without the folder bit.
TEST_F(StagedExtractionTest, EveryEntryGetsItsOwnBytes) {
    archive_test::python_zip(dir / "a.zip", {{"Readme.TXT", "upper"},
                                             {"readme.txt", "lower"},
                                             {"a/same.txt", "first"},
                                             {"b/same.txt", "second"},
                                             {"b/same.txt", "third"},
                                             {"nobit/", "", 0},
                                             {"nobit/inner.txt", "inner"}});
    ASSERT_TRUE(extract(dir / "a.zip"));
    std::vector<std::pair<std::string, std::string>> expected{
        {"inner.txt", "inner"}, {"readme.txt", "lower"}, {"same.txt", "third"}};
    if (!names_differing_in_case_are_one_file())
        expected.insert(expected.begin(), {"Readme.TXT", "upper"});
    EXPECT_EQ(archive_test::snapshot(out), expected);
    EXPECT_TRUE(boxes().empty());
}

// Where two entries reach one file (names differing in case, on Windows) and a later target
// fails, the file ends as it was, under its own spelling of the name.
TEST_F(StagedExtractionTest, FailureAfterTwoEntriesOfOneFileRestoresIt) {
    archive_test::python_zip(dir / "a.zip",
                             {{"Readme.TXT", "upper"}, {"readme.txt", "lower"}, {"sub", "x"}});
    test_support::write_file(out / "README.TXT", "old");
    std::filesystem::create_directories(out / "sub");
    const auto before = archive_test::snapshot(out);
    EXPECT_FALSE(extract(dir / "a.zip"));
    EXPECT_EQ(archive_test::snapshot(out), before);
}

// A name the listing cannot carry fails the whole extraction, with a box that names it.
TEST_F(StagedExtractionTest, NameWithALineBreakIsRefusedByName) {
    archive_test::python_zip(dir / "a.zip", {{"ok.txt", "ok"}, {"two\nlines.txt", "x"}});
    EXPECT_FALSE(extract(dir / "a.zip"));
    EXPECT_TRUE(archive_test::snapshot(out).empty());
    ASSERT_FALSE(boxes().empty());
    EXPECT_NE(boxes().back().text.find(u"two\nlines.txt"), host::ustring::npos);
}

// A name with a NUL byte reads as one name here and as another elsewhere: refused.
TEST_F(StagedExtractionTest, NameWithNulIsRefused) {
    archive_test::python_zip(dir / "n.zip", {{"nulXname.txt", "payload"}});
    ASSERT_EQ(archive_test::patch_bytes(dir / "n.zip", "nulXname", std::string("nul\0name", 8)), 2);
    EXPECT_FALSE(extract(dir / "n.zip"));
    EXPECT_TRUE(archive_test::snapshot(out).empty());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find(u"NUL"), host::ustring::npos);
}

// Bytes that are not UTF-8 are listed, located and extracted under the name the system's code
// page gives them: the very same bytes where file names are bytes.
TEST_F(StagedExtractionTest, NonUtf8NamesRoundTrip) {
    archive_test::python_zip(dir / "n.zip", {{"dir/AAAA.txt", "payload"}});
    ASSERT_EQ(archive_test::patch_bytes(dir / "n.zip", "AAAA", "\xff\xfe\x80Z"), 2);
    EXPECT_TRUE(extract(dir / "n.zip"));
    const std::string name = host::to_utf8(host::from_codepage("\xff\xfe\x80Z.txt"));
    EXPECT_EQ(archive_test::snapshot(out),
              (std::vector<std::pair<std::string, std::string>>{{name, "payload"}}));
}

// The link is made and stored by the shell's own system: where the suite runs under Wine, a
// link made from here would not be one for zip.
TEST_F(StagedExtractionTest, SymlinkEntriesBecomePlainFiles) {
    ASSERT_EQ(test_support::shell("cd '" + dir.path().string() +
                                  "' && mkdir src && ln -s /etc/passwd src/link && cd src && "
                                  "zip -q -y ../l.zip link && cd .. && rm -r src")
                  .exit_code,
              0);
    EXPECT_TRUE(extract(dir / "l.zip"));
    EXPECT_FALSE(std::filesystem::is_symlink(out / "link"));
    EXPECT_EQ(test_support::read_file(out / "link"), "/etc/passwd");
}

}  // namespace
