// n_zlib's archive writing, checked through the tools people read archives with.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "archive/n_zlib.h"
#include "archive/zip_peers.h"
#include "archive/zlib_bindings.h"
#include "host/terminal/terminal_backend.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;
namespace fs = std::filesystem;

// Each test starts with an empty list of recorded message boxes, so box checks see only what that
// test raised.
class ZipWrite : public ::testing::Test {
  protected:
    void SetUp() override { host::terminal::terminal_backend::recorded_boxes().clear(); }

    // Sets the file's last-write time, read as local time.
    void touch(const fs::path& file, const std::string& when) {
        // Runs the external touch tool, which reads the date as local time, and fails the test if
        // it exits non-zero.
        ASSERT_EQ(test_support::run({"touch", "-d", when, file.string()}).exit_code, 0);
    }

    // Creates any missing parent folders, then writes the file under the test's temporary folder
    // and returns its full path.
    fs::path write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        test_support::write_file(path, content);
        return path;
    }

    test_support::temp_dir dir_;
    // Declared after dir_ because it is initialised from it; members are built in declaration
    // order.
    fs::path archive_ = dir_ / "out.zip";
    archive::n_zlib zlib_;
};

TEST_F(ZipWrite, FileEntryCarriesSlashNameLocalTimeAttributesAndTextFlag) {
    // The text is 37 bytes: "Hola, mundo.\n" is 13 and the second line is 24.
    const fs::path text = write("src/sub/a.txt", "Hola, mundo.\nSegunda linea de texto.\n");
    const fs::path binary =
        write("src/b.bin", std::string("\0\1\2\3", 4) + archive_test::noise(3000));
    const fs::path locked = write("src/c.txt", "read only\n");
    touch(text, "2021-06-15 10:20:31");
    touch(binary, "2019-01-02 03:04:05");
    // Having no write bit for anyone makes the file read-only, and its entry's external attribute
    // gains bit 0x01.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    // Backslashes separate folders in both the file's and the entry's name.
    const host::ustring windows_style = u(dir_.path()) + u"\\src\\sub\\a.txt";
    EXPECT_EQ(zlib_.of_importfile(zip, windows_style, u"sub\\a.txt"), 0);
    EXPECT_EQ(zlib_.of_importfile(zip, u(binary), u"b.bin"), 0);
    EXPECT_EQ(zlib_.of_importfile(zip, u(locked), u"c.txt"), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);

    const auto entries = zip_peers::python_entries(archive_);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "sub/a.txt");
    EXPECT_EQ(entries[0].size, 37u);
    // 10:20:31 is stored as 10:20:30 because DOS time counts in 2-second steps; likewise 03:04:05
    // becomes 03:04:04 below.
    EXPECT_EQ(entries[0].date_time, (std::array<int, 6>{2021, 6, 15, 10, 20, 30}));  // 2-s steps
    EXPECT_EQ(entries[0].internal_attr, 1u);
    EXPECT_EQ(entries[0].external_attr, 0x20u);
    // 8 is deflate, and a clear bit 0 of the flags means the entry is not encrypted.
    EXPECT_EQ(entries[0].compress_type, 8);
    EXPECT_EQ(entries[0].flag_bits & 1u, 0u);
    EXPECT_EQ(entries[1].name, "b.bin");
    EXPECT_EQ(entries[1].date_time, (std::array<int, 6>{2019, 1, 2, 3, 4, 4}));
    EXPECT_EQ(entries[1].internal_attr, 0u);
    EXPECT_EQ(entries[2].external_attr, 0x21u);  // read-only and archive

    EXPECT_TRUE(zip_peers::unzip_tests_ok(archive_));
    EXPECT_TRUE(zip_peers::sevenzip_tests_ok(archive_));
    std::string content;
    ASSERT_TRUE(zip_peers::unzip_extract(archive_, "b.bin", "", content));
    EXPECT_EQ(content, test_support::read_file(binary));
}

