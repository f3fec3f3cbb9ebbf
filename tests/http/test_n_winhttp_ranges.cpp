// n_winhttp's requests for several byte ranges against the fixture server's range route:
// single parts, multipart bodies, suffixes, a server that sends fewer parts or none, and the
// whole resource into a file when the server answers 200.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file.h"
#include "http/range_checks.h"
#include "platform/kernel32.h"
#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

using http::byte_range;
using http::range_answer;
using http_test::fixture_server;
using range_test::received_parts;
using range_test::u;
using test_support::temp_dir;

// The served file's length; the cases reach its last ten bytes (99990 plus 10) and ask past its
// end (200000).
constexpr std::uint64_t resource_size = 100000;

// Suite-wide state is built once in SetUpTestSuite and shared by every test, while out is a fresh
// directory for each test.
class ranges : public testing::Test {
  protected:
    // The noise kept in data is the same string written to resource.bin, so every test can check
    // received bytes against data. The file is written before the server starts, and the server's
    // root is that directory.
    static void SetUpTestSuite() {
        files = new temp_dir;
        data = new std::string(archive_test::noise(resource_size, 9));
        test_support::write_file(*files / "resource.bin", *data);
        server = new fixture_server({.root = files->path()});
    }
    // The server is deleted before the directory it serves.
    static void TearDownTestSuite() {
        delete server;
        delete data;
        delete files;
    }
    // Every request goes through the fixture's "/_/ranges/" route for resource.bin. The query
    // picks how the server behaves: single=1, noranges=1 or drop=50000, or plain when empty.
    static std::string url(const std::string& query) {
        return server->url("/_/ranges/resource.bin?" + query);
    }

    // These three stay null until SetUpTestSuite runs.
    static inline temp_dir* files = nullptr;
    static inline std::string* data = nullptr;
    static inline fixture_server* server = nullptr;
    temp_dir out;
};

// Which spans the sink must end up covering: asked means the requested ranges, or the suffix;
// first_range means only the first requested range; nothing means no span at all.
enum class arrives { asked, first_range, nothing };

struct ranges_case {
    const char* name;
    const char* query;
    http::range_request request;
    range_answer answer;
    arrives parts;
    // Compared with lasterrornum only when answer is range_answer::failed.
    std::uint32_t error;
};

class ranges_table : public ranges, public testing::WithParamInterface<ranges_case> {};

// A received_parts collects what the sink is given. The test then checks the answer, the bytes,
// which spans were covered, and either the error or the resource's metadata.
TEST_P(ranges_table, SinkGetsTheResourcesBytes) {
    const auto& c = GetParam();
    received_parts got;
    http::n_winhttp client;
    // Passes 0 as the file argument, where ranges_whole passes an open file handle.
    EXPECT_EQ(client.geturlranges(u(url(c.query)), c.request, got.sink(), 0), c.answer)
        << host::to_utf8(client.lasterrortext);
    // Each byte the sink got must equal the resource's byte at the same offset; nullopt means none
    // differ.
    EXPECT_EQ(got.first_mismatch(*data), std::nullopt);
    std::vector<byte_range> expected;
    if (c.parts == arrives::asked) {
        // A request with no ranges is a suffix. For example, suffix 777 gives one span {100000 -
        // 777, 777} = {99223, 777}.
        expected =
            c.request.ranges.empty()
                ? std::vector<byte_range>{{resource_size - c.request.suffix, c.request.suffix}}
                : range_test::joined(c.request.ranges);
    } else if (c.parts == arrives::first_range) {
        // For example, FewerThanAsked asks for {0,10} and {500,10} from a server told single=1,
        // and expects only {0,10}.
        expected = {c.request.ranges.front()};
    }
    // For arrives::nothing, expected stays empty, so the sink must have been given no span at all.
    EXPECT_TRUE(got.covered() == expected) << got.spans.size() << " spans";
    if (c.answer == range_answer::failed) {
        EXPECT_EQ(client.lasterrornum, c.error) << host::to_utf8(client.lasterrortext);
    } else {
        // Holds for the whole answer as well as for parts: the full length is 100000 and a
        // validator is present.
        EXPECT_EQ(client.lastresource.length, resource_size);
        EXPECT_FALSE(client.lastresource.validator.empty());
    }
}

// Unsatisfiable asks at 200000, past the 100000-byte end. Overlapping asks for {0,10} and {5,10},
// which share bytes 5 to 9. Both expect failed, with no part reaching the sink.
INSTANTIATE_TEST_SUITE_P(
    server_py, ranges_table,
    testing::Values(
        ranges_case{
            "Single", "", {.ranges = {{1000, 500}}}, range_answer::parts, arrives::asked, 0},
        ranges_case{"Several",
                    "",
                    {.ranges = {{0, 10}, {5000, 100}, {99990, 10}}},
                    range_answer::parts,
                    arrives::asked,
                    0},
        ranges_case{"Suffix", "", {.suffix = 777}, range_answer::parts, arrives::asked, 0},
        ranges_case{"Adjacent",
                    "",
                    {.ranges = {{100, 50}, {150, 50}}},
                    range_answer::parts,
                    arrives::asked,
                    0},
        ranges_case{"ThreeHundred",
                    "",
                    {.ranges = range_test::many_ranges(300, 300)},
                    range_answer::parts,
                    arrives::asked,
                    0},
        ranges_case{"FewerThanAsked",
                    "single=1",
                    {.ranges = {{0, 10}, {500, 10}}},
                    range_answer::parts,
                    arrives::first_range,
                    0},
        ranges_case{"ServerWithoutRanges",
                    "noranges=1",
                    {.ranges = {{0, 10}, {500, 10}}},
                    range_answer::whole,
                    arrives::nothing,
                    0},
        ranges_case{"Unsatisfiable",
                    "",
                    {.ranges = {{200000, 10}}},
                    range_answer::failed,
                    arrives::nothing,
                    http::unexpected_status_error},
        ranges_case{"Overlapping",
                    "",
                    {.ranges = {{0, 10}, {5, 10}}},
                    range_answer::failed,
                    arrives::nothing,
                    87}),
    [](const testing::TestParamInfo<ranges_case>& param) { return param.param.name; });

