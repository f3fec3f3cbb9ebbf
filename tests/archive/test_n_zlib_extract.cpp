// Extracting single entries into files and buffers, with and without passwords, from sound,
// damaged and lying archives.

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/terminal/terminal_backend.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::entry;
using archive_test::u;
using host::terminal::terminal_backend;

// Tests n_zlib's extraction of one archive entry at a time into a file (of_extractfile) or a blob
// (of_extractblob). Archives come from Python's zipfile, Info-ZIP zip or 7-Zip, and some have
// their bytes patched to damage data or falsify sizes and CRCs. Each test opens one archive into
// unzfile, and TearDown closes it unless the test already did. Every failure must raise one
// stop-sign box and leave the output folder holding only what it held before. Password cases run
// once for each writer. Other tests reach into archive::bindings to open, read and close the
// current entry directly.
constexpr char16_t file_title[] = u"ZLib Error in of_ExtractFile";

// Holds one open archive handle and a fresh output folder; boxes are cleared in SetUp so each test
// counts only its own.
class ExtractTest : public ::testing::Test {
  protected:
    void SetUp() override { terminal_backend::recorded_boxes().clear(); }
    // Tests that close the archive themselves set unzfile to 0 so it is not closed twice.
    void TearDown() override {
        if (unzfile != 0) zlib.of_unzclose(unzfile);
    }
    std::vector<host::terminal::recorded_box>& boxes() {
        return terminal_backend::recorded_boxes();
    }
    void open(const std::filesystem::path& archive) {
        unzfile = zlib.of_unzopen(u(archive));
        ASSERT_NE(unzfile, 0u);
    }
    void expect_one_box(host::ustring_view title, host::ustring_view text) {
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].title, title);
        EXPECT_EQ(boxes()[0].text, text);
        EXPECT_EQ(boxes()[0].kind, host::icon::stop_sign);
    }
    // Nothing but `expected` in the output folder: no staged leftovers.
    void expect_folder(const std::vector<std::pair<std::string, std::string>>& expected) {
        EXPECT_EQ(archive_test::snapshot(out), expected);
    }
    test_support::temp_dir dir;
    // dir is declared before out, so the folder exists when this runs; swapping the two members
    // would use dir before it is built.
    std::filesystem::path out = [this] {
        std::filesystem::create_directories(dir / "out");
        return dir / "out";
    }();
    archive::n_zlib zlib;
    std::uint32_t unzfile = 0;
};

TEST_F(ExtractTest, EntriesOfEverySizeFoundByTheirExactNames) {
    // A name differing only in case is another entry's name: "readme.txt" and "Readme.TXT" can
    // both be in one archive, and each must get its own bytes.
    const std::string big = archive_test::noise(20000);
    archive_test::python_zip(dir / "a.zip",
                             {{"Dir/Big.bin", big}, {"empty.txt", ""}, {"dir/big.bin", "twin"}});
    open(dir / "a.zip");
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "big"), u"Dir/Big.bin"));
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "twin"), u"dir/big.bin"));
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "empty"), u"empty.txt"));
    expect_folder({{"big", big}, {"empty", ""}, {"twin", "twin"}});
    EXPECT_TRUE(boxes().empty());
    // Lookup is exact, so an all-uppercase name matches neither of the two entries that differ
    // only in case.
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "x"), u"DIR/BIG.BIN"));
    expect_one_box(u"ZLib Error in of_ExtractFile",
                   u"Unable to locate file 'DIR/BIG.BIN' within archive!");
}

TEST_F(ExtractTest, ExistingFileIsReplacedNotAppended) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "new"}});
    test_support::write_file(out / "a.txt", "a much longer old content");
    open(dir / "a.zip");
    // The new 3-byte content must replace the longer old one, with no old tail left.
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "a.txt"), u"a.txt"));
    expect_folder({{"a.txt", "new"}});
}

TEST_F(ExtractTest, EmptyNameExtractsTheCurrentEntry) {
    archive_test::python_zip(dir / "a.zip", {{"one", "1"}, {"two", "2"}});
    open(dir / "a.zip");
    zlib.of_unzgotofirstfile(unzfile);
    zlib.of_unzgotonextfile(unzfile);
    // The first and next calls leave the second entry current, so the empty name extracts "two".
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "x"), u""));
    expect_folder({{"x", "2"}});
}

