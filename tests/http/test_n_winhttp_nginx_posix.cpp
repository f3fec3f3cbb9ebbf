// n_winhttp's range requests and resumed downloads against Debian's nginx, as the static
// servers our users publish on answer them: multipart bodies, max_ranges, If-Range. nginx's
// access log tells what it sent.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/range_checks.h"
#include "support/archive_builders.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

namespace {

using http::byte_range;
using http::range_answer;
using http_test::nginx_server;
using range_test::received_parts;
using range_test::u;
using test_support::temp_dir;

// Large enough that a whole answer left unread cannot fit the sockets' buffers.
constexpr std::uint64_t large_size = 16u << 20;
// small_size is 1 MiB plus 77 bytes and is used by the tests that download a whole file.
constexpr std::uint64_t small_size = (1u << 20) + 77;

// The noise for both files is kept in memory for comparison and written once into a folder that
// each test serves with its own nginx. SetUp skips every test when nginx_server::missing() gives a
// reason.
class nginx : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        files = new temp_dir;
        large = new std::string(archive_test::noise(large_size, 21));
        small = new std::string(archive_test::noise(small_size, 22));
        test_support::write_file(*files / "large.bin", *large);
        test_support::write_file(*files / "small.bin", *small);
    }
    static void TearDownTestSuite() {
        delete large;
        delete small;
        delete files;
    }
    void SetUp() override {
        if (const std::string why = nginx_server::missing(); !why.empty()) GTEST_SKIP() << why;
    }

    static inline temp_dir* files = nullptr;
    static inline std::string* large = nullptr;
    static inline std::string* small = nullptr;
    temp_dir out;
};

// An empty max_ranges leaves nginx's setting unchanged. answer is what geturlranges must return
// for the request.
struct nginx_case {
    const char* name;
    std::optional<int> max_ranges;
    http::range_request request;
    range_answer answer;
};

class nginx_ranges : public nginx, public testing::WithParamInterface<nginx_case> {};

// File 0 is passed, so the parts go only to the sink. first_mismatch then checks every received
// byte against large.
TEST_P(nginx_ranges, AnswersAsItsConfigurationSays) {
    const auto& c = GetParam();
    // The rate limit keeps nginx from sending far ahead of a client that reads nothing.
    nginx_server server({.root = files->path(), .max_ranges = c.max_ranges, .limit_rate = "256k"});
    received_parts got;
    http::n_winhttp client;
    EXPECT_EQ(client.geturlranges(u(server.url("/large.bin")), c.request, got.sink(), 0), c.answer)
        << host::to_utf8(client.lasterrortext);
    EXPECT_EQ(got.first_mismatch(*large), std::nullopt);
    EXPECT_EQ(client.lastresource.length, large_size);
    EXPECT_FALSE(client.lastresource.validator.empty());

    // Exactly one request may be logged, carrying the Range header that range_header builds from
    // the request.
    const auto logged = server.requests(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].range, http::range_header(c.request));
    if (c.answer == range_answer::parts) {
        EXPECT_EQ(logged[0].status, 206);
        // A suffix-only request must yield one span at the end; for example, suffix 777 gives
        // {large_size - 777, 777}. Listed ranges are compared with what range_test::joined gives
        // for them.
        const std::vector<byte_range> expected =
            c.request.ranges.empty()
                ? std::vector<byte_range>{{large_size - c.request.suffix, c.request.suffix}}
                : range_test::joined(c.request.ranges);
        EXPECT_TRUE(got.covered() == expected) << got.spans.size() << " spans";
    } else {
        // The whole resource, left unread: nginx got to send little of it.
        EXPECT_EQ(logged[0].status, 200);
        EXPECT_LT(logged[0].bytes_sent, large_size / 4);
        EXPECT_TRUE(got.spans.empty());
    }
}

