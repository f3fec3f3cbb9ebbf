// drovak-tool zip, gzip, gunzip, compress and uncompress.

#include <gtest/gtest.h>

#include <algorithm>

#include "host/text.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temp_dir; the helpers below run drovak-tool and read back what it wrote
// there.
class ToolZip : public ::testing::Test {
  protected:
    // Runs DROVAK_TOOL_BIN with `args` appended, no standard input and DROVAK_HOST=terminal in the
    // environment; the result carries exit_code, out and err.
    test_support::command_result tool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{DROVAK_TOOL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return test_support::run(argv, "", {"DROVAK_HOST=terminal"});
    }
    // Gives an absolute path inside the test's folder as a string, so that it can be passed on the
    // command line.
    std::string path(const std::string& name) { return (dir_ / name).string(); }
    // Parent folders are created first, so nested names such as "tree/sub/b.txt" can be written
    // directly.
    void write(const std::string& name, const std::string& content) {
        fs::create_directories((dir_ / name).parent_path());
        test_support::write_file(dir_ / name, content);
    }
    // Entry names come from Python's zipfile reading the archive, not from drovak-tool itself.
    // They are sorted so the comparisons don't depend on the order in which the tool stored the
    // entries.
    std::vector<std::string> names_in(const std::string& archive) {
        std::vector<std::string> names;
        for (const auto& entry : archive_test::python_infolist(dir_ / archive))
            names.push_back(entry.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    test_support::temp_dir dir_;
};

// A folder given with a trailing slash keeps its own name as the prefix ("tree/a.txt"). A file
// given directly goes in under its bare name ("single.txt"), without its "other/" folder.
TEST_F(ToolZip, FoldersKeepTheirNameFilesGoInUnderTheirOwn) {
    write("tree/a.txt", "a");
    write("tree/sub/b.txt", "b");
    write("other/single.txt", "s");
    const auto result =
        tool({"zip", path("out.zip"), path("tree") + "/", path("other/single.txt")});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(names_in("out.zip"),
              (std::vector<std::string>{"single.txt", "tree/a.txt", "tree/sub/b.txt"}));
    // `unzip -tqq` quietly tests every entry; status 0 means Info-ZIP reads the whole archive.
    EXPECT_EQ(test_support::run({"unzip", "-tqq", path("out.zip")}).exit_code, 0);

    // A folder given as "." adds its contents at the top.
    const auto here = test_support::run({DROVAK_TOOL_BIN, "zip", path("here.zip"), "."}, "",
                                        {"DROVAK_HOST=terminal"}, dir_ / "tree");
    EXPECT_EQ(here.exit_code, 0) << here.err;
    // Run with "tree" as the working folder, "." yields names with no "tree/" prefix. here.zip
    // still lands in dir_, because its path is absolute.
    EXPECT_EQ(names_in("here.zip"), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
}

TEST_F(ToolZip, PasswordAndCommentReachTheArchive) {
    write("secret.txt", "top secret");
    // The comment is given in the system's code page, as every argument; the archive holds it
    // in UTF-8.
    const auto result = tool({"zip", path("s.zip"), path("secret.txt"), "--password", "clave",
                              "--comment", host::to_codepage(host::from_utf8("versión 2"))});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // `-p` prints the entry to standard output and `-P` supplies the password; only the password
    // given to the tool may open it.
    const auto good =
        test_support::run({"unzip", "-p", "-P", "clave", path("s.zip"), "secret.txt"});
    EXPECT_EQ(good.exit_code, 0);
    EXPECT_EQ(good.out, "top secret");
    EXPECT_NE(
        test_support::run({"unzip", "-p", "-P", "nope", path("s.zip"), "secret.txt"}).exit_code, 0);
    // `unzip -z` prints the archive comment. Finding the UTF-8 text there shows the code-page
    // argument was converted.
    const auto comment = test_support::run({"unzip", "-z", path("s.zip")});
    EXPECT_NE(comment.out.find("versión 2"), std::string::npos);
}

// One missing path among several fails the whole run with status 1, names that path in the error,
// and leaves no archive behind, even a partial one.
TEST_F(ToolZip, AMissingPathFailsTheRunAndMakesNoArchive) {
    write("here.txt", "h");
    const auto result = tool({"zip", path("m.zip"), path("here.txt"), path("gone.txt")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("gone.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "m.zip"));
}

// The content is 100000 bytes of noise followed by 100000 'k's, so it has one part that compresses
// poorly and one that compresses well. The round trip is checked both ways against the system's
// gzip.
TEST_F(ToolZip, GzipAndGunzipRoundTripWithTheGzipProgram) {
    const std::string content = archive_test::noise(100000) + std::string(100000, 'k');
    write("data", content);
    ASSERT_EQ(tool({"gzip", path("data"), path("data.gz")}).exit_code, 0);
    EXPECT_EQ(test_support::run({"gzip", "-t", path("data.gz")}).exit_code, 0);
    EXPECT_EQ(test_support::run({"gzip", "-dc", path("data.gz")}).out, content);
    ASSERT_EQ(tool({"gunzip", path("data.gz"), path("back")}).exit_code, 0);
    EXPECT_EQ(test_support::read_file(dir_ / "back"), content);

    // `-kf` keeps `data` and overwrites the tool's data.gz with one made by gzip, so the next
    // gunzip reads gzip's own output.
    ASSERT_EQ(test_support::run({"gzip", "-kf", path("data")}).exit_code, 0);
    ASSERT_EQ(tool({"gunzip", path("data.gz"), path("back2")}).exit_code, 0);
    EXPECT_EQ(test_support::read_file(dir_ / "back2"), content);
}

TEST_F(ToolZip, GunzipRefusesWhatIsNotWholeGzipData) {
    write("plain", "not gzip at all");
    EXPECT_EQ(tool({"gunzip", path("plain"), path("out1")}).exit_code, 1);
    write("data", archive_test::noise(50000));
    ASSERT_EQ(tool({"gzip", path("data"), path("data.gz")}).exit_code, 0);
    // The archive is cut to its first 30000 bytes. The data is 50000 bytes of noise, so its gzip
    // form is longer than that, and the stream ends mid-way.
    archive_test::truncate_file(dir_ / "data.gz", 30000);
    const auto cut = tool({"gunzip", path("data.gz"), path("out2")});
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_NE(cut.err.find("cut short"), std::string::npos);
    // A missing input fails with status 1, the same status as bad data.
    EXPECT_EQ(tool({"gunzip", path("missing.gz"), path("out3")}).exit_code, 1);
}

// compress writes a zlib stream, which Python's zlib.decompress reads back. uncompress takes the
// largest output size it may produce as its third argument.
TEST_F(ToolZip, CompressAndUncompressWithTheirFailures) {
    const std::string content = "compress me " + std::string(5000, 'c');
    write("in", content);
    ASSERT_EQ(tool({"compress", path("in"), path("in.z"), "--level", "9"}).exit_code, 0);
    const auto python = test_support::run(
        {"python3", "-c",
         "import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))",
         path("in.z")});
    EXPECT_EQ(python.out, content);
    // 5012 is the exact length of the content: 12 bytes of "compress me " plus 5000 'c's.
    ASSERT_EQ(tool({"uncompress", path("in.z"), path("out"), "5012"}).exit_code, 0);
    EXPECT_EQ(test_support::read_file(dir_ / "out"), content);

    // A 100-byte limit is smaller than the 5012 bytes of content, so zlib reports that the output
    // buffer is full, and the run fails with status 1.
    const auto small = tool({"uncompress", path("in.z"), path("out"), "100"});
    EXPECT_EQ(small.exit_code, 1);
    EXPECT_NE(small.err.find("[ZLib Error in of_UnCompress] Not enough room in the output buffer!"),
              std::string::npos);
    // Level 10 lies outside zlib's levels 0 to 9; compress2 rejects it, and the error text carries
    // zlib's return code.
    const auto level = tool({"compress", path("in"), path("x.z"), "--level", "10"});
    EXPECT_EQ(level.exit_code, 1);
    EXPECT_NE(level.err.find("[ZLib Error in of_Compress2] Undefined error: -2"),
              std::string::npos);
}

// Each of these lines is a usage mistake: too few or too many arguments, --level with no value or
// a non-number, and a negative or oversized size.
TEST_F(ToolZip, UsageMistakesEndWithStatus2) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"zip", "only-archive.zip"},
          {"gzip", "one"},
          {"gunzip", "a", "b", "c"},
          {"compress", "a", "b", "--level"},
          {"compress", "a", "b", "--level", "x"},
          {"uncompress", "a", "b", "-1"},
          {"uncompress", "a", "b", "99999999999"}}) {
        // args[0] names the failing case in the message.
        EXPECT_EQ(tool(args).exit_code, 2) << args[0];
    }
}

}  // namespace