TEST_F(ExtractTest, MissingEntryAndMissingFolder) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "a"}});
    open(dir / "a.zip");
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "x"), u"nope.txt"));
    expect_one_box(file_title, u"Unable to locate file 'nope.txt' within archive!");
    boxes().clear();
    // A missing output folder fails at opening the output file, after the entry was found.
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "no" / "such" / "x"), u"a.txt"));
    expect_one_box(file_title, u"Unable to open the output file!");
    // The entry was closed on that path: the next extraction works.
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "x"), u"a.txt"));
    expect_folder({{"x", "a"}});
}

// Damaged data never replaces what was there, and nothing half-written is left behind.
TEST_F(ExtractTest, DamagedEntryLeavesTheOldFile) {
    const std::string content = std::string(30000, 'z') + archive_test::noise(30000, 7);
    archive_test::python_zip(dir / "bad.zip", {{"a.bin", content}});
    std::string bytes = test_support::read_file(dir / "bad.zip");
    // The 30 fixed bytes of the local header and the 5 bytes of "a.bin" reach the entry's data;
    // 20000 more lands inside the deflated stream.
    bytes[30 + 5 + 20000] ^= 0x55;  // inside the deflated data, past the first chunks
    test_support::write_file(dir / "bad.zip", bytes);
    test_support::write_file(out / "a.bin", "old");
    open(dir / "bad.zip");
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "a.bin"), u"a.bin"));
    expect_one_box(file_title, u"Error extracting file 'a.bin' within archive!");
    expect_folder({{"a.bin", "old"}});
}

TEST_F(ExtractTest, CrcMismatchIsAFailure) {
    const std::string content = "checked content";
    archive_test::python_zip(dir / "a.zip", {{"a.txt", content}});
    // zlib's crc32 of the content gives the value the archive stores; its 4 bytes appear once in
    // the local header and once in the central header.
    const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(
        0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    std::string good(reinterpret_cast<const char*>(&crc), 4), bad = good;
    bad[0] = static_cast<char>(bad[0] ^ 1);
    ASSERT_EQ(archive_test::patch_bytes(dir / "a.zip", good, bad), 2);
    open(dir / "a.zip");
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "a.txt"), u"a.txt"));
    expect_one_box(file_title, u"Error extracting file 'a.txt' within archive!");
    expect_folder({});
    host::blob data = host::blob::from_string("kept");
    EXPECT_FALSE(zlib.of_extractblob(unzfile, u"a.txt", data));
    // A CRC failure leaves the blob as it was, while the lying sizes below leave it null.
    EXPECT_EQ(data, host::blob::from_string("kept"));
}

// Headers that claim another size than the data holds: never more output than declared,
// never success.
TEST_F(ExtractTest, LyingSizesAreCaught) {
    const std::string content = std::string(100000, 'b');
    // 1000 claims fewer bytes than the data holds, and 0x7FFFFFF0 claims far more; both must fail.
    for (const std::uint32_t claimed : {1000u, 0x7FFFFFF0u}) {
        archive_test::python_zip(dir / "lie.zip", {{"a.txt", content}});
        const std::uint32_t real = 100000;
        const std::string from(reinterpret_cast<const char*>(&real), 4);
        const std::string to(reinterpret_cast<const char*>(&claimed), 4);
        // The true size, 100000, is replaced in both the local and the central header, so no
        // header can confirm it.
        ASSERT_EQ(archive_test::patch_bytes(dir / "lie.zip", from, to), 2);
        boxes().clear();
        open(dir / "lie.zip");
        EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "a.txt"), u"a.txt")) << claimed;
        expect_folder({});
        host::blob data;
        EXPECT_FALSE(zlib.of_extractblob(unzfile, u"a.txt", data)) << claimed;
        EXPECT_TRUE(data.is_null());
        // The archive is rewritten on the next pass, so it is closed and reopened for each claimed
        // size.
        zlib.of_unzclose(unzfile);
        unzfile = 0;
    }
}

// Info-ZIP zip reading from a pipe gives the entry zip64 sizes in its central header.
TEST_F(ExtractTest, ZipFromAPipeWithZip64SizesExtracts) {
    const std::string content = archive_test::noise(20000, 9);
    test_support::write_file(dir / "content", content);
    ASSERT_EQ(
        test_support::shell("cd '" + dir.path().string() + "' && zip -q -fz piped.zip - < content")
            .exit_code,
        0);
    open(dir / "piped.zip");
    // An entry read from standard input is named "-", and that is the name it is extracted under.
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "piped"), u"-"));
    expect_folder({{"piped", content}});
    EXPECT_TRUE(boxes().empty());
}

