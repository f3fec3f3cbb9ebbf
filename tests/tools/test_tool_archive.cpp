// drovak-tool list, extract and crc.

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::entry;

// Runs drovak-tool with the given words after the program's name, an empty standard input and
// DROVAK_HOST=terminal.
class ToolArchive : public ::testing::Test {
  protected:
    test_support::command_result tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{DROVAK_TOOL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::run(argv, "", {"DROVAK_HOST=terminal"});
    }
    test_support::temp_dir dir;
};

TEST_F(ToolArchive, ListPrintsTheListingAndTellsOpenFromNot) {
    archive_test::python_zip(dir / "a.zip", {{"d/", "", 0x10}, {"d/ñ.txt", "x"}, {"b.bin", ""}});
    const auto files = tool({"list", (dir / "a.zip").string()});
    EXPECT_EQ(files.exit_code, 0);
    // The first newline comes right after the first CR, so rows are separated by CR LF.
    EXPECT_EQ(files.out.find('\n'), files.out.find("\r\n") + 1);  // rows end in CR LF
    // Without --subdirs the folder d/ gets no row, and the last row has no line end: two rows, one
    // newline.
    EXPECT_EQ(std::count(files.out.begin(), files.out.end(), '\n'), 1);
    EXPECT_NE(files.out.find("ñ.txt\t"), std::string::npos);
    // The entry's full stored name is the last column of its row.
    EXPECT_NE(files.out.find("\td/ñ.txt\r\n"), std::string::npos);
    // The listing ends with b.bin's row and no line end, so the entries keep the archive's order.
    EXPECT_EQ(files.out.substr(files.out.size() - 6), "\tb.bin");
    const auto all = tool({"list", (dir / "a.zip").string(), "--subdirs"});
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 2);
    // With --subdirs the folder's row comes first, with its name written without the slash.
    EXPECT_EQ(all.out.rfind("d\tFolder\t", 0), 0u);

    archive_test::python_zip(dir / "empty.zip", {});
    const auto empty = tool({"list", (dir / "empty.zip").string()});
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, "");
    const auto missing = tool({"list", (dir / "missing.zip").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err,
              "[ZLib Error in of_unzOpen] The zip file is invalid or can't be found!\n");
    // A missing argument is a usage error with exit status 2, unlike the 1 of a failed run.
    EXPECT_EQ(tool({"list"}).exit_code, 2);
}

TEST_F(ToolArchive, ExtractIsAllOrNothing) {
    std::filesystem::create_directories(dir / "out");
    archive_test::python_zip(dir / "good.zip", {{"x/a.txt", "a"}, {"y/b.txt", "b"}});
    EXPECT_EQ(tool({"extract", (dir / "good.zip").string(), (dir / "out").string()}).exit_code, 0);
    // The entries' folders are dropped: x/a.txt and y/b.txt land as a.txt and b.txt.
    EXPECT_EQ(archive_test::snapshot(dir / "out"),
              (std::vector<std::pair<std::string, std::string>>{{"a.txt", "a"}, {"b.txt", "b"}}));

    entry damaged{"c.txt", "stored and then damaged"};
    // Stored uncompressed, so the patched text appears literally in the file and changes the data
    // but not the CRC recorded for it.
    damaged.deflate = false;
    archive_test::python_zip(dir / "bad.zip", {{"a.txt", "A"}, damaged});
    ASSERT_EQ(archive_test::patch_bytes(dir / "bad.zip", "then damaged", "then DAMAGED"), 1);
    const auto before = archive_test::snapshot(dir / "out");
    const auto bad = tool({"extract", (dir / "bad.zip").string(), (dir / "out").string()});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err,
              "[ZLib Error in of_ExtractFile] Error extracting file 'c.txt' within archive!\n");
    // out still holds a.txt with "a", not the "A" of bad.zip, even though a.txt comes before the
    // damaged entry.
    EXPECT_EQ(archive_test::snapshot(dir / "out"), before);
}

TEST_F(ToolArchive, ExtractWithPassword) {
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "out");
    test_support::write_file(dir / "src" / "s.txt", "secret");
    // zip -P encrypts s.txt with the password pw.
    ASSERT_EQ(test_support::shell("cd '" + (dir / "src").string() + "' && zip -q -P pw '" +
                                  (dir / "p.zip").string() + "' s.txt")
                  .exit_code,
              0);
    const auto archive = (dir / "p.zip").string(), out = (dir / "out").string();
    EXPECT_EQ(tool({"extract", archive, out}).err,
              "[ZLib Error in of_ExtractFile] The file 's.txt' requires a password!\n");
    // A wrong password fails the same way, with exit status 1.
    EXPECT_EQ(tool({"extract", archive, out, "--password", "no"}).exit_code, 1);
    EXPECT_EQ(tool({"extract", archive, out, "--password", "pw"}).exit_code, 0);
    EXPECT_EQ(test_support::read_file(dir / "out" / "s.txt"), "secret");
}

TEST_F(ToolArchive, CrcOfFiles) {
    test_support::write_file(dir / "f", "123456789");
    EXPECT_EQ(tool({"crc", (dir / "f").string()}).out, "cbf43926\n");  // the CRC-32 check value
    test_support::write_file(dir / "empty", "");
    // An empty file's CRC prints as eight zeros.
    EXPECT_EQ(tool({"crc", (dir / "empty").string()}).out, "00000000\n");
    EXPECT_EQ(tool({"crc", (dir / "missing").string()}).exit_code, 1);
}

}  // namespace
