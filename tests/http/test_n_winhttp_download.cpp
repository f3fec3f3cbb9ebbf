// n_winhttp's download into a file against real loopback servers: what lands in the file, the
// progress it reports, cancelling from another thread, a full disk and a large body's memory.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/file.h"
#include "http/n_winhttp.h"
#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using http_test::fixture_server;
using test_support::temp_dir;

// Converts the tests' UTF-8 strings to the host string type that n_winhttp's calls take; text_of
// below converts back, so error texts can be compared with plain string literals.
host::ustring u(const std::string& text) {
    return host::from_utf8(text);
}
std::string text_of(const host::ustring& text) {
    return host::to_utf8(text);
}

// The subclass only adds idle(), which is true when iul_session, iul_connect and iul_request are
// all zero; every test checks it once the call has returned, whether the download succeeded,
// failed or was cancelled.
class probe : public http::n_winhttp {
  public:
    bool idle() const { return iul_session == 0 && iul_connect == 0 && iul_request == 0; }
};

// One call of the progress callback: the count of bytes received so far and the total, which is
// empty when the server announces no length.
struct progress_call {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
};

// What one download gave: its result and error fields, the file and the progress calls.
struct outcome {
    // geturltofile's return: the byte count on success and 0 on every failure these tests expect.
    std::uint64_t result = 0;
    std::uint32_t error = 0;
    std::string text;
    // run sets client.elapsed to -1 before the call, so a value that is still -1 afterwards shows
    // that the failed call left it unchanged.
    double elapsed = 0;
    bool idle = false;
    std::string file;
    std::vector<progress_call> progress;
};

// With first_piece, the progress callback sets the cancel flag on its first call, so the cancel
// lands between two pieces rather than inside a blocked call.
enum class cancel_at { never, first_piece };

struct download_setup {
    std::atomic<bool>* cancel = nullptr;
    cancel_at when = cancel_at::never;  // the progress callback sets `cancel` itself
    int timeout_ms = 0;                 // 0: the class's defaults
};

// The whole suite shares one temporary folder and one fixture server, which serves update.zip: 3
// MiB plus 17 bytes of noise. Each test gets its own out folder for the downloaded file.
class download : public testing::Test {
  protected:
    // The file is written before the server is started over its folder; TearDownTestSuite deletes
    // them in the reverse order.
    static void SetUpTestSuite() {
        files = new temp_dir;
        test_support::write_file(*files / "update.zip", archive_test::noise((3 << 20) + 17, 11));
        server = new fixture_server({.root = files->path()});
    }
    static void TearDownTestSuite() {
        delete server;
        delete files;
    }
    static std::string url(const std::string& path) { return server->url(path); }
    // Fetches the same path into memory with plain geturl, using a fresh client. The result is the
    // reference that each downloaded file is compared to.
    static std::string served(const std::string& path) {
        probe client;
        host::blob body;
        client.geturl(u(url(path)), body);
        return std::string(body.as_string_view());
    }

    // Downloads into a new private file in `folder`, on this thread.
    static outcome run(const std::string& path, const fs::path& folder,
                       const download_setup& setup = {}) {
        outcome result;
        probe client;
        // Only a positive timeout overrides the defaults, and the same value goes into all four
        // settimeouts arguments.
        if (setup.timeout_ms > 0)
            client.settimeouts(setup.timeout_ms, setup.timeout_ms, setup.timeout_ms,
                               setup.timeout_ms);
        const fs::path target = folder / "download.bin";
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; if the create fails, the download still runs and reports its own error.
        const int file = host::file_create_private(u(target.string()));
        EXPECT_GE(file, 1);
        http::download_options options;
        options.cancel = setup.cancel;
        // The callback writes straight into result by reference. With first_piece it dereferences
        // setup.cancel, so that case needs a non-null flag.
        options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
            result.progress.push_back({received, total});
            if (setup.when == cancel_at::first_piece) *setup.cancel = true;
        };
        client.elapsed = -1;
        result.result = client.geturltofile(u(url(path)), file, options);
        // The file is closed before read_file reads it back, so the comparison sees everything
        // that was written through the handle.
        host::file_close(file);
        // The error fields are read after every call; on success the tests expect 0 and an empty
        // text.
        result.error = client.lasterrornum;
        result.text = text_of(client.lasterrortext);
        result.elapsed = client.elapsed;
        result.idle = client.idle();
        result.file = test_support::read_file(target);
        return result;
    }

    static inline temp_dir* files = nullptr;
    static inline fixture_server* server = nullptr;
    temp_dir out;
};