// Closing an entry before its end is no success: the rest of it was never checked.
TEST_F(ExtractTest, EntryReadOnlyPartlyIsNotGood) {
    archive_test::python_zip(dir / "a.zip", {{"a.bin", archive_test::noise(50000, 4)}});
    open(dir / "a.zip");
    zlib.of_unzgotofirstfile(unzfile);
    ASSERT_EQ(archive::bindings::unzopencurrentfile(unzfile), archive::unz_ok);
    // The buffer has 8192 bytes, far fewer than the entry's 50000 once unpacked.
    host::blob chunk{std::vector<std::uint8_t>(8192)};
    EXPECT_EQ(archive::bindings::unzreadcurrentfile(unzfile, chunk, 8192), 8192);
    // Only 8192 bytes were read, so closing reports a CRC error rather than unz_ok.
    EXPECT_EQ(zlib.of_unzclosecurrentfile(unzfile), archive::unz_crcerror);
}

TEST_F(ExtractTest, ReadCurrentFileKeepsEveryByteWhateverTheLength) {
    const std::string content = archive_test::noise(50000, 3);
    archive_test::python_zip(dir / "a.zip", {{"a.bin", content}});
    open(dir / "a.zip");
    // Every length, from 0 to 0xFFFFFFFF, must give all 50000 bytes and a result of 0, so the
    // length never cuts or pads the read.
    for (const std::uint32_t destlen : {0u, 100u, 50000u, 0xFFFFFFFFu}) {
        zlib.of_unzgotofirstfile(unzfile);
        ASSERT_EQ(archive::bindings::unzopencurrentfile(unzfile), archive::unz_ok);
        host::blob data;
        EXPECT_EQ(zlib.of_unzreadcurrentfile(unzfile, data, destlen), 0);
        EXPECT_EQ(data.as_string_view(), content) << destlen;
        EXPECT_EQ(zlib.of_unzclosecurrentfile(unzfile), archive::unz_ok);
    }
}

TEST_F(ExtractTest, BlobExtraction) {
    archive_test::python_zip(dir / "a.zip", {{"x/data.bin", "payload"}, {"empty", ""}});
    open(dir / "a.zip");
    host::blob data;
    EXPECT_TRUE(zlib.of_extractblob(unzfile, u"x/data.bin", data));
    EXPECT_EQ(data.as_string_view(), "payload");
    EXPECT_TRUE(zlib.of_extractblob(unzfile, u"empty", data));
    // An empty entry gives a non-null blob of size 0.
    EXPECT_FALSE(data.is_null());
    EXPECT_EQ(data.size(), 0u);
    EXPECT_FALSE(zlib.of_extractblob(unzfile, u"gone", data));
    expect_one_box(u"ZLib Error in of_ExtractBlob",
                   u"Unable to locate file 'gone' within archive!");
}

// Encrypted entries written by Info-ZIP zip and 7-Zip with the traditional cipher.
class PasswordTest : public ExtractTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        ExtractTest::SetUp();
        std::filesystem::create_directories(dir / "src");
        test_support::write_file(dir / "src" / "secret.txt", content);
        test_support::write_file(dir / "src" / "small.txt", "s");
        const std::string writer = GetParam();
        const std::string archive = (dir / "p.zip").string();
        const std::string command = writer == std::string("zip")
                                        ? "cd '" + (dir / "src").string() +
                                              "' && zip -q -P s3cret '" + archive +
                                              "' secret.txt small.txt"
                                        : "cd '" + (dir / "src").string() +
                                              "' && 7z a -tzip -ps3cret -mem=ZipCrypto -bd '" +
                                              archive + "' secret.txt small.txt >/dev/null";
        ASSERT_EQ(test_support::shell(command).exit_code, 0);
        open(dir / "p.zip");
    }
    // Members are built before SetUp runs, so SetUp can write this content into the source folder.
    const std::string content = std::string(9000, 'k') + archive_test::noise(9000, 5);
};

TEST_P(PasswordTest, RightPasswordExtracts) {
    zlib.of_setpassword(u"s3cret");
    EXPECT_EQ(zlib.of_getpassword(), u"s3cret");
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "secret.txt"), u"secret.txt"));
    host::blob data;
    EXPECT_TRUE(zlib.of_extractblob(unzfile, u"small.txt", data));
    EXPECT_EQ(data.as_string_view(), "s");
    expect_folder({{"secret.txt", content}});
    EXPECT_TRUE(boxes().empty());
    // The CRC of the extracted file must equal that of the source file.
    EXPECT_EQ(zlib.of_getfilecrc(u(out / "secret.txt")),
              zlib.of_getfilecrc(u(dir / "src" / "secret.txt")));
}