// Only the two cases that exceed max_ranges, asking for two ranges when one is allowed or any
// range when none are, expect whole.
INSTANTIATE_TEST_SUITE_P(
    nginx, nginx_ranges,
    testing::Values(
        nginx_case{"Single", std::nullopt, {.ranges = {{1000, 500}}}, range_answer::parts},
        nginx_case{"Several",
                   std::nullopt,
                   {.ranges = {{0, 10}, {5000, 100}, {large_size - 10, 10}}},
                   range_answer::parts},
        nginx_case{"Suffix", std::nullopt, {.suffix = 777}, range_answer::parts},
        nginx_case{
            "Adjacent", std::nullopt, {.ranges = {{100, 50}, {150, 50}}}, range_answer::parts},
        nginx_case{"FourHundred",
                   std::nullopt,
                   {.ranges = range_test::many_ranges(400, 40000)},
                   range_answer::parts},
        nginx_case{"OneRangeAllowedOneAsked", 1, {.ranges = {{1000, 500}}}, range_answer::parts},
        nginx_case{
            "OneRangeAllowedTwoAsked", 1, {.ranges = {{0, 10}, {500, 10}}}, range_answer::whole},
        nginx_case{"RangesOff", 0, {.ranges = {{1000, 500}}}, range_answer::whole}),
    [](const testing::TestParamInfo<nginx_case>& param) { return param.param.name; });

// A validator that does not match makes nginx answer 200 with the whole file. Given a file,
// geturlranges writes that body into it and returns whole.
TEST_F(nginx, OtherVersionGoesWholeIntoTheFile) {
    nginx_server server({.root = files->path()});
    const auto target = out / "whole.bin";
    const int file = host::file_create_private(u(target.string()));
    ASSERT_GE(file, 1);
    received_parts got;
    http::n_winhttp client;
    const range_answer answer =
        client.geturlranges(u(server.url("/small.bin")),
                            {.ranges = {{0, 10}}, .validator = u("\"another\"")}, got.sink(), file);
    host::file_close(file);
    EXPECT_EQ(answer, range_answer::whole) << host::to_utf8(client.lasterrortext);
    EXPECT_TRUE(test_support::read_file(target) == *small);
    EXPECT_EQ(server.requests(1)[0].status, 200);
}

// --- Resuming what an earlier run left ------------------------------------------------------

struct resume_case {
    const char* name;
    bool same_version;
    int status;  // of nginx's answer
};

class nginx_resume : public nginx, public testing::WithParamInterface<resume_case> {};

// The resumed request must ask for everything from kept onward. With small_size 1048653, kept is
// 524326, giving "bytes=524326-".
TEST_P(nginx_resume, AppendsOrStartsOver) {
    const auto& c = GetParam();
    nginx_server server({.root = files->path()});
    const std::string url = server.url("/small.bin");
    const std::size_t kept = small_size / 2;
    // The first run learns the validator that the second run sends as If-Range when same_version
    // is set.
    const auto first = range_test::download_after(url, out / "first.bin", "", {});
    ASSERT_EQ(first.result, small_size) << first.text;
    http::download_options options;
    options.if_range = c.same_version ? first.resource.validator : u("\"another\"");
    const auto got =
        range_test::download_after(url, out / "download.bin", small->substr(0, kept), options);
    EXPECT_EQ(got.result, small_size) << got.text;
    EXPECT_TRUE(got.file == *small) << got.file.size() << " bytes";
    const auto logged = server.requests(2);
    EXPECT_EQ(logged[1].status, c.status);
    EXPECT_EQ(logged[1].range, "bytes=" + std::to_string(kept) + "-");
    // The remaining 524327 bytes plus 1000 bytes of headroom for headers give the bound: only an
    // appended tail stays under 525327, while the whole file sent for another version does not.
    EXPECT_EQ(logged[1].bytes_sent < small_size - kept + 1000, c.same_version);
}

INSTANTIATE_TEST_SUITE_P(nginx, nginx_resume,
                         testing::Values(resume_case{"SameVersionAppends", true, 206},
                                         resume_case{"OtherVersionStartsOver", false, 200}),
                         [](const testing::TestParamInfo<resume_case>& param) {
                             return param.param.name;
                         });

}  // namespace