// A test's name from its case's path: the letters and digits, anything else as "_".
template <typename Case>
std::string name_from_path(const testing::TestParamInfo<Case>& param) {
    // The index prefix keeps names unique when two paths only differ in the characters that get
    // replaced. For example, index 1 with "/_/chunked?count=300" gives "1___chunked_count_300".
    std::string name = std::to_string(param.index);
    for (const char c : std::string(param.param.path))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// --- Bodies that arrive whole ---------------------------------------------------------------

struct body_case {
    const char* path;
    bool announced;  // with a Content-Length
};

class download_body : public download, public testing::WithParamInterface<body_case> {};

// A 404 page or an empty body must also land in the file whole, with result equal to its size and
// no error, because the expected bytes come from geturl on the same path.
TEST_P(download_body, FileHoldsWhatGeturlReturns) {
    const auto& c = GetParam();
    const std::string expected = served(c.path);
    const outcome got = run(c.path, out.path());
    EXPECT_EQ(got.result, expected.size());
    EXPECT_TRUE(got.file == expected) << got.file.size() << " bytes instead of " << expected.size();
    EXPECT_EQ(got.error, 0u);
    EXPECT_EQ(got.text, "");
    EXPECT_GE(got.elapsed, 0.0);
    EXPECT_TRUE(got.idle);

    // One call per piece written, counts growing to the whole body, the announced length.
    ASSERT_EQ(got.progress.empty(), expected.empty());
    // before starts at 0, so even the first call must report bytes, and every later call must
    // report more than the one before. The total must equal the body size when a Content-Length is
    // announced, and must be empty for the chunked body.
    std::uint64_t before = 0;
    for (const auto& call : got.progress) {
        EXPECT_GT(call.received, before);
        before = call.received;
        EXPECT_EQ(call.total,
                  c.announced ? std::optional<std::uint64_t>(expected.size()) : std::nullopt);
    }
    // An empty body makes no progress calls, as the ASSERT above checks, so there is no last call
    // to look at.
    if (!expected.empty()) {
        EXPECT_EQ(got.progress.back().received, expected.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    servers, download_body,
    testing::Values(body_case{"/update.zip", true}, body_case{"/_/chunked?count=300", false},
                    body_case{"/_/redirect?to=/update.zip", true}, body_case{"/_/chain/10", true},
                    body_case{"/_/status/404", true}, body_case{"/_/empty", true}),
    name_from_path<body_case>);

// --- Failures: as geturl reports them, with what arrived before left in the file -------------

struct failure_case {
    const char* path;
    std::uint32_t error;
    const char* function;
    std::size_t written;
    std::optional<std::uint64_t> announced;
};

class download_failure : public download, public testing::WithParamInterface<failure_case> {};

// With 1 s timeouts, the 5 s stalls end in a timeout, and every case must return within 5 s. The
// error text must start with the failing function, a colon and a blank line, then go on. For
// example, "WinHttpReceiveResponse" has 22 characters, so the first 27 characters are compared.
TEST_P(download_failure, ReportsTheFailingCall) {
    const auto& c = GetParam();
    const auto start = clock_type::now();
    const outcome got = run(c.path, out.path(), {.timeout_ms = 1000});
    EXPECT_LT(clock_type::now() - start, 5s);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.error, c.error) << got.text;
    EXPECT_EQ(got.text.substr(0, std::string(c.function).size() + 5),
              std::string(c.function) + ":\r\n\r\n");
    EXPECT_GT(got.text.size(), std::string(c.function).size() + 5);  // has the system's text
    // written is how many bytes reached the file before the failure. Every progress call must
    // carry the announced total, including 4294967296, which needs more than 32 bits.
    EXPECT_EQ(got.file.size(), c.written);
    EXPECT_EQ(got.elapsed, -1);  // unchanged
    EXPECT_TRUE(got.idle);
    for (const auto& call : got.progress) EXPECT_EQ(call.total, c.announced);
}

// The same chain route succeeds with 10 steps in download_body but fails here with 11.
INSTANTIATE_TEST_SUITE_P(
    servers, download_failure,
    testing::Values(
        // The body ends before its announced length, also when that length exceeds 32 bits.
        failure_case{"/_/lie", 12030, "WinHttpQueryDataAvailable", 500, 1000},
        failure_case{"/_/lie?length=4294967296", 12030, "WinHttpQueryDataAvailable", 500,
                     4294967296u},
        failure_case{"/_/reset", 12030, "WinHttpQueryDataAvailable", 1000, 100000},
        failure_case{"/_/stall_body?seconds=5", 12002, "WinHttpQueryDataAvailable", 10, 100},
        failure_case{"/_/stall_headers?seconds=5", 12002, "WinHttpReceiveResponse", 0, {}},
        failure_case{"/_/chain/11", 12156, "WinHttpReceiveResponse", 0, {}},
        failure_case{"/_/garbage", 12152, "WinHttpReceiveResponse", 0, {}}),
    name_from_path<failure_case>);

// 4242 is passed as a file that was never opened. The download fails at the write and reports
// WriteFile's error, and the client still ends up idle.
TEST_F(download, FileThatIsNotOpenFailsTheWrite) {
    probe client;
    EXPECT_EQ(client.geturltofile(u(url("/update.zip")), 4242), 0u);
    EXPECT_EQ(client.lasterrornum, 6u);
    EXPECT_EQ(text_of(client.lasterrortext).substr(0, 14), "WriteFile:\r\n\r\n");
    EXPECT_TRUE(client.idle());
}

// --- Cancelling -----------------------------------------------------------------------------

enum class cancel_from { before_the_call, other_thread, progress };

struct cancel_case {
    const char* name;
    const char* path;
    cancel_from from;
    const char* function;  // null: whichever call the cancel meets
    std::size_t written;   // SIZE_MAX: the first piece, whatever its size
};

class download_cancel : public download, public testing::WithParamInterface<cancel_case> {};

// The time is measured from the moment the flag was set to the moment run returned. In the cases
// without a thread, cancelled_at stays at the test's start, so those cases must return within 1 s
// of starting.
TEST_P(download_cancel, StopsWithinASecondAsCancelled) {
    const auto& c = GetParam();
    if (c.from == cancel_from::other_thread && test_support::under_wine())
        GTEST_SKIP() << "Wine: closing the request from another thread does not end the call "
                        "blocked on it, which waits for its timeout";
    // before_the_call sets the flag before run is entered, so the download is cancelled before it
    // does anything.
    std::atomic<bool> cancel{c.from == cancel_from::before_the_call};
    // The time point is stored as a rep count in an atomic, so the canceller thread can publish it
    // without a data race.
    std::atomic<clock_type::rep> cancelled_at{clock_type::now().time_since_epoch().count()};
    std::thread canceller;
    if (c.from == cancel_from::other_thread) {
        canceller = std::thread([&] {
            std::this_thread::sleep_for(500ms);  // the download is waiting on the server by now
            cancelled_at = clock_type::now().time_since_epoch().count();
            cancel = true;
        });
    }
    // The class's own timeouts (100 s to receive) would end nothing in time.
    const outcome got =
        run(c.path, out.path(),
            {.cancel = &cancel,
             .when = c.from == cancel_from::progress ? cancel_at::first_piece : cancel_at::never});
    const auto returned = clock_type::now();
    // A thread is joined only in the other_thread case; the default-constructed std::thread of the
    // other cases is not joinable.
    if (canceller.joinable()) canceller.join();
    EXPECT_LT(returned - clock_type::time_point(clock_type::duration(cancelled_at.load())), 1s);

    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.error, 12017u) << got.text;
    if (c.function != nullptr) {
        EXPECT_EQ(got.text.substr(0, std::string(c.function).size() + 5),
                  std::string(c.function) + ":\r\n\r\n");
    }
    EXPECT_TRUE(got.idle);
    // SIZE_MAX: exactly one progress call was made, and the file holds just the bytes it reported,
    // so nothing was written after the cancel.
    if (c.written == SIZE_MAX) {
        ASSERT_EQ(got.progress.size(), 1u);
        EXPECT_EQ(got.file.size(), got.progress.front().received);
    } else {
        EXPECT_EQ(got.file.size(), c.written);
    }
}

// BetweenPieces asks for 256 MiB, so the body cannot be finished before the first progress call
// cancels it.
INSTANTIATE_TEST_SUITE_P(
    servers, download_cancel,
    testing::Values(cancel_case{"StalledMidBody", "/_/stall_body?seconds=30",
                                cancel_from::other_thread, "WinHttpQueryDataAvailable", 10},
                    cancel_case{"StalledBeforeHeaders", "/_/stall_headers?seconds=30",
                                cancel_from::other_thread, "WinHttpReceiveResponse", 0},
                    cancel_case{"BetweenPieces", "/_/bulk?size=268435456", cancel_from::progress,
                                "WinHttpQueryDataAvailable", SIZE_MAX},
                    cancel_case{"BeforeTheCall", "/update.zip", cancel_from::before_the_call,
                                nullptr, 0}),
    [](const testing::TestParamInfo<cancel_case>& param) { return param.param.name; });

// --- A full disk ----------------------------------------------------------------------------

TEST_F(download, FullDiskIsAFailureNotAShortFile) {
    // The download runs inside on_small_disk and reports back as one string: result, error, file
    // size and last progress count, then a newline and the error text. An empty report skips the
    // test with the reason left in why.
    std::string why;
    const auto report = test_support::on_small_disk(
        out.path(), 256,
        [&] {
            const outcome got = run("/update.zip", out.path());
            return std::to_string(got.result) + " " + std::to_string(got.error) + " " +
                   std::to_string(got.file.size()) + " " +
                   std::to_string(got.progress.empty() ? 0 : got.progress.back().received) + "\n" +
                   got.text;
        },
        why);
    if (!report) GTEST_SKIP() << why;
    const std::string& line = *report;

    std::istringstream fields(line);
    // result starts at 1, so a line that fails to parse cannot pass the check for 0.
    std::uint64_t result = 1, error = 0, size = 0, reported = 0;
    fields >> result >> error >> size >> reported;
    // The error text is everything after the first newline; only numbers come before it.
    const std::string text = line.substr(line.find('\n') + 1);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(error, 112u);
    EXPECT_EQ(text, "WriteFile:\r\n\r\nThere is not enough space on the disk.\r\n");
    // 256u << 10 is 262144 bytes, the 256 KiB disk; update.zip is over 3 MiB, so it cannot fit.
    EXPECT_LE(size, 256u << 10);
    EXPECT_LE(reported, size);  // never counts a piece the disk did not take whole
}

// --- Memory ---------------------------------------------------------------------------------

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when absent.
[[maybe_unused]] std::uint64_t status_kib(const std::string& name) {
    // A matching line looks like "VmRSS:    1234 kB". stoull skips the leading blanks and stops at
    // " kB", giving 1234.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // rfind with position 0 only matches at the start of the line, so this is a prefix test;
        // the appended colon keeps one name from matching a longer one.
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1));
    }
    return 0;
}