// The cipher header checks a password by one byte, so one wrong password in 256 gets past it
// and only the data shows it wrong. The writers pick the header at random; both kinds of wrong
// password are found for the archive at hand.
TEST_P(PasswordTest, WrongPasswordIsRefused) {
    std::u16string stopped_by_header, past_header;
    // secret.txt is made current first, so each password attempt opens that entry.
    ASSERT_EQ(archive::bindings::unzlocatefile(unzfile, u"secret.txt", 0), archive::unz_ok);
    for (int i = 0; i < 20000 && (stopped_by_header.empty() || past_header.empty()); ++i) {
        const std::u16string guess = u"guess" + u(std::to_string(i));
        // unz_badpassword means the header check caught the guess. unz_ok means a wrong guess got
        // past it and must be closed again. The loop stops once one guess of each kind is found,
        // within 20000 tries.
        const int opened = archive::bindings::unzopencurrentfilepassword(unzfile, guess);
        if (opened == archive::unz_badpassword && stopped_by_header.empty())
            stopped_by_header = guess;
        if (opened == archive::unz_ok) {
            archive::bindings::unzclosecurrentfile(unzfile);
            if (past_header.empty()) past_header = guess;
        }
    }
    ASSERT_FALSE(stopped_by_header.empty() || past_header.empty());

    zlib.of_setpassword(stopped_by_header);
    // A guess the header catches fails at opening, with the password box.
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "secret.txt"), u"secret.txt"));
    expect_one_box(file_title,
                   u"Error opening password protected file 'secret.txt' within archive!");
    expect_folder({});

    boxes().clear();
    zlib.of_setpassword(past_header);
    // A guess that gets past the header fails only when its data is read, with the extraction box;
    // neither guess leaves a file.
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "secret.txt"), u"secret.txt"));
    expect_one_box(file_title, u"Error extracting file 'secret.txt' within archive!");
    expect_folder({});
}

TEST_P(PasswordTest, NoPasswordIsRefusedBeforeOpening) {
    zlib.of_unzgotofirstfile(unzfile);
    // The entry reports that it needs a password, and extraction is refused with its own box
    // before anything is opened.
    EXPECT_TRUE(zlib.of_currentfilehaspassword(unzfile));
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "secret.txt"), u"secret.txt"));
    expect_one_box(file_title, u"The file 'secret.txt' requires a password!");
    // Opening without a password at the binding level gives unz_badpassword.
    EXPECT_EQ(archive::bindings::unzopencurrentfile(unzfile), archive::unz_badpassword);
}

INSTANTIATE_TEST_SUITE_P(Writers, PasswordTest, ::testing::Values("zip", "7z"));

TEST_F(ExtractTest, PasswordSetStillExtractsPlainEntries) {
    archive_test::python_zip(dir / "a.zip", {{"a.txt", "plain"}});
    open(dir / "a.zip");
    // A password that is set is not applied to an entry that has no encryption.
    zlib.of_setpassword(u"unused");
    EXPECT_TRUE(zlib.of_extractfile(unzfile, u(out / "a.txt"), u"a.txt"));
    expect_folder({{"a.txt", "plain"}});
}

TEST_F(ExtractTest, AesEntryGetsAClearBoxNeverGarbage) {
    std::filesystem::create_directories(dir / "src");
    test_support::write_file(dir / "src" / "aes.txt", "aes protected");
    ASSERT_EQ(test_support::shell("cd '" + (dir / "src").string() +
                                  "' && 7z a -tzip -ps3cret -mem=AES256 -bd '" +
                                  (dir / "aes.zip").string() + "' aes.txt >/dev/null")
                  .exit_code,
              0);
    open(dir / "aes.zip");
    zlib.of_setpassword(u"s3cret");
    // An AES entry is refused at opening with the same box as a wrong password, even with the
    // right password, and no file is left.
    EXPECT_FALSE(zlib.of_extractfile(unzfile, u(out / "aes.txt"), u"aes.txt"));
    expect_one_box(file_title, u"Error opening password protected file 'aes.txt' within archive!");
    expect_folder({});
}

}  // namespace
