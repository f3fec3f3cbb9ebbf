// n_zlib's compression of whole buffers: results, boxes, and what other zlib users make of it.

#include <gtest/gtest.h>

#include <string>

#include "archive/n_zlib.h"
#include "archive/zlib_bindings.h"
#include "host/terminal/terminal_backend.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using boxes = std::vector<host::terminal::recorded_box>;

// Tests n_zlib's whole-buffer compress and uncompress by round trips and by exchange with Python's
// zlib module, which is run as a child process over stdin and stdout. SetUp empties the terminal
// backend's recorded boxes before each test, so shown() holds only the boxes that test raised.
// Successes must raise no box. Each failure must raise exactly one stop-sign box and leave a null
// blob or an empty string in place of what the destination held. The parameterised failures derive
// from this fixture, so they share its zlib_ object and its box checks.
class Buffers : public ::testing::Test {
  protected:
    void SetUp() override { host::terminal::terminal_backend::recorded_boxes().clear(); }
    static const boxes& shown() { return host::terminal::terminal_backend::recorded_boxes(); }
    // Asserts one box only; with two or more, the title and text checks are skipped.
    static void expect_one_box(const host::ustring& title, const host::ustring& text) {
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].title, title);
        EXPECT_EQ(shown()[0].text, text);
        EXPECT_EQ(shown()[0].kind, host::icon::stop_sign);
    }

    // Python's zlib applied to `input` with `expression` (a function of the bytes `d`).
    static std::string python_zlib(const std::string& expression, const std::string& input) {
        const auto result = test_support::run(
            {"python3", "-c",
             "import sys,zlib; d=sys.stdin.buffer.read(); sys.stdout.buffer.write(" + expression +
                 ")"},
            input);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }

    archive::n_zlib zlib_;
};

TEST_F(Buffers, RoundTripsBytesAndTextAtEveryLevel) {
    const std::string data = archive_test::noise(5000) + std::string(20000, 'a');
    for (std::uint32_t level : {0u, 1u, 6u, 9u, 0xFFFFFFFFu /* -1, the default */}) {
        host::blob packed;
        ASSERT_TRUE(zlib_.of_compress2(host::blob::from_string(data), packed, level)) << level;
        host::blob unpacked;
        // 25000 is exactly 5000 noise bytes plus 20000 'a' bytes, so every level must fit the
        // uncompressed size with no spare room.
        ASSERT_TRUE(zlib_.of_uncompress(packed, 25000, unpacked));
        EXPECT_EQ(unpacked.as_string_view(), data);
    }
    host::blob packed;
    ASSERT_TRUE(zlib_.of_compress(u"Año nuevo, señor: ¡actualización!", packed));
    host::ustring text;
    ASSERT_TRUE(zlib_.of_uncompress(packed, 100, text));
    EXPECT_EQ(text, u"Año nuevo, señor: ¡actualización!");
    // Text travels as UTF-8.
    EXPECT_EQ(python_zlib("zlib.decompress(d)", std::string(packed.as_string_view())),
              "Año nuevo, señor: ¡actualización!");
    EXPECT_TRUE(shown().empty());
}

TEST_F(Buffers, EmptyBufferCompressesToTheLibrarysEmptyStream) {
    host::blob packed;
    ASSERT_TRUE(zlib_.of_compress(host::blob::empty(), packed));
    // The empty input must give byte for byte what zlib.compress(b"") gives at Python's default
    // level.
    EXPECT_EQ(packed.as_string_view(), python_zlib("zlib.compress(d)", ""));
    host::blob unpacked;
    ASSERT_TRUE(zlib_.of_uncompress(packed, 0, unpacked));
    // A successful empty result is a non-null blob of size 0, which sets it apart from the null
    // blob a failure leaves.
    EXPECT_FALSE(unpacked.is_null());
    EXPECT_EQ(unpacked.size(), 0u);
}

TEST_F(Buffers, ThousandBytesMayTakeUpTo1022) {
    // Stored blocks need 5 bytes each on top of zlib's 6: level 0 shows the capacity is there.
    host::blob packed;
    // Noise at level 0 cannot shrink, so the result must be larger than the 1000 input bytes and,
    // by the next check, at most 1022.
    ASSERT_TRUE(zlib_.of_compress2(host::blob::from_string(archive_test::noise(1000)), packed, 0));
    EXPECT_LE(packed.size(), 1022u);
    EXPECT_GT(packed.size(), 1000u);
}