TEST_F(ZipWrite, BlobEntryIsDatedNowHasNoAttributesAndKeepsItsBackslashes) {
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    // Taken just before the blob is added, so the entry's time should be within a few seconds of
    // it.
    const std::time_t before = std::time(nullptr);
    // Binary content: for text, the library sets the text flag on its own.
    const host::blob binary = host::blob::from_string(std::string("\0\1\2", 3));
    EXPECT_EQ(zlib_.of_importblob(zip, u"dir\\note.txt", binary), 0);
    EXPECT_EQ(zlib_.of_importblob(zip, u"empty", host::blob::empty()), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);

    const auto entries = zip_peers::python_entries(archive_);
    ASSERT_EQ(entries.size(), 2u);
    // Unlike of_importfile's entry name, a blob's name keeps its backslash verbatim, and a blob
    // carries no file attributes.
    EXPECT_EQ(entries[0].name, "dir\\note.txt");
    EXPECT_EQ(entries[0].external_attr, 0u);
    EXPECT_EQ(entries[0].internal_attr, 0u);
    std::tm local{};
    local = test_support::local_time(before);
    EXPECT_EQ(entries[0].date_time[0], local.tm_year + 1900);
    EXPECT_EQ(entries[0].date_time[1], local.tm_mon + 1);
    EXPECT_EQ(entries[0].date_time[2], local.tm_mday);
    EXPECT_NEAR(
        entries[0].date_time[3] * 3600 + entries[0].date_time[4] * 60 + entries[0].date_time[5],
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 4);
    EXPECT_EQ(entries[1].size, 0u);
    EXPECT_TRUE(zip_peers::unzip_tests_ok(archive_));
}

TEST_F(ZipWrite, EncryptedEntriesOpenWithThePasswordInEveryReaderAndNotWithoutIt) {
    // 120,000 bytes: an incompressible half followed by a highly compressible run, so encryption
    // is exercised over deflated data of both kinds.
    const std::string big = archive_test::noise(50000) + std::string(70000, 'x');
    const fs::path file = write("big.dat", big);
    // The password is set before opening, and every entry added afterwards, including the empty
    // one, must carry the encryption bit.
    zlib_.of_setpassword(u"s3creto");
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib_.of_importfile(zip, u(file), u"big.dat"), 0);
    EXPECT_EQ(zlib_.of_importblob(zip, u"small.txt", host::blob::from_string("pequeño")), 0);
    EXPECT_EQ(zlib_.of_importblob(zip, u"nothing", host::blob::empty()), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);

    for (const auto& entry : zip_peers::python_entries(archive_))
        EXPECT_EQ(entry.flag_bits & 1u, 1u) << entry.name;
    EXPECT_TRUE(zip_peers::sevenzip_tests_ok(archive_, "s3creto"));
    EXPECT_FALSE(zip_peers::sevenzip_tests_ok(archive_, "wrong"));

    std::string content;
    EXPECT_TRUE(zip_peers::unzip_extract(archive_, "big.dat", "s3creto", content));
    EXPECT_EQ(content, big);
    EXPECT_FALSE(zip_peers::unzip_extract(archive_, "big.dat", "wrong", content));
    EXPECT_TRUE(zip_peers::python_read(archive_, "small.txt", "s3creto", content));
    EXPECT_EQ(content, "pequeño");
    EXPECT_FALSE(zip_peers::python_read(archive_, "small.txt", "wrong", content));

    const test_support::temp_dir out;
    ASSERT_TRUE(zip_peers::sevenzip_extract(archive_, out.path(), "s3creto"));
    EXPECT_EQ(test_support::read_file(out.path() / "big.dat"), big);
    EXPECT_EQ(test_support::read_file(out.path() / "nothing"), "");

    // Our own reader opens them too.
    archive::n_zlib reader;
    reader.of_setpassword(u"s3creto");
    const std::uint32_t unz = reader.of_unzopen(u(archive_));
    ASSERT_NE(unz, 0u);
    host::blob data;
    EXPECT_TRUE(reader.of_extractblob(unz, u"big.dat", data));
    EXPECT_EQ(data.as_string_view(), big);
    reader.of_unzclose(unz);
}

TEST_F(ZipWrite, EncryptedEntryWhoseContentChangedAfterItsCrcIsReportedNotHidden) {
    const std::uint32_t zip = archive::bindings::zipopen(u(archive_), 0);
    ASSERT_NE(zip, 0u);
    const archive::zip_fileinfo info;
    const host::blob content = host::blob::from_string("contenido");
    // The bitwise complement can never equal the real CRC, so the CRC given for encryption is
    // certain to disagree with the data written.
    const std::uint32_t other_crc = ~archive::bindings::crc32(0, content, 9);
    ASSERT_EQ(archive::bindings::zipopennewfileinzip3(zip, u"a", info, 8, -1, -15, 8, 0, u"pw",
                                                      other_crc),
              0);
    EXPECT_EQ(archive::bindings::zipwriteinfileinzip(zip, content, 9), 0);
    // Closing the entry must return an error instead of quietly producing an entry that cannot be
    // verified.
    EXPECT_NE(archive::bindings::zipclosefileinzip(zip), 0);
    archive::bindings::zipclose(zip, u"");
}

