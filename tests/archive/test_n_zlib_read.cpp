// Opening, walking and listing archives written by Python's zipfile, Info-ZIP zip and 7-Zip.

#include <gtest/gtest.h>

#include "archive/archive_structure.h"
#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/conversions.h"
#include "host/terminal/terminal_backend.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::entry;
using archive_test::u;
using host::terminal::terminal_backend;

// Splits a listing into rows at each CRLF and each row into fields at each tab; an empty listing
// gives no rows. A substring length of npos takes the rest, so the last row and last field need no
// terminator. A listing ending in CRLF would give one extra row holding a single empty field.
std::vector<std::vector<host::ustring>> rows_of(const host::ustring& listing) {
    std::vector<std::vector<host::ustring>> rows;
    if (listing.empty()) return rows;
    std::size_t start = 0;
    for (;;) {
        const auto end = listing.find(u"\r\n", start);
        const host::ustring row = listing.substr(start, end - start);
        std::vector<host::ustring> fields;
        std::size_t field_start = 0;
        for (;;) {
            const auto tab = row.find(u'\t', field_start);
            fields.push_back(row.substr(field_start, tab - field_start));
            if (tab == host::ustring::npos) break;
            field_start = tab + 1;
        }
        rows.push_back(fields);
        if (end == host::ustring::npos) break;
        start = end + 2;
    }
    return rows;
}

class ListingTest : public ::testing::Test {
  protected:
    // The recorded boxes are shared across tests, so they are cleared before each test to see only
    // its own.
    void SetUp() override { terminal_backend::recorded_boxes().clear(); }
    std::vector<host::terminal::recorded_box>& boxes() {
        return terminal_backend::recorded_boxes();
    }
    test_support::temp_dir dir;
    archive::n_zlib zlib;
};

// Fields by index: 0 name, 1 description, 2 date, 3 size, 4 ratio, 5 packed size, 6 attribute
// letters, 7 encrypted Y/N, 8 folder path with backslashes, 9 the full name as stored.
TEST_F(ListingTest, RowHoldsTheTenFieldsOfAnEntry) {
    entry readme{"docs/readme.txt", std::string(1000, 'a')};
    // Stored, not deflated, so the packed size equals the size and the ratio is 1000 / 1000 = "1".
    readme.deflate = false;
    archive_test::python_zip(dir / "a.zip", {readme});
    const host::ustring listing = zlib.of_directory(u(dir / "a.zip"), false);
    const auto rows = rows_of(listing);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 10u);
    EXPECT_EQ(rows[0][0], u"readme.txt");
    EXPECT_EQ(rows[0][1], zlib.of_getfiledescription(u"readme.txt"));
    EXPECT_EQ(rows[0][2], host::date_time_to_text({2021, 6, 15, 10, 30, 44, 0}));
    EXPECT_EQ(rows[0][3], u"1000");
    EXPECT_EQ(rows[0][4], u"1");
    EXPECT_EQ(rows[0][5], u"1000");
    EXPECT_EQ(rows[0][6], u"A");
    EXPECT_EQ(rows[0][7], u"N");
    EXPECT_EQ(rows[0][8], u"docs\\");
    EXPECT_EQ(rows[0][9], u"docs/readme.txt");
    // Rows are separated by CRLF, not terminated, so a one-row listing holds no CRLF at all.
    EXPECT_EQ(listing.find(u"\r\n"), host::ustring::npos);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ListingTest, RatioIsPackedOverSizeAndZeroForEmptyEntries) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", ""}, {"b.txt", std::string(4000, 'x')}});
    const auto rows = rows_of(zlib.of_directory(u(dir / "a.zip"), false));
    ASSERT_EQ(rows.size(), 2u);
    // An empty entry gets ratio "0" rather than a division by zero; an entry at the root has an
    // empty path.
    EXPECT_EQ(rows[0][4], u"0");
    EXPECT_EQ(rows[0][8], u"");
    const double packed = std::stod(host::to_utf8(rows[1][5]));
    // The ratio is packed over size computed as a double and formatted by number_to_text, e.g. 40
    // packed bytes give 0.01.
    EXPECT_EQ(rows[1][4], host::number_to_text(packed / 4000.0));
}

