// Host files: lines, streams, names and errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "host/file.h"
#include "host/text.h"
#include "support/archive_builders.h"
#include "support/test_support.h"

namespace {

using archive_test::u;
using host::file_access;
using host::file_lock;
using host::file_mode;
using host::file_write_mode;
using test_support::read_file;
using test_support::write_file;

// Used once below, for the open into a folder that does not exist.
constexpr auto W = file_access::write;

TEST(file_lines, end_in_cr_lf_and_read_back) {
    test_support::temp_dir folder;
    const auto path = folder / "log.txt";
    const int file = host::file_open(u(path), file_mode::line, file_access::write,
                                     file_lock::lock_write, file_write_mode::replace);
    ASSERT_GE(file, 1);
    // Text goes out in the system's code page.
    const std::string version = host::to_codepage(u"Versión");
    // The count is in bytes written, line end included: "uno|dos" is 7 plus CR LF, 9.
    EXPECT_EQ(host::file_write_line(file, u"uno|dos"), 9);
    // The count follows the code-page bytes, so it changes with the system's code page.
    EXPECT_EQ(host::file_write_line(file, u"Versión"), static_cast<long>(version.size() + 2));
    EXPECT_EQ(host::file_close(file), 1);
    EXPECT_EQ(read_file(path), "uno|dos\r\n" + version + "\r\n");

    const int reader = host::file_open(u(path));
    ASSERT_GE(reader, 1);
    host::ustring line;
    // Reading gives the line's characters without CR LF, 7 for each line; -100 marks the end of
    // the file.
    EXPECT_EQ(host::file_read_line(reader, line), 7);
    EXPECT_EQ(line, u"uno|dos");
    EXPECT_EQ(host::file_read_line(reader, line), 7);
    EXPECT_EQ(line, u"Versión");
    EXPECT_EQ(host::file_read_line(reader, line), -100);
    EXPECT_EQ(host::file_close(reader), 1);
    // Once closed, the number is unknown, so a second close gives -1.
    EXPECT_EQ(host::file_close(reader), -1);
}

TEST(file_stream, writes_whole_and_reads_in_pieces) {
    test_support::temp_dir folder;
    const auto path = folder / "data.bin";
    std::vector<std::uint8_t> bytes(70000);
    // i * 7 cut to a byte makes a pattern in which a piece out of order or missing would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const int writer = host::file_open(u(path), file_mode::stream, file_access::write,
                                       file_lock::lock_write, file_write_mode::replace);
    ASSERT_GE(writer, 1);
    EXPECT_EQ(host::file_write(writer, host::blob(bytes)), 70000);
    host::file_close(writer);
    EXPECT_EQ(host::file_length(u(path)), 70000);

    const int reader = host::file_open(u(path), file_mode::stream);
    std::vector<std::uint8_t> back;
    std::vector<long> counts;
    host::blob piece;
    // Each call gives at most 32765 bytes: 70000 = 32765 + 32765 + 4470. After the last piece the
    // call gives 0.
    for (long n; (n = host::file_read(reader, piece)) > 0;) {
        counts.push_back(n);
        back.insert(back.end(), piece.bytes().begin(), piece.bytes().end());
    }
    EXPECT_EQ(host::file_read(reader, piece), 0);
    host::file_close(reader);
    EXPECT_EQ(counts, (std::vector<long>{32765, 32765, 4470}));
    EXPECT_EQ(back, bytes);
}

TEST(file_stream, replace_and_append) {
    test_support::temp_dir folder;
    const auto path = folder / "f";
    write_file(path, "old content");
    // replace empties the file first, so "old content" goes; append then adds to the first round's
    // "new", giving "newnew".
    for (auto [mode, expected] : {std::pair{file_write_mode::replace, "new"},
                                  std::pair{file_write_mode::append, "newnew"}}) {
        const int file = host::file_open(u(path), file_mode::stream, file_access::write,
                                         file_lock::lock_write, mode);
        ASSERT_GE(file, 1);
        host::file_write(file, host::blob::from_string("new"));
        host::file_close(file);
        EXPECT_EQ(read_file(path), expected);
    }
}

// Cutting a file, or growing it, leaves the next write at the new end, in either write mode.
TEST(file_stream, set_length_moves_the_position_to_the_end) {
    test_support::temp_dir folder;
    const auto path = folder / "f";
    using namespace std::string_literals;
    // replace starts from an empty file, so cutting to 4 grows it to four zero bytes, "ab"
    // follows, growing to 8 adds two zeros, then "c". append keeps "0123456789", cut to "0123",
    // then the same steps.
    for (const auto& [mode, expected] : {std::pair{file_write_mode::replace, "\0\0\0\0ab\0\0c"s},
                                         std::pair{file_write_mode::append, "0123ab\0\0c"s}}) {
        write_file(path, "0123456789");
        const int file = host::file_open(u(path), file_mode::stream, file_access::write,
                                         file_lock::lock_write, mode);
        ASSERT_GE(file, 1);
        EXPECT_TRUE(host::file_set_length(file, 4));
        host::file_write(file, host::blob::from_string("ab"));
        EXPECT_EQ(host::file_size(file), 6);
        EXPECT_TRUE(host::file_set_length(file, 8));
        host::file_write(file, host::blob::from_string("c"));
        host::file_close(file);
        EXPECT_EQ(read_file(path), expected);
    }
    // 4242 is no open file number, so the call reports false.
    EXPECT_FALSE(host::file_set_length(4242, 0));
}

TEST(file_names, backslashes_are_separators) {
    test_support::temp_dir folder;
    std::filesystem::create_directory(folder / "sub");
    // Backslashes joined onto the real folder name must reach sub/a.txt.
    const auto name = host::from_utf8(folder.path().string()) + u"\\sub\\a.txt";
    const int file = host::file_open(name, file_mode::line, file_access::write);
    ASSERT_GE(file, 1);
    host::file_close(file);
    EXPECT_TRUE(std::filesystem::exists(folder / "sub" / "a.txt"));
    EXPECT_TRUE(host::file_exists(name));
    EXPECT_TRUE(host::file_delete(name));
    // The second delete finds nothing and fails; a missing file's length is -1.
    EXPECT_FALSE(host::file_delete(name));
    EXPECT_EQ(host::file_length(name), -1);
}

TEST(file_errors, unknown_numbers_and_missing_files) {
    test_support::temp_dir folder;
    host::blob data;
    EXPECT_EQ(host::file_open(u(folder / "missing")), -1);
    // An empty name fails like a missing file; with no mode given, the open reads.
    EXPECT_EQ(host::file_open(u""), -1);
    EXPECT_EQ(host::file_write(999, host::blob::from_string("x")), -1);
    EXPECT_EQ(host::file_read(999, data), -1);
    EXPECT_EQ(host::file_close(999), -1);
    // Opening to write does not create the folders above the file.
    EXPECT_EQ(host::file_open(u(folder / "no" / "folder"), file_mode::stream, W), -1);
}

}  // namespace