// The sink sets the thread's last error and returns false on its first call.
TEST_F(ranges, SinkThatRefusesStopsWithItsError) {
    http::n_winhttp client;
    const http::range_sink refusing = [](std::uint64_t, std::span<const std::uint8_t>) {
        platform::SetLastError(platform::error_disk_full);
        return false;
    };
    EXPECT_EQ(client.geturlranges(u(url("")), {.ranges = {{0, 10}, {500, 10}}}, refusing, 0),
              range_answer::failed);
    // The sink's own error code becomes lasterrornum.
    EXPECT_EQ(client.lasterrornum, platform::error_disk_full);
    // Fifteen characters are "range_sink:" (11) plus two CRLFs (4), the same name-colon-breaks
    // form that geterrormsg builds.
    EXPECT_EQ(host::to_utf8(client.lasterrortext).substr(0, 15), "range_sink:\r\n\r\n");
}

// --- The whole resource, answered with 200 --------------------------------------------------

struct whole_case {
    const char* name;
    const char* query;
};

class ranges_whole : public ranges, public testing::WithParamInterface<whole_case> {};

// The target already holds 200000 'x' bytes and is opened in append mode. Yet afterwards it must
// hold exactly the resource, so what was there is cut away rather than kept.
TEST_P(ranges_whole, GoesIntoTheFile) {
    const auto& c = GetParam();
    const auto target = out / "whole.bin";
    // Bytes already there are cut away first.
    test_support::write_file(target, std::string(resource_size * 2, 'x'));
    const int file =
        host::file_open(u(target.string()), host::file_mode::stream, host::file_access::write,
                        host::file_lock::lock_read_write, host::file_write_mode::append);
    // file_open's result must be 1 or more; the test stops otherwise.
    ASSERT_GE(file, 1);
    received_parts got;
    http::download_options options;
    options.continuation_pause = std::chrono::milliseconds(1);
    http::n_winhttp client;
    // A validator of another version: the server sends the whole of its own.
    const range_answer answer = client.geturlranges(
        u(url(c.query)), {.ranges = {{0, 10}, {500, 10}}, .validator = u("\"another\"")},
        got.sink(), file, options);
    // Checked on the open handle before closing: 100000 bytes, not 300000.
    EXPECT_EQ(host::file_size(file), static_cast<std::int64_t>(resource_size));
    host::file_close(file);
    EXPECT_EQ(answer, range_answer::whole) << host::to_utf8(client.lasterrortext);
    // A whole answer goes only into the file; the sink gets no span.
    EXPECT_TRUE(got.spans.empty());
    EXPECT_TRUE(test_support::read_file(target) == *data);
    EXPECT_EQ(client.lastresource.length, resource_size);
}

// Whatever the server does, the file must end whole: it may ignore the validator, break the body
// at 50000 bytes (drop=50000), or not support ranges at all (noranges=1).
INSTANTIATE_TEST_SUITE_P(server_py, ranges_whole,
                         testing::Values(whole_case{"OtherVersion", ""},
                                         whole_case{"OtherVersionWithABreak", "drop=50000"},
                                         whole_case{"ServerWithoutRanges", "noranges=1"}),
                         [](const testing::TestParamInfo<whole_case>& param) {
                             return param.param.name;
                         });

}  // namespace

namespace {

// Long lists of ranges go out in the fewest requests whose headers the server takes: every
// range once, in order, and no header longer than the longest one sent.
TEST(range_requests, SplitIntoHeadersThatFit) {
    // For 1, 399 and 2000 ranges, each request's header must stay within largest_range_header.
    // Putting the requests back together must give the original list, unchanged.
    for (const std::size_t count : {1u, 399u, 2000u}) {
        const auto ranges = range_test::many_ranges(count, 9876543211);
        const auto requests = http::split_range_requests(ranges);
        std::vector<http::byte_range> again;
        for (const auto& request : requests) {
            EXPECT_LE(http::range_header({request}).size(), http::largest_range_header) << count;
            again.insert(again.end(), request.begin(), request.end());
        }
        EXPECT_EQ(again, ranges);
        // The next range would not have fitted ("," and its "first-last"): none split early.
        if (requests.size() > 1) {
            auto first_and_next = requests[0];
            first_and_next.push_back(requests[1].front());
            EXPECT_GT(http::range_header({first_and_next}).size(), http::largest_range_header);
        }
    }
}

}  // namespace