TEST_F(ListingTest, FoldersAreRowsOnlyWhenAsked) {
    // 0x10 is the DOS directory attribute; x.txt still shows the folder's path when folder rows
    // are left out.
    archive_test::python_zip(dir / "a.zip", {{"d/", "", 0x10}, {"d/x.txt", "x"}});
    const auto files = rows_of(zlib.of_directory(u(dir / "a.zip"), false));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0][0], u"x.txt");
    EXPECT_EQ(files[0][8], u"d\\");
    const auto all = rows_of(zlib.of_directory(u(dir / "a.zip"), true));
    ASSERT_EQ(all.size(), 2u);
    // A folder row drops the trailing slash from its name, is described as "Folder" and has an
    // empty path at the top level. Field 9 keeps the stored "d/".
    EXPECT_EQ(all[0][0], u"d");
    EXPECT_EQ(all[0][1], u"Folder");
    EXPECT_EQ(all[0][8], u"");
    EXPECT_EQ(all[0][9], u"d/");
}

TEST_F(ListingTest, AttributeLettersAndBlanksInNames) {
    // With DOS attribute bits 0x01 R, 0x02 H, 0x04 S and 0x20 A, 0x21 gives "RA" and 0x27 gives
    // "RHSA", letters always in that order. 0 gives no letters.
    archive_test::python_zip(
        dir / "a.zip",
        {{"r.txt", "1", 0x21}, {"s.txt", "2", 0x27}, {"n.txt", "3", 0}, {"sub/ padded .txt", "4"}});
    const auto rows = rows_of(zlib.of_directory(u(dir / "a.zip"), false));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][6], u"RA");
    EXPECT_EQ(rows[1][6], u"RHSA");
    EXPECT_EQ(rows[2][6], u"");
    // The name is split at the last slash, and a leading blank is kept, not trimmed.
    EXPECT_EQ(rows[3][0], u"padded .txt");
    EXPECT_EQ(rows[3][9], u"sub/ padded .txt");
}

// A DOS date of 0 (archives that store no time) still lists as a date the table reads back.
TEST_F(ListingTest, ZeroDosDateListsAsTheFirstValidMoment) {
    entry stamped{"a.txt", "a"};
    stamped.year = 1980, stamped.month = 1, stamped.day = 1;
    stamped.hour = stamped.minute = stamped.second = 0;
    archive_test::python_zip(dir / "a.zip", {stamped});
    // The local header and the central directory record each hold the entry's time and date, so
    // the pattern must be found and zeroed twice.
    ASSERT_EQ(archive_test::patch_bytes(dir / "a.zip", std::string("\0\0\x21\0", 4),
                                        std::string(4, '\0')),
              2);
    const auto rows = rows_of(zlib.of_directory(u(dir / "a.zip"), false));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], host::date_time_to_text({1980, 1, 1, 0, 0, 0, 0}));
}

TEST_F(ListingTest, EmptyArchiveGivesEmptyTextWithoutBox) {
    archive_test::python_zip(dir / "empty.zip", {});
    // An empty archive gives empty text like an unreadable one, but without a box; the box is what
    // tells the two apart.
    EXPECT_EQ(zlib.of_directory(u(dir / "empty.zip"), true), u"");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ListingTest, UnreadableArchivesShowTheOpenBox) {
    test_support::write_file(dir / "text.zip", "this is no archive");
    archive_test::python_zip(dir / "cut.zip", {{"a.txt", archive_test::noise(5000)}});
    // Truncating drops the tail of the file, where the central directory and end record lie.
    archive_test::truncate_file(dir / "cut.zip", 3000);
    // A missing file, a non-archive and a truncated archive all fail at the open step, with the
    // same single box each.
    for (const char* name : {"missing.zip", "text.zip", "cut.zip"}) {
        boxes().clear();
        EXPECT_EQ(zlib.of_directory(u(dir / name), false), u"") << name;
        ASSERT_EQ(boxes().size(), 1u) << name;
        EXPECT_EQ(boxes()[0].title, u"ZLib Error in of_unzOpen");
        EXPECT_EQ(boxes()[0].text, u"The zip file is invalid or can't be found!");
        EXPECT_EQ(boxes()[0].kind, host::icon::stop_sign);
    }
}

TEST_F(ListingTest, BadCentralDirectoryEndsTheListingWithABox) {
    archive_test::python_zip(dir / "a.zip", {{"first.txt", "1"}, {"second.txt", "2"}});
    // Break the signature of the second central directory record.
    std::string bytes = test_support::read_file(dir / "a.zip");
    // "PK\x01\x02" is the central directory record signature; changing the last byte of the second
    // one breaks only that record.
    const auto first = bytes.find("PK\x01\x02");
    const auto second = bytes.find("PK\x01\x02", first + 1);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 3] = 'X';
    test_support::write_file(dir / "a.zip", bytes);
    const auto rows = rows_of(zlib.of_directory(u(dir / "a.zip"), false));
    // Rows read before the failure are kept. The walk stops at the bad record and reports it from
    // the next-file step.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], u"first.txt");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, u"ZLib Error in of_unzGotoNextFile");
    EXPECT_EQ(boxes()[0].text, u"Bad zip file!");
}

