// n_zlib's gzip files, against the gzip program and Python.

#include <gtest/gtest.h>

#include <string>

#include "archive/n_zlib.h"
#include "host/terminal/terminal_backend.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;
namespace fs = std::filesystem;

// Tests n_zlib's gzip handles, working against the gzip program and Python's gzip module. gzipped
// writes content and has gzip replace it with a .gz file; read_all opens that file, reads it in
// one of_gzread call and closes the handle. The expected size given to of_gzread is only a hint:
// the count returned is the real number of bytes, and a negative count means an error. SetUp
// clears the recorded boxes so each test sees only its own. Open failures raise a box, and read
// errors report only through the return value.
class Gzip : public ::testing::Test {
  protected:
    void SetUp() override { host::terminal::terminal_backend::recorded_boxes().clear(); }

    // `content` gzipped by the gzip program into `name`.
    fs::path gzipped(const std::string& name, const std::string& content) {
        const fs::path plain = dir_ / name;
        test_support::write_file(plain, content);
        EXPECT_EQ(test_support::run({"gzip", "-f", plain.string()}).exit_code, 0);
        return fs::path(plain.string() + ".gz");
    }

    // Reads the whole file through of_gzread; the result, with the bytes in `data`.
    std::int64_t read_all(const fs::path& file, host::blob& data, std::uint32_t expected) {
        const std::uint32_t handle = zlib_.of_gzopen(u(file), u"rb");
        EXPECT_NE(handle, 0u);
        const std::int64_t count = zlib_.of_gzread(handle, data, expected);
        zlib_.of_gzclose(handle);
        return count;
    }

    test_support::temp_dir dir_;
    archive::n_zlib zlib_;
};

TEST_F(Gzip, HundredByteFileFillsAHundredByteBufferExactly) {
    const std::string content = archive_test::noise(100);
    host::blob data;
    // A 100-byte file with an expected size of 100 fills the buffer exactly, with nothing short or
    // extra.
    EXPECT_EQ(read_all(gzipped("hundred", content), data, 100), 100);
    EXPECT_EQ(data.as_string_view(), content);
}

TEST_F(Gzip, StreamLongerThanExpectedIsKeptWholeAndCountedWithoutWrapping) {
    const std::string content = archive_test::noise(40000) + std::string(60000, 'g');
    host::blob data;
    // With 100 expected and 100000 in the file, the count is the full 100000 and every byte is
    // kept.
    EXPECT_EQ(read_all(gzipped("long", content), data, 100), 100000);
    EXPECT_EQ(data.as_string_view(), content);
}

TEST_F(Gzip, StreamShorterThanExpectedGivesJustItsBytes) {
    host::blob data;
    EXPECT_EQ(read_all(gzipped("short", "abc"), data, 5000), 3);
    EXPECT_EQ(data.as_string_view(), "abc");
    // An empty file gives a count of 0 and a non-null empty blob, not a failure.
    EXPECT_EQ(read_all(gzipped("empty", ""), data, 10), 0);
    EXPECT_FALSE(data.is_null());
    EXPECT_EQ(data.size(), 0u);
}

TEST_F(Gzip, CorruptOrCutShortDataIsAnErrorNotACount) {
    const std::string content = archive_test::noise(20000);
    const fs::path cut = gzipped("cut", content);
    // Cut to 10000 bytes, the stream ends early: the count must be negative. Any bytes given back
    // must be a true prefix of the content and no more than 20000.
    archive_test::truncate_file(cut, 10000);
    host::blob data;
    EXPECT_LT(read_all(cut, data, 20000), 0);
    EXPECT_LE(data.size(), 20000u);
    EXPECT_EQ(data.as_string_view(), std::string_view(content).substr(0, data.size()));

    const fs::path damaged = gzipped("damaged", content);
    std::string bytes = test_support::read_file(damaged);
    // The gzip trailer is the CRC-32 and then the 4-byte size; six bytes from the end falls inside
    // the CRC.
    bytes[bytes.size() - 6] = static_cast<char>(bytes[bytes.size() - 6] ^ 0x55);  // the CRC
    test_support::write_file(damaged, bytes);
    EXPECT_LT(read_all(damaged, data, 20000), 0);
    // Neither failed read raised a box; errors show only as negative counts.
    EXPECT_TRUE(host::terminal::terminal_backend::recorded_boxes().empty());
}

TEST_F(Gzip, WrittenFilesPassGzipAndUnpackToTheSameBytes) {
    const std::string first = archive_test::noise(70000);
    const std::string second(50000, 'w');
    const fs::path file = dir_ / "out.gz";
    // "wb9" writes at level 9; each of_gzwrite returns the number of bytes it took, and close
    // returns 0.
    const std::uint32_t handle = zlib_.of_gzopen(u(file), u"wb9");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(zlib_.of_gzwrite(handle, host::blob::from_string(first)), 70000);
    EXPECT_EQ(zlib_.of_gzwrite(handle, host::blob::from_string(second)), 50000);
    EXPECT_EQ(zlib_.of_gzclose(handle), 0);

    // gzip -t checks the file, and gzip -dc and Python must both unpack the two writes joined in
    // order.
    EXPECT_EQ(test_support::run({"gzip", "-t", file.string()}).exit_code, 0);
    const auto unpacked = test_support::run({"gzip", "-dc", file.string()});
    EXPECT_EQ(unpacked.exit_code, 0);
    EXPECT_EQ(unpacked.out, first + second);
    const auto python = test_support::run(
        {"python3", "-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())",
         file.string()});
    EXPECT_EQ(python.out, first + second);
    host::blob data;
    // An expected size of 0 still reads all 120000 bytes.
    EXPECT_EQ(read_all(file, data, 0), 120000);
    EXPECT_EQ(data.as_string_view(), first + second);
}

TEST_F(Gzip, MissingFileShowsTheBoxAndGivesNoHandle) {
    // A missing file and a folder that does not exist both give handle 0 and a box each.
    EXPECT_EQ(zlib_.of_gzopen(u(dir_ / "missing.gz"), u"rb"), 0u);
    EXPECT_EQ(zlib_.of_gzopen(u(dir_ / "no/such/folder/x.gz"), u"wb"), 0u);
    const auto& boxes = host::terminal::terminal_backend::recorded_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.title, u"ZLib Error in of_gzOpen");
        EXPECT_EQ(box.text, u"The gzip file is invalid or can't be found!");
        EXPECT_EQ(box.kind, host::icon::stop_sign);
    }
}

TEST_F(Gzip, UnknownOrClosedHandlesGiveErrorsNotCrashes) {
    host::blob data = host::blob::from_string("kept?");
    // Handle 4242 was never opened: reading gives a negative count, writing gives 0 bytes, and
    // closing gives a non-zero result.
    EXPECT_LT(zlib_.of_gzread(4242, data, 10), 0);
    EXPECT_EQ(zlib_.of_gzwrite(4242, host::blob::from_string("x")), 0);
    EXPECT_NE(zlib_.of_gzclose(4242), 0);
    const std::uint32_t handle = zlib_.of_gzopen(u(dir_ / "w.gz"), u"wb");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(zlib_.of_gzclose(handle), 0);
    // A second close of a handle that was already closed fails like an unknown handle.
    EXPECT_NE(zlib_.of_gzclose(handle), 0);
}

}  // namespace