TEST_F(Buffers, ReadsWhatPythonCompresses) {
    const std::string data = archive_test::noise(3000) + std::string(5000, 'z');
    // Level 9 from Python; 8000 is exactly 3000 plus 5000, the size of the data.
    const std::string packed = python_zlib("zlib.compress(d, 9)", data);
    host::blob unpacked;
    ASSERT_TRUE(zlib_.of_uncompress(host::blob::from_string(packed), 8000, unpacked));
    EXPECT_EQ(unpacked.as_string_view(), data);
    // And Python reads what we write.
    host::blob ours;
    ASSERT_TRUE(zlib_.of_compress(host::blob::from_string(data), ours));
    EXPECT_EQ(python_zlib("zlib.decompress(d)", std::string(ours.as_string_view())), data);
}

// what names the test; destlen is the size allowed for the output; text is the box's expected
// message.
struct uncompress_failure {
    const char* what;
    std::string input;
    std::uint32_t destlen;
    const char16_t* text;
};

class UncompressFailures : public Buffers,
                           public ::testing::WithParamInterface<uncompress_failure> {};

TEST_P(UncompressFailures, ShowTheirBoxAndLeaveANullResult) {
    const auto& failure = GetParam();
    // The destination starts with content, so is_null shows that a failure clears it rather than
    // leaving the old bytes.
    host::blob dest = host::blob::from_string("previous");
    EXPECT_FALSE(
        zlib_.of_uncompress(host::blob::from_string(failure.input), failure.destlen, dest));
    EXPECT_TRUE(dest.is_null());
    expect_one_box(u"ZLib Error in of_UnCompress", failure.text);

    host::ustring text = u"previous";
    EXPECT_FALSE(
        zlib_.of_uncompress(host::blob::from_string(failure.input), failure.destlen, text));
    // The ustring overload fails in the same way but leaves an empty string, not "previous".
    EXPECT_EQ(text, u"");
}

// The explicit count of 17 keeps every byte, including the zero byte in the literal, which the
// const char* constructor alone would stop at.
std::string packed_hello() {
    // zlib.compress(b"hello, hello, hello")
    return std::string("\x78\x9c\xcb\x48\xcd\xc9\xc9\xd7\x51\xc8\x40\xa2\x00\x44\x28\x06\xd5", 17);
}

// The uncompressed text is 19 bytes, so 18 and 0 are too small. The bad-checksum case swaps the
// last byte, which falls in the Adler-32 trailer of the zlib stream. A 10-byte cut and an empty
// input both count as corrupted data, not as too little room.
INSTANTIATE_TEST_SUITE_P(
    Cases, UncompressFailures,
    ::testing::Values(uncompress_failure{"too small", packed_hello(), 18,
                                         u"Not enough room in the output buffer!"},
                      uncompress_failure{"no room at all", packed_hello(), 0,
                                         u"Not enough room in the output buffer!"},
                      uncompress_failure{"not zlib", "this is not a zlib stream", 100,
                                         u"The input data was corrupted!"},
                      uncompress_failure{"cut short", packed_hello().substr(0, 10), 100,
                                         u"The input data was corrupted!"},
                      uncompress_failure{"empty", "", 100, u"The input data was corrupted!"},
                      uncompress_failure{"bad checksum", packed_hello().substr(0, 16) + "\xd6", 100,
                                         u"The input data was corrupted!"}),
    [](const auto& test) {
        // Spaces become underscores because gtest allows only letters, digits and underscores in
        // parameter names.
        std::string name = test.param.what;
        for (auto& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST_F(Buffers, ExactSizeIsEnough) {
    host::blob dest;
    // 19 is exactly the length of "hello, hello, hello": a size equal to the output is enough.
    ASSERT_TRUE(zlib_.of_uncompress(host::blob::from_string(packed_hello()), 19, dest));
    EXPECT_EQ(dest.as_string_view(), "hello, hello, hello");
}

TEST_F(Buffers, LevelOutsideTheLibrarysRangeIsAnUndefinedError) {
    host::blob dest = host::blob::from_string("previous");
    // zlib accepts levels 0 to 9 or -1. With 10 it returns Z_STREAM_ERROR, -2, which the box shows
    // as an undefined error, and the destination is cleared.
    EXPECT_FALSE(zlib_.of_compress2(host::blob::from_string("data"), dest, 10));
    EXPECT_TRUE(dest.is_null());
    expect_one_box(u"ZLib Error in of_Compress2", u"Undefined error: -2");
}

TEST_F(Buffers, LargeOutputGrowsPastItsFirstPieces) {
    const std::string data(3'000'000, 'r');
    const std::string packed = python_zlib("zlib.compress(d)", data);
    host::blob dest;
    // Three million identical bytes compress to little, so a small input must expand to a large
    // output with the exact size as the limit.
    ASSERT_TRUE(zlib_.of_uncompress(host::blob::from_string(packed), 3'000'000, dest));
    EXPECT_EQ(dest.as_string_view(), data);
    // One byte short of the real size is too small.
    EXPECT_FALSE(zlib_.of_uncompress(host::blob::from_string(packed), 2'999'999, dest));
}

}  // namespace