TEST_F(ListingTest, WrongHandlesGetTheParameterError) {
    // Handles that of_unzopen never returned are rejected with a parameter error, and the first
    // one raises one box.
    EXPECT_EQ(zlib.of_unzgotofirstfile(12345), archive::unz_paramerror);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, u"Parameter Error!");
    EXPECT_EQ(zlib.of_unzclose(0), archive::unz_paramerror);
    EXPECT_EQ(zlib.of_unzclosecurrentfile(777), archive::unz_paramerror);
    host::ustring a, b, c;
    std::uint32_t s1 = 7, s2 = 7;
    host::date_time when;
    bool f[6] = {};
    EXPECT_EQ(zlib.of_unzgetcurrentfileinfo(999, a, b, c, s1, s2, when, f[0], f[1], f[2], f[3],
                                            f[4], f[5]),
              archive::unz_paramerror);
    // On a bad handle the output parameters stay untouched, so s1 keeps the caller's 7.
    EXPECT_EQ(s1, 7u);
}

TEST_F(ListingTest, NameAndPathSplit) {
    archive_test::python_zip(
        dir / "a.zip", {{"docs/img/logo.png", "p"}, {"readme.txt", "r"}, {"docs/img/", "", 0x10}});
    // 0 means the open failed.
    const std::uint32_t unzfile = zlib.of_unzopen(u(dir / "a.zip"));
    ASSERT_NE(unzfile, 0u);
    const std::vector<std::pair<host::ustring, host::ustring>> expected = {
        {u"logo.png", u"docs\\img\\"}, {u"readme.txt", u""}, {u"img", u"docs\\"}};
    // The walk runs first-file, then next-file until unz_end_of_list_of_file, in central directory
    // order; the folder "docs/img/" splits into the name "img" and the path "docs\".
    int code = zlib.of_unzgotofirstfile(unzfile);
    for (const auto& [name_expected, path_expected] : expected) {
        ASSERT_EQ(code, archive::unz_ok);
        host::ustring fullname, name, path;
        std::uint32_t usize = 0, csize = 0;
        host::date_time when;
        bool password, readonly, hidden, system, subdir, archive_bit;
        ASSERT_EQ(
            zlib.of_unzgetcurrentfileinfo(unzfile, fullname, name, path, usize, csize, when,
                                          password, readonly, hidden, system, subdir, archive_bit),
            0);
        EXPECT_EQ(name, name_expected);
        EXPECT_EQ(path, path_expected);
        code = zlib.of_unzgotonextfile(unzfile);
    }
    EXPECT_EQ(code, archive::unz_end_of_list_of_file);
    EXPECT_EQ(zlib.of_unzclose(unzfile), archive::unz_ok);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(ListingTest, GlobalComment) {
    ASSERT_EQ(test_support::shell("cd '" + dir.path().string() +
                                  "' && echo hi > f && echo 'release 7' | zip -q -z c.zip f")
                  .exit_code,
              0);
    const std::uint32_t unzfile = zlib.of_unzopen(u(dir / "c.zip"));
    ASSERT_NE(unzfile, 0u);
    // The comment is trimmed and cut to nine characters, so trailing line ends or padding do not
    // matter.
    EXPECT_EQ(host::trim(zlib.of_unzgetglobalcomment(unzfile)).substr(0, 9), u"release 7");
    zlib.of_unzclose(unzfile);
}

// Bits count from 1, so bit n tests 1 << (n - 1): 0x20 is bit 6. Bits 0 and 33 lie outside 1 to 32
// and read as unset.
TEST(CheckBit, CountsFromOne) {
    archive::n_zlib zlib;
    struct case_t {
        std::uint32_t number;
        std::uint16_t bit;
        bool set;
    };
    for (const case_t& c :
         {case_t{1, 1, true}, case_t{2, 1, false}, case_t{2, 2, true}, case_t{0x20, 6, true},
          case_t{0x80000000u, 32, true}, case_t{0x7FFFFFFFu, 32, false},
          case_t{0xFFFFFFFFu, 0, false}, case_t{0xFFFFFFFFu, 33, false}})
        EXPECT_EQ(zlib.of_checkbit(c.number, c.bit), c.set) << c.number << " bit " << c.bit;
}

// The listing agrees with what Python's zipfile reads from archives of three writers.
class ListingAgainstWriters : public ListingTest,
                              public ::testing::WithParamInterface<const char*> {};

// Each writer builds an archive from one source tree, and every row is checked against what
// Python's zipfile lists for it. The "zip-fz-from-a-pipe" case stores a single entry read from
// standard input.
TEST_P(ListingAgainstWriters, SizesNamesAndFlagsMatch) {
    const std::string writer = GetParam();
    const auto src = dir / "src";
    std::filesystem::create_directories(src / "sub" / "deeper");
    test_support::write_file(src / "plain.txt", std::string(3000, 'q'));
    test_support::write_file(src / "sub" / "noise.bin", archive_test::noise(20000));
    test_support::write_file(src / "sub" / "deeper" / "empty", "");
    test_support::write_file(src / "sub" / "ñandú.txt", "utf-8 name");
    const std::string archive = (dir / "w.zip").string();
    std::string command;
    if (writer == "zip")
        command = "cd '" + src.string() + "' && zip -qr '" + archive + "' .";
    else if (writer == "zip-fz-from-a-pipe")  // zip64 sizes in the central directory
        command = "cd '" + src.string() + "' && zip -q -fz '" + archive + "' - < plain.txt";
    else if (writer == "7z")
        command = "cd '" + src.string() + "' && 7z a -tzip -bd '" + archive + "' . >/dev/null";
    else
        command = "cd '" + src.string() + "' && python3 -m zipfile -c '" + archive + "' *";
    ASSERT_EQ(test_support::shell(command).exit_code, 0) << command;

    const auto reported = archive_test::python_infolist(archive);
    // Folders are asked for, so the row count must match every infolist entry, folders included.
    const auto rows = rows_of(zlib.of_directory(u(archive), true));
    ASSERT_EQ(rows.size(), reported.size());
    // Row i is compared with the i-th infolist entry, so the listing must follow central directory
    // order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = reported[i];
        EXPECT_EQ(rows[i][9], host::from_utf8(r.name));
        EXPECT_EQ(rows[i][3], host::from_ascii(std::to_string(r.size))) << r.name;
        EXPECT_EQ(rows[i][5], host::from_ascii(std::to_string(r.packed))) << r.name;
        EXPECT_EQ(rows[i][7], r.encrypted ? u"Y" : u"N") << r.name;
        if (r.folder) {
            EXPECT_EQ(rows[i][1], u"Folder") << r.name;
        }
    }
    EXPECT_TRUE(boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, ListingAgainstWriters,
                         ::testing::Values("zip", "zip-fz-from-a-pipe", "7z", "python"));

// An end record counting exactly 65,535 entries, with no zip64 record: the walk ends after
// the last of them like any other.
TEST_F(ListingTest, ExactlyAsManyEntriesAsTheEndRecordCanCount) {
    // 65535 is the largest count the end record's 16-bit entry fields can hold.
    const auto result =
        test_support::run({"python3", "-c",
                           "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                           "    for i in range(65535): z.writestr('f%d' % i, b'')\n",
                           (dir / "full.zip").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The walk must end cleanly after the last entry, with no box.
    EXPECT_EQ(rows_of(zlib.of_directory(u(dir / "full.zip"), false)).size(), 65535u);
    EXPECT_TRUE(boxes().empty());
}

// More entries than the end record can count: the zip64 end record holds the count, whether its
// locator counts the one disk as 1 or, as some writers do, as 0, and whether the end record's
// disk fields are 0 or marked as held in the zip64 records.
class Zip64EndRecord : public ListingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Zip64EndRecord, EveryEntryIsListed) {
    const auto written =
        test_support::run({"python3", std::string(DROVAK_FIXTURES) + "/zip_structure.py",
                           GetParam(), (dir / "many.zip").string()});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    const archive_test::open_file file(dir / "many.zip");
    // An empty text from structure_problem means the structure check found nothing wrong with the
    // written archive.
    EXPECT_EQ(host::to_utf8(archive::structure_problem(file.number())), "");
    // open_archive_file takes an already open file number instead of a path, and directory_listing
    // works on the handle it returns.
    const std::uint32_t unzfile = zlib.open_archive_file(file.number());
    ASSERT_NE(unzfile, 0u);
    // 70000 entries exceed the end record's 16-bit count, so the total can come only from the
    // zip64 end record.
    EXPECT_EQ(rows_of(zlib.directory_listing(unzfile, false)).size(), 70000u);
    zlib.of_unzclose(unzfile);
    EXPECT_TRUE(boxes().empty());
}

// Each parameter string also names its test instance.
INSTANTIATE_TEST_SUITE_P(DiskCounts, Zip64EndRecord,
                         ::testing::Values("python_many", "python_many_disks_from_0",
                                           "python_many_disks_marked"),
                         [](const auto& each) { return std::string(each.param); });

}  // namespace
