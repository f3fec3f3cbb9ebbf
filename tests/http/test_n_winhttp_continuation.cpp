// n_winhttp's download continued after a break, and resumed across runs, against the fixture
// server's range route: the file must end up byte for byte the resource, whatever broke.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "http/range_checks.h"
#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http_test::fixture_server;
using range_test::download_after;
using range_test::download_result;
using range_test::u;
using test_support::temp_dir;

constexpr std::size_t resource_size = (4u << 20) + 321;

class continuation : public testing::Test {
  protected:
    void SetUp() override {
        data = archive_test::noise(resource_size, 5);
        test_support::write_file(files / "resource.bin", data);
        server = std::make_unique<fixture_server>(http_test::server_options{.root = files.path()});
    }
    std::string url(const std::string& query) const {
        return server->url("/_/ranges/resource.bin?" + query);
    }
    static http::download_options fast() {
        http::download_options options;
        options.continuation_pause = 1ms;
        return options;
    }

    temp_dir files, out;
    std::string data;
    std::unique_ptr<fixture_server> server;
};

// --- A break within one download ------------------------------------------------------------

struct break_case {
    const char* name;
    const char* query;  // of the range route, besides the drop
    double drop_at;     // where the connection breaks, as a share of the resource
    bool continues;     // the resource offers what a continuation needs
    bool starts_over;   // the version changes at the break: the file is written anew
};

class continuation_break : public continuation, public testing::WithParamInterface<break_case> {};

TEST_P(continuation_break, FileEndsUpAsTheResource) {
    const auto& c = GetParam();
    const auto drop = static_cast<std::size_t>(c.drop_at * resource_size);
    const download_result got =
        download_after(url(std::string(c.query) + "&drop=" + std::to_string(drop)),
                       out / "download.bin", "", fast());
    if (!c.continues) {
        // As without continuation: the break is the result, the file what came before it.
        EXPECT_EQ(got.result, 0u);
        EXPECT_EQ(got.error, 12030u) << got.text;
        EXPECT_LE(got.file.size(), drop);
        EXPECT_EQ(got.file, data.substr(0, got.file.size()));
        return;
    }
    EXPECT_EQ(got.result, resource_size) << got.text;
    EXPECT_TRUE(got.file == data) << got.file.size() << " bytes";
    ASSERT_FALSE(got.received.empty());
    EXPECT_EQ(got.received.back(), resource_size);
    std::size_t restarts = 0;
    for (std::size_t i = 1; i < got.received.size(); ++i) {
        if (got.received[i] <= got.received[i - 1]) ++restarts;
    }
    EXPECT_EQ(restarts, c.starts_over ? 1u : 0u);
    EXPECT_TRUE(got.resource.ranges);
    EXPECT_FALSE(got.resource.validator.empty());
    EXPECT_EQ(got.resource.length, resource_size);
}

INSTANTIATE_TEST_SUITE_P(
    servers, continuation_break,
    testing::Values(break_case{"AtTenPercent", "", 0.10, true, false},
                    break_case{"AtNinetyNinePercent", "", 0.99, true, false},
                    break_case{"LastModifiedAsValidator", "noetag=1", 0.5, true, false},
                    break_case{"VersionChangesAtTheBreak", "change=1", 0.5, true, true},
                    break_case{"WithoutRanges", "noranges=1", 0.5, false, false},
                    break_case{"WeakETagLeavesLastModified", "weak=1", 0.5, true, false},
                    break_case{"WithoutValidator", "weak=1&nolastmod=1", 0.5, false, false}),
    [](const testing::TestParamInfo<break_case>& param) { return param.param.name; });

TEST_F(continuation, CancelEndsThePauseAtOnce) {
    const fs::path record = files / "dropped";
    std::atomic<bool> cancel{false};
    http::download_options options;
    options.continuation_pause = 60s;
    options.cancel = &cancel;
    // The download is in its pause (or about to be) once the server has reset the connection.
    std::thread canceller([&] {
        while (!fs::exists(record)) std::this_thread::sleep_for(10ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const download_result got =
        download_after(url("drop=1000000&record=dropped"), out / "download.bin", "", options);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.error, 12017u) << got.text;
    EXPECT_EQ(got.file, data.substr(0, got.file.size()));
}

// --- Across runs ----------------------------------------------------------------------------

struct resume_case {
    const char* name;
    const char* query;  // of the range route
    bool same_version;  // the validator saved with the bytes is the resource's
    std::uint32_t error;
};

class continuation_resume : public continuation, public testing::WithParamInterface<resume_case> {};

TEST_P(continuation_resume, AppendsOrStartsOver) {
    const auto& c = GetParam();
    const std::size_t kept = resource_size / 3;
    // The first run learns the validator.
    const download_result first = download_after(url(""), out / "first.bin", "", fast());
    ASSERT_EQ(first.result, resource_size) << first.text;
    http::download_options options = fast();
    options.if_range = c.same_version ? first.resource.validator : u("\"another\"");
    const download_result got =
        download_after(url(c.query), out / "download.bin", data.substr(0, kept), options);
    if (c.error != 0) {
        // Nothing is written after bytes the answer does not continue.
        EXPECT_EQ(got.result, 0u);
        EXPECT_EQ(got.error, c.error) << got.text;
        EXPECT_EQ(got.file, data.substr(0, kept));
        return;
    }
    EXPECT_EQ(got.result, resource_size) << got.text;
    EXPECT_TRUE(got.file == data) << got.file.size() << " bytes";
    ASSERT_FALSE(got.received.empty());
    // Appending counts on from the bytes kept; starting over counts from the start.
    EXPECT_EQ(got.received.front() > kept, c.same_version) << got.received.front();
    EXPECT_EQ(got.resource.validator, first.resource.validator);
}

INSTANTIATE_TEST_SUITE_P(
    servers, continuation_resume,
    testing::Values(resume_case{"SameVersionAppends", "", true, 0},
                    resume_case{"OtherVersionStartsOver", "", false, 0},
                    resume_case{"AnswerGoesOnElsewhere", "skew=1", true, 12152}),
    [](const testing::TestParamInfo<resume_case>& param) { return param.param.name; });

}  // namespace