// Links inside the tree: test_zip_write_posix.cpp.
TEST_F(ZipWrite, FolderTreeIsAddedWithRelativeNamesSkippingTheArchive) {
    write("tree/top.txt", "top");
    write("tree/a/one.txt", "one");
    write("tree/a/b/two.bin", archive_test::noise(100));
    fs::create_directories(dir_ / "tree/empty");
    // The archive is created inside the tree being added; the expected names below show it is not
    // added to itself, and the empty folder yields no entry.
    const fs::path inside = dir_ / "tree/a/self.zip";

    const std::uint32_t zip = zlib_.of_zipopen(u(inside));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib_.of_importfolder(zip, u(dir_ / "tree")), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);

    EXPECT_EQ(zip_peers::sorted_names(inside),
              (std::vector<std::string>{"a/b/two.bin", "a/one.txt", "top.txt"}));
    EXPECT_TRUE(zip_peers::unzip_tests_ok(inside));
}

TEST_F(ZipWrite, SubfolderFormNamesEntriesFromTheSubfolderDown) {
    write("base/sub/x.txt", "x");
    write("base/other.txt", "not this one");
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib_.of_importfolder(zip, u(dir_ / "base"), u"sub"), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);
    const auto entries = zip_peers::python_entries(archive_);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "sub/x.txt");
}

TEST_F(ZipWrite, FailuresLeaveNoEntryAndSayWhat) {
    fs::create_directories(dir_ / "only/folders/inside");
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    // A tree that holds only folders counts as success, even though it adds no file entries.
    EXPECT_EQ(zlib_.of_importfolder(zip, u(dir_ / "only")), 0);
    EXPECT_EQ(zlib_.of_importfolder(zip, u(dir_ / "missing")), -1);
    EXPECT_EQ(zlib_.of_importfile(zip, u(dir_ / "missing.txt"), u"missing.txt"), -1);
    EXPECT_EQ(zlib_.of_zipopennewfileinzip(zip, u(dir_ / "missing.txt"), u"m"), -1);
    // A folder opens but cannot be read: that is a failure, not an empty success.
    EXPECT_EQ(zlib_.of_importfile(zip, u(dir_ / "only"), u"only"), -1);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);
    // Any entry present must be named only; the loop passes when there are none.
    for (const auto& entry : zip_peers::python_entries(archive_)) EXPECT_EQ(entry.name, "only");
    // Failures so far raise no message boxes; only the failed open below does.
    EXPECT_TRUE(host::terminal::terminal_backend::recorded_boxes().empty());

    EXPECT_EQ(zlib_.of_zipopen(u(dir_ / "no/such/folder.zip")), 0u);
    const auto& boxes = host::terminal::terminal_backend::recorded_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, u"ZLib Error in of_zipOpen");
    EXPECT_EQ(boxes[0].text, u"The zip file could not be opened!");
    EXPECT_EQ(boxes[0].kind, host::icon::stop_sign);
    // An unknown handle returns zip_paramerror instead of 0.
    EXPECT_EQ(zlib_.of_zipclose(12345, u""), archive::zip_paramerror);
}

TEST_F(ZipWrite, DatesOutsideTheFormatsRangeAreClampedNotGarbled) {
    const fs::path old_file = write("old.txt", "old");
    const fs::path future_file = write("future.txt", "future");
    touch(old_file, "1975-03-04 05:06:07");
    touch(future_file, "2120-01-01 00:00:00");
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib_.of_importfile(zip, u(old_file), u"old.txt"), 0);
    EXPECT_EQ(zlib_.of_importfile(zip, u(future_file), u"future.txt"), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);
    const auto entries = zip_peers::python_entries(archive_);
    ASSERT_EQ(entries.size(), 2u);
    // 1975 falls before the DOS date range and is clamped to its first moment; 2120 is clamped to
    // the last date it can hold, with 23:59:58 as the last 2-second step.
    EXPECT_EQ(entries[0].date_time, (std::array<int, 6>{1980, 1, 1, 0, 0, 0}));
    EXPECT_EQ(entries[1].date_time, (std::array<int, 6>{2107, 12, 31, 23, 59, 58}));
}

TEST_F(ZipWrite, NonAsciiNamesAndCommentReadBackInOtherTools) {
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib_.of_importblob(zip, u"año/ñandú.txt", host::blob::from_string("ñ")), 0);
    EXPECT_EQ(zlib_.of_importblob(zip, u"plain.txt", host::blob::from_string("p")), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u"Actualización 2.1"), 0);
    const auto entries = zip_peers::python_entries(archive_);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "año/ñandú.txt");
    // Bit 0x800 is the zip flag marking a UTF-8 name; it is set only on the name with non-ASCII
    // characters.
    EXPECT_EQ(entries[0].flag_bits & 0x800u, 0x800u);
    EXPECT_EQ(entries[1].flag_bits & 0x800u, 0u);  // plain ASCII needs no flag
    EXPECT_EQ(zip_peers::python_comment(archive_), "Actualización 2.1");
    EXPECT_TRUE(zip_peers::sevenzip_tests_ok(archive_));
}

