// The file and text helpers of n_zlib.

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/n_zlib.h"
#include "platform/kernel32.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;

// The "aaa" case shows that inserted text is never searched again: each "a" becomes "aa" once,
// giving six, where rescanning would never end. An empty search text leaves the text unchanged,
// and an empty replacement deletes every match.
TEST(ReplaceAll, ReplacesWithoutRescanning) {
    archive::n_zlib zlib;
    struct case_t {
        const char16_t *text, *find, *replace, *expected;
    };
    for (const case_t& c :
         {case_t{u"a/b/c", u"/", u"\\", u"a\\b\\c"}, case_t{u"aaa", u"a", u"aa", u"aaaaaa"},
          case_t{u"abc", u"", u"x", u"abc"}, case_t{u"", u"a", u"b", u""},
          case_t{u"xyxy", u"xy", u"", u""}})
        EXPECT_EQ(zlib.of_replaceall(c.text, c.find, c.replace), c.expected)
            << host::to_utf8(c.text);
}

// Each test gets a fresh temporary folder and its own n_zlib.
class FileHelpers : public ::testing::Test {
  protected:
    test_support::temp_dir dir;
    archive::n_zlib zlib;
};

TEST_F(FileHelpers, ReadFile) {
    host::blob data = host::blob::from_string("untouched");
    // A failed read returns false and leaves the caller's blob exactly as it was, rather than
    // clearing it.
    EXPECT_FALSE(zlib.of_readfile(u(dir / "missing"), data));
    EXPECT_EQ(data, host::blob::from_string("untouched"));
    test_support::write_file(dir / "empty", "");
    EXPECT_TRUE(zlib.of_readfile(u(dir / "empty"), data));
    // An empty file reads as a non-null blob of size 0, so "read but empty" stays distinct from
    // null.
    EXPECT_FALSE(data.is_null());
    EXPECT_EQ(data.size(), 0u);
    const std::string content = archive_test::noise(100000);
    test_support::write_file(dir / "full", content);
    EXPECT_TRUE(zlib.of_readfile(u(dir / "full"), data));
    EXPECT_EQ(data.as_string_view(), content);
}

TEST_F(FileHelpers, WriteFileReplacesTheWholeContent) {
    test_support::write_file(dir / "f", "a much longer earlier content");
    EXPECT_TRUE(zlib.of_writefile(u(dir / "f"), host::blob::from_string("new")));
    EXPECT_EQ(test_support::read_file(dir / "f"), "new");
    // The folder "no" does not exist, so the write fails and the last error is path-not-found, not
    // file-not-found.
    EXPECT_FALSE(zlib.of_writefile(u(dir / "no" / "f"), host::blob::from_string("x")));
    EXPECT_EQ(platform::GetLastError(), platform::error_path_not_found);
}

TEST_F(FileHelpers, FileCrcIsZlibsCrc) {
    const std::string content = archive_test::noise(70000, 9);
    test_support::write_file(dir / "f", content);
    // The file's CRC must equal zlib's crc32 seeded with 0 over the whole content.
    EXPECT_EQ(zlib.of_getfilecrc(u(dir / "f")),
              ::crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                      static_cast<uInt>(content.size())));
    test_support::write_file(dir / "empty", "");
    EXPECT_EQ(zlib.of_getfilecrc(u(dir / "empty")), 0u);
    // An empty file and a missing file both give 0, so a 0 alone cannot tell them apart.
    EXPECT_EQ(zlib.of_getfilecrc(u(dir / "missing")), 0u);
}

TEST(ErrorAndVersionTexts, LastErrorInTheSystemsWords) {
    if (test_support::under_wine())
        GTEST_SKIP() << "Wine: FormatMessageW has shorter texts of its own (\"File not found.\")";
    archive::n_zlib zlib;
    platform::SetLastError(platform::error_file_not_found);
    // The expected text ends in CRLF, as the system message is returned unchanged.
    EXPECT_EQ(zlib.of_getlasterror(), u"The system cannot find the file specified.\r\n");
}

TEST(ErrorAndVersionTexts, UnknownErrorIsBlankAndTheVersionIsTheLibrarys) {
    archive::n_zlib zlib;
    platform::SetLastError(0xDEAD);
    // A code with no system message yields 200 blanks rather than an empty string.
    EXPECT_EQ(zlib.of_getlasterror(), host::space(200));
    EXPECT_EQ(zlib.of_zlibversion(), host::from_ascii(zlibVersion()));
}

}  // namespace