// A 1 GiB body must raise the peak resident size by less than 32 MiB above the size measured
// before, so the body can never be held whole in memory.
TEST_F(download, LargeBodyNeedsLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "resident memory under AddressSanitizer says nothing about the download";
#else
    // Writing 5 starts the peak resident size again from the current one.
    if (!(std::ofstream("/proc/self/clear_refs") << "5"))
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    // before is read after the reset, so the peak and before start from the same figure.
    const std::uint64_t before = status_kib("VmRSS");
    constexpr std::uint64_t size = std::uint64_t{1} << 30;
    probe client;
    const fs::path target = out / "large.bin";
    const int file = host::file_create_private(u(target.string()));
    ASSERT_GE(file, 1);
    EXPECT_EQ(client.geturltofile(u(url("/_/bulk?size=" + std::to_string(size))), file), size)
        << text_of(client.lasterrortext);
    host::file_close(file);
    const std::uint64_t peak = status_kib("VmHWM");
    EXPECT_EQ(fs::file_size(target), size);
    EXPECT_LT(peak - before, 32u << 10) << "peak " << peak << " KiB, before " << before << " KiB";
    std::ifstream written(target, std::ios::binary);
    // The first byte, a byte a third of the way in and the last byte must each equal their offset
    // modulo 256, the pattern this test expects from /_/bulk.
    for (const std::uint64_t at : {std::uint64_t{0}, size / 3, size - 1}) {
        written.seekg(static_cast<std::streamoff>(at));
        EXPECT_EQ(written.get(), static_cast<int>(at % 256)) << at;
    }
#endif
}

}  // namespace