// "\\" separates folders in the names the class takes, for archives and gzip files alike: a
// file named with it must land in that folder, not as a strange name in the working folder.
TEST_F(ZipWrite, BackslashSeparatedNamesLandInTheirFolder) {
    fs::create_directories(dir_ / "sub");
    // The folder is named with trailing backslash separators, and the checks below expect both
    // files inside dir_/sub.
    const host::ustring folder = host::from_utf8(dir_.path().string()) + u"\\sub\\";
    const std::uint32_t zipfile = zlib_.of_zipopen(folder + u"a.zip");
    ASSERT_NE(zipfile, 0u);
    EXPECT_EQ(zlib_.of_importblob(zipfile, u"x.txt", host::blob::from_string("x")), 0);
    EXPECT_EQ(zlib_.of_zipclose(zipfile, u""), 0);
    const std::uint32_t gzfile = zlib_.of_gzopen(folder + u"a.gz", u"wb");
    ASSERT_NE(gzfile, 0u);
    EXPECT_GT(zlib_.of_gzwrite(gzfile, host::blob::from_string("x")), 0);
    EXPECT_EQ(zlib_.of_gzclose(gzfile), 0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "sub" / "a.zip"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "sub" / "a.gz"));
}

TEST_F(ZipWrite, OverlongCommentIsCutToWhatTheFormatHolds) {
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib_.of_importblob(zip, u"a", host::blob::from_string("a")), 0);
    // The comment length field is 16 bits, so 70,000 characters are cut to 65,535.
    EXPECT_EQ(zlib_.of_zipclose(zip, host::ustring(70000, u'c')), 0);
    EXPECT_EQ(zip_peers::python_comment(archive_), std::string(65535, 'c'));
    EXPECT_TRUE(zip_peers::unzip_tests_ok(archive_));
}

// A name field holds at most 65,535 bytes; a longer name is refused before minizip sees it
// (minizip 1.2.13 would overflow its header buffer), and the archive keeps the entries
// around it.
TEST_F(ZipWrite, NamesOverTheFieldLimitAreRefused) {
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    EXPECT_EQ(zlib_.of_importblob(zip, u"before", host::blob::from_string("b")), 0);
    // 65,536 ASCII characters is one byte over the 16-bit name field, so the entry is refused; the
    // 65,535-character name that follows fits exactly.
    EXPECT_NE(zlib_.of_importblob(zip, host::ustring(65536, u'n'), host::blob::from_string("x")),
              0);
    EXPECT_EQ(zlib_.of_importblob(zip, host::ustring(65535, u'n'), host::blob::from_string("k")),
              0);
    EXPECT_EQ(zlib_.of_importblob(zip, u"after", host::blob::from_string("a")), 0);
    EXPECT_EQ(zlib_.of_zipclose(zip, u""), 0);
    const auto entries = zip_peers::python_entries(archive_);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "before");
    EXPECT_EQ(entries[1].name, std::string(65535, 'n'));
    EXPECT_EQ(entries[2].name, "after");
}

class ZipWriteManyEntries : public ZipWrite, public ::testing::WithParamInterface<long> {};

TEST_P(ZipWriteManyEntries, OpenInEveryReader) {
    const long count = GetParam();
    const std::uint32_t zip = zlib_.of_zipopen(u(archive_));
    ASSERT_NE(zip, 0u);
    const host::blob content = host::blob::from_string("x");
    for (long i = 0; i < count; ++i) {
        // Names f0, f1, … are unique, so every entry is counted separately.
        ASSERT_EQ(zlib_.of_importblob(zip, host::from_ascii("f" + std::to_string(i)), content), 0);
    }
    EXPECT_EQ(zlib_.of_zipclose(zip, u"many"), 0);
    EXPECT_EQ(zip_peers::python_count(archive_), count);
    EXPECT_EQ(zip_peers::python_comment(archive_), "many");
    EXPECT_TRUE(zip_peers::unzip_tests_ok(archive_));
    EXPECT_TRUE(zip_peers::sevenzip_tests_ok(archive_));
}

// 65,535 is the largest count the classic 16-bit entry-count field holds; 70,000 goes past it, and
// every reader must still report the full count.
INSTANTIATE_TEST_SUITE_P(EntryCounts, ZipWriteManyEntries, ::testing::Values(65535, 70000));

}  // namespace
