// n_winhttp against real loopback servers: downloads, uploads with progress, headers, and the
// error fields after each kind of failure.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "host/window_message.h"
#include "http/n_winhttp.h"
#include "platform/winhttp.h"
#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

using http_test::fixture_server;
using test_support::temp_dir;

// Converts UTF-8 test text to the client's string type.
host::ustring u(const std::string& text) {
    return host::from_utf8(text);
}
// Copies a blob's bytes into a std::string for comparison.
std::string bytes(const host::blob& data) {
    return std::string(data.as_string_view());
}

// Opens the class's handles and counters to the tests.
class probe : public http::n_winhttp {
  public:
    using n_winhttp::iul_begin;
    using n_winhttp::iul_connect;
    using n_winhttp::iul_frequency;
    using n_winhttp::iul_request;
    using n_winhttp::iul_session;
    // After any finished or failed call, all three handles must be closed and zeroed.
    bool idle() const { return iul_session == 0 && iul_connect == 0 && iul_request == 0; }
    // Short timeouts keep the stalling tests within their time bounds of 5 and 8 seconds.
    void fast_timeouts() { settimeouts(1000, 1000, 1000, 1000); }
};

std::string text_of(const host::ustring& text) {
    return host::to_utf8(text);
}

constexpr const char* wine_words_system_texts =
    "Wine words the system's texts its own way (\"Invalid handle.\", \"Invalid parameter.\")";

// The suite serves one 1 MiB file of noise named update.zip.
class transfer : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        files = new temp_dir;
        test_support::write_file(*files / "update.zip", archive_test::noise(1 << 20, 7));
        server = new fixture_server({.root = files->path()});
    }
    static void TearDownTestSuite() {
        delete server;
        delete files;
    }
    static std::string file(const std::string& name) {
        return test_support::read_file(*files / name);
    }
    static std::string url(const std::string& path) { return server->url(path); }

    static inline temp_dir* files = nullptr;
    static inline fixture_server* server = nullptr;
};

// The echo's answer: request line and headers, a blank line, then the body.
struct echoed {
    std::string head, body;
    // The split is made at the first blank line, and head keeps its final "\n" so that its last
    // header also ends with one. With no blank line, end is npos and end + 1 wraps to 0, so both
    // head and body are empty.
    explicit echoed(const std::string& answer) {
        const auto end = answer.find("\n\n");
        head = answer.substr(0, end + 1);
        body = end == std::string::npos ? "" : answer.substr(end + 2);
    }
    // Only counts matches at the start of a line (after "\n"), so the request line is never
    // counted. Each search resumes one character past the previous match.
    std::size_t count(const std::string& header) const {
        std::size_t n = 0;
        for (std::size_t at = head.find("\n" + header); at != std::string::npos;
             at = head.find("\n" + header, at + 1))
            ++n;
        return n;
    }
};

// The download is 1 << 20 = 1048576 bytes. Elapsed is timed in seconds, the error fields are
// cleared, and every handle is closed.
TEST_F(transfer, DownloadsAFileWholeAndTimesIt) {
    probe client;
    host::blob response = host::blob::empty();
    const std::uint32_t length = client.geturl(u(url("/update.zip")), response);
    EXPECT_EQ(length, 1u << 20);
    EXPECT_EQ(bytes(response), file("update.zip"));
    EXPECT_GT(client.elapsed, 0.0);
    EXPECT_LT(client.elapsed, 10.0);
    EXPECT_EQ(client.lasterrornum, 0u);
    EXPECT_TRUE(client.lasterrortext.empty());
    EXPECT_TRUE(client.idle());
}

// The result counts only the new bytes, and "before|" stays in front of them. Chunk n is sent n +
// 1 times, giving 8 + 16 + 24 = 48 bytes.
TEST_F(transfer, AppendsToWhatTheBufferHolds) {
    probe client;
    host::blob response = host::blob::from_string("before|");
    EXPECT_EQ(client.geturl(u(url("/_/chunked?count=3")), response), 8u + 16u + 24u);
    EXPECT_EQ(bytes(response), "before|chunk-0;chunk-1;chunk-1;chunk-2;chunk-2;chunk-2;");
}

// A 404 or 500 body is an ordinary response: its 300 'E' bytes are returned, and the error fields
// keep the earlier failure's values.
TEST_F(transfer, ErrorPagesAreBodiesAndLeaveTheErrorFields) {
    probe client;
    host::blob ignored;
    // A failure first, so that "unchanged" is visible.
    EXPECT_EQ(client.geturl(u"http:///nohost", ignored), 0u);
    const auto number = client.lasterrornum;
    const auto text = client.lasterrortext;
    ASSERT_NE(number, 0u);
    for (const int status : {404, 500}) {
        host::blob page;
        EXPECT_EQ(client.geturl(u(url("/_/status/" + std::to_string(status))), page), 300u);
        EXPECT_EQ(bytes(page), std::string(300, 'E'));
        EXPECT_EQ(client.lasterrornum, number);
        EXPECT_EQ(client.lasterrortext, text);
    }
}

// Zero bytes looks like a failure, but lasterrornum stays 0 and elapsed is set. Nothing is
// appended, so the null blob stays null.
TEST_F(transfer, EmptyBodyGivesZeroWithElapsedSet) {
    probe client;
    host::blob response;
    EXPECT_EQ(client.geturl(u(url("/_/empty")), response), 0u);
    EXPECT_TRUE(response.is_null());  // nothing appended
    EXPECT_EQ(client.lasterrornum, 0u);
    EXPECT_GT(client.elapsed, 0.0);
    EXPECT_TRUE(client.idle());
}

// Ten hops deliver the 12-byte end of chain; the eleventh makes WinHttpReceiveResponse fail with
// 12156.
TEST_F(transfer, FollowsRedirectsUpToTen) {
    probe client;
    host::blob response;
    EXPECT_EQ(client.geturl(u(url("/_/chain/10")), response), 12u);
    EXPECT_EQ(bytes(response), "end of chain");
    host::blob loop;
    EXPECT_EQ(client.geturl(u(url("/_/chain/11")), loop), 0u);
    EXPECT_EQ(client.lasterrornum, 12156u);
    EXPECT_EQ(text_of(client.lasterrortext),
              "WinHttpReceiveResponse:\r\n\r\nThe HTTP redirect request failed\r\n");
    EXPECT_TRUE(client.idle());
}

// A redirect to ftp fails with the same 12156 as too many redirects.
TEST_F(transfer, RefusesARedirectToAnotherScheme) {
    probe client;
    host::blob response;
    EXPECT_EQ(client.geturl(u(url("/_/redirect?to=ftp://127.0.0.1/x")), response), 0u);
    EXPECT_EQ(client.lasterrornum, 12156u);
}

// URL forms: the request goes to the server and port the URL names, with the path and query
// as the object. A "://" counts only as the scheme's separator at the start.
TEST_F(transfer, UrlFormsReachTheNamedServer) {
    const std::string port = std::to_string(server->port());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:" + port + "/_/echo/files/update.zip", "/_/echo/files/update.zip"},
        {"HTTP://127.0.0.1:" + port + "/_/echo", "/_/echo"},
        {"127.0.0.1:" + port + "/_/echo/a/b", "/_/echo/a/b"},
        {"ftp://127.0.0.1:" + port + "/_/echo", "/_/echo"},
        {"http://127.0.0.1:" + port + "/_/echo?u=http://mirror/f", "/_/echo?u=http://mirror/f"},
        {"127.0.0.1:" + port + "/_/echo?u=http://mirror:1/f", "/_/echo?u=http://mirror:1/f"},
        {"http://127.0.0.1:" + port + "/_/echo/with space", "/_/echo/with%20space"},
    };
    // A fresh client for each case, so no state carries over.
    for (const auto& [address, target] : cases) {
        probe client;
        host::blob response;
        EXPECT_GT(client.geturl(u(address), response), 0u)
            << address << " " << text_of(client.lasterrortext);
        const echoed answer(bytes(response));
        EXPECT_EQ(answer.head.substr(0, answer.head.find('\r')), "GET " + target + " HTTP/1.1");
        // The Host header carries the port as well as the address.
        EXPECT_NE(answer.head.find("\nHost: 127.0.0.1:" + port + "\n"), std::string::npos)
            << answer.head;
    }
}

// http_proxy points at the fixture server, so a request for an unresolvable .invalid host still
// arrives there. It carries the absolute URL in its request line, as a proxy receives it. The
// variable is cleared right after the call so later tests go direct.
TEST_F(transfer, TakesTheProxyFromTheEnvironment) {
    if (test_support::under_wine())
        GTEST_SKIP() << "WinHTTP takes its proxy from the system's settings, not from http_proxy";
    test_support::set_environment("http_proxy", url(""));
    probe client;
    host::blob response;
    EXPECT_GT(client.geturl(u"http://through.proxy.invalid/_/echo", response), 0u)
        << text_of(client.lasterrortext);
    test_support::set_environment("http_proxy", std::nullopt);
    const echoed answer(bytes(response));
    EXPECT_EQ(answer.head.substr(0, answer.head.find('\r')),
              "GET http://through.proxy.invalid/_/echo HTTP/1.1");
}

// With no path the root is fetched, and the fixture's folder listing names update.zip.
TEST_F(transfer, ServerWithoutObjectNameGetsTheRoot) {
    probe client;
    host::blob response;
    EXPECT_GT(client.geturl(u("http://127.0.0.1:" + std::to_string(server->port())), response), 0u);
    EXPECT_NE(bytes(response).find("update.zip"), std::string::npos);  // the folder listing
}

// The server binds ::1, and the URL it gives carries the bracketed literal with its port.
TEST(transfer_ipv6, BracketedLiteralWithPort) {
    if (!http_test::have_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    fixture_server server({.bind = "::1"});
    probe client;
    host::blob response;
    EXPECT_EQ(client.geturl(u(server.url("/_/status/200?size=7")), response), 7u)
        << text_of(client.lasterrortext);
}

// Every failure of the transfer: result 0, the failing call's name and code, handles closed.
struct failure_case {
    const char* path;
    std::uint32_t error;
    const char* function;
    // Bytes already appended to the response before the failing call.
    std::string partial_body;            // what arrived before the failure
    const char* wine_differs = nullptr;  // what Wine does instead, where it differs
};

class transfer_failure : public transfer, public testing::WithParamInterface<failure_case> {};

// elapsed is set to -1 first, to show that a failed transfer leaves it untouched. The prefix
// length is the function name plus five characters: ':' and two CRLFs. A longer text proves a
// system message follows.
TEST_P(transfer_failure, ReportsTheFailingCall) {
    const auto& c = GetParam();
    if (c.wine_differs && test_support::under_wine()) GTEST_SKIP() << "Wine: " << c.wine_differs;
    probe client;
    client.fast_timeouts();
    host::blob response = host::blob::empty();
    const auto start = std::chrono::steady_clock::now();
    client.elapsed = -1;
    EXPECT_EQ(client.geturl(u(url(c.path)), response), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(client.lasterrornum, c.error);
    EXPECT_EQ(text_of(client.lasterrortext).substr(0, std::string(c.function).size() + 5),
              std::string(c.function) + ":\r\n\r\n");
    EXPECT_GT(client.lasterrortext.size(), std::string(c.function).size() + 5);  // has a text
    EXPECT_EQ(bytes(response), c.partial_body);
    EXPECT_EQ(client.elapsed, -1);  // unchanged
    EXPECT_TRUE(client.idle());
}

// Stalls end in 12002 at whichever call was waiting. A connection that is reset, or a body shorter
// than its announced length, ends in 12030 after the bytes that did arrive. An endless redirect
// gives 12156, and an unparseable answer gives 12152.
INSTANTIATE_TEST_SUITE_P(
    servers, transfer_failure,
    testing::Values(
        failure_case{"/_/stall_headers", 12002, "WinHttpReceiveResponse", ""},
        failure_case{"/_/stall_body", 12002, "WinHttpQueryDataAvailable", "0123456789"},
        failure_case{"/_/reset", 12030, "WinHttpQueryDataAvailable", std::string(1000, 'r')},
        failure_case{"/_/lie", 12030, "WinHttpQueryDataAvailable", std::string(500, 'l')},
        failure_case{"/_/badchunk", 12030, "WinHttpQueryDataAvailable", "hello",
                     "a chunk size that is no number ends the body without an error"},
        failure_case{"/_/loop", 12156, "WinHttpReceiveResponse", ""},
        failure_case{"/_/garbage", 12152, "WinHttpReceiveResponse", ""},
        failure_case{"/_/close", 12030, "WinHttpReceiveResponse", "",
                     "a connection closed before any answer is an invalid response (12152)"}));

// The count is 32 bits: a body announced at 4 GiB or more is refused before any of it is held;
// one byte less is read (and here ends short of its length).
TEST_F(transfer, BodyOf4GiBOrMoreIsRefused) {
    // held is what the response blob must contain afterwards.
    struct length_case {
        const char* length;
        std::uint32_t error;
        const char* text;
        std::string held;
    };
    const std::string refused =
        "WinHttpReadData:\r\n\r\nThe file size exceeds the limit allowed and cannot be saved.\r\n";
    // 4294967296 is 2^32, one past what 32 bits hold, so it is refused with 223 before anything is
    // read, as is the largest 64-bit value. 4294967295 fits, so reading starts; then 500 'l' bytes
    // arrive and the short body fails with 12030.
    for (const auto& c : std::vector<length_case>{
             {"4294967296", 223, refused.c_str(), ""},
             {"18446744073709551615", 223, refused.c_str(), ""},
             {"4294967295", 12030, "WinHttpQueryDataAvailable", std::string(500, 'l')}}) {
        probe client;
        host::blob response = host::blob::empty();
        EXPECT_EQ(client.geturl(u(url("/_/lie?length=") + c.length), response), 0u);
        EXPECT_EQ(client.lasterrornum, c.error) << c.length;
        EXPECT_EQ(text_of(client.lasterrortext).substr(0, std::string(c.text).size()), c.text);
        EXPECT_EQ(bytes(response), c.held) << c.length;
        EXPECT_TRUE(client.idle());
    }
}

// At 64 MiB the body overfills the socket buffers, so with a server that never reads,
// WinHttpWriteData blocks until the send timeout gives 12002.
TEST_F(transfer, UploadToAServerThatReadsNothingTimesOut) {
    probe client;
    client.fast_timeouts();
    host::blob response;
    const auto start = std::chrono::steady_clock::now();
    const std::string body(64 << 20, 'u');  // more than the socket buffers hold
    EXPECT_EQ(
        client.posturl(u(url("/_/stall_unread")), host::blob::from_string(body), u"a/b", response),
        0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(client.lasterrornum, 12002u);
    EXPECT_EQ(text_of(client.lasterrortext).substr(0, 21), "WinHttpWriteData:\r\n\r\n");
    EXPECT_TRUE(client.idle());
}

// A second open closes the three handles of the first, so closing them again fails. Leaving scope
// runs the destructor, which closes the request of a client that never sent.
TEST_F(transfer, ReopeningReleasesTheUnsentRequest) {
    probe client;
    ASSERT_TRUE(client.open(u"GET", u(url("/_/empty"))));
    const std::uint32_t first[] = {client.iul_request, client.iul_connect, client.iul_session};
    ASSERT_TRUE(client.open(u"GET", u(url("/_/empty"))));
    for (const std::uint32_t handle : first) {
        EXPECT_FALSE(platform::WinHttpCloseHandle(handle)) << handle;  // already closed
    }
    std::uint32_t last = 0;
    {
        probe dropped;
        ASSERT_TRUE(dropped.open(u"GET", u(url("/_/empty"))));
        last = dropped.iul_request;
    }
    EXPECT_FALSE(platform::WinHttpCloseHandle(last));  // the destructor closed it
}

// Nothing listens on the unused port, so the send fails with 12029 and the handles end closed.
TEST(transfer_errors, RefusedConnectionFailsTheSend) {
    probe client;
    client.fast_timeouts();
    host::blob response;
    const auto port = http_test::unused_port();
    EXPECT_EQ(client.geturl(u("http://127.0.0.1:" + std::to_string(port) + "/x"), response), 0u);
    EXPECT_EQ(client.lasterrornum, 12029u);
    EXPECT_EQ(
        text_of(client.lasterrortext),
        "WinHttpSendRequest:\r\n\r\nA connection with the server could not be established\r\n");
    EXPECT_TRUE(client.idle());
}

TEST(transfer_errors, HostlessUrlFailsTheConnection) {
    probe client;
    host::blob response;
    EXPECT_FALSE(client.open(u"GET", u"http:///x"));
    EXPECT_EQ(client.lasterrornum, 12005u);
    EXPECT_EQ(text_of(client.lasterrortext), "WinHttpConnect:\r\n\r\nThe URL is invalid.\r\n");
    EXPECT_TRUE(client.idle());
    EXPECT_EQ(client.geturl(u"http://", response), 0u);
    EXPECT_TRUE(response.is_null());
}

// Sending before open fails with 6 at WinHttpSendRequest. The text form send returns 0 and leaves
// responsetext empty.
TEST(transfer_errors, SendWithoutOpenFailsWithInvalidHandle) {
    probe client;
    host::blob response;
    EXPECT_EQ(client.senddata(host::blob::empty(), response), 0u);
    EXPECT_EQ(client.lasterrornum, 6u);
    EXPECT_TRUE(client.send(u"x") == 0 && client.responsetext.empty());
    if (test_support::under_wine()) GTEST_SKIP() << wine_words_system_texts;
    EXPECT_EQ(text_of(client.lasterrortext),
              "WinHttpSendRequest:\r\n\r\nThe handle is invalid.\r\n");
}

// --- Upload ---------------------------------------------------------------------------------

struct recorded_message {
    std::uint32_t message;
    std::uintptr_t word;
    std::intptr_t long_param;
    bool operator==(const recorded_message&) const = default;
};

// Records, in order, every message sent to the registered target. The target is unregistered on
// destruction, and handle() narrows it to the 32-bit form that setwriteprogress takes.
class progress_target {
  public:
    progress_target()
        : handle_(host::register_message_target(
              [this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
                  messages.push_back({m, w, l});
              })) {}
    ~progress_target() { host::unregister_message_target(handle_); }
    std::int32_t handle() const { return static_cast<std::int32_t>(handle_); }
    std::vector<recorded_message> messages;

  private:
    std::uint32_t handle_;
};

// Length and type come from the call, and the User-Agent is n_winhttp. No Accept or Expect header
// is sent.
TEST_F(transfer, PostSendsLengthTypeAndBodyIntact) {
    probe client;
    host::blob response;
    const std::string body = "0123456789";
    EXPECT_GT(
        client.posturl(u(url("/_/echo")), host::blob::from_string(body), u"text/x-test", response),
        0u);
    const echoed answer(bytes(response));
    EXPECT_EQ(answer.head.substr(0, answer.head.find('\r')), "POST /_/echo HTTP/1.1");
    EXPECT_NE(answer.head.find("\nContent-Length: 10\n"), std::string::npos) << answer.head;
    EXPECT_NE(answer.head.find("\nContent-Type: text/x-test\n"), std::string::npos);
    EXPECT_NE(answer.head.find("\nUser-Agent: n_winhttp\n"), std::string::npos);
    EXPECT_EQ(answer.count("Accept:"), 0u);
    EXPECT_EQ(answer.count("Expect:"), 0u);
    EXPECT_EQ(answer.body, body);
}

// The upload goes in chunks of at most 8192 bytes, with one message after each chunk. Its word is
// the bytes sent so far plus 1, and its long parameter is the total. For example, 20000 bytes go
// out as 8192, 8192 and 3616, giving words 8193, 16385 and 20001; an empty body gives no message.
// The message number is 5, the low 16 bits of 0x10005.
TEST_F(transfer, UploadProgressReportsEveryChunk) {
    struct upload_case {
        std::size_t size;
        std::vector<std::uintptr_t> words;
    };
    for (const auto& c : std::vector<upload_case>{{0, {}},
                                                  {1, {2}},
                                                  {8192, {8193}},
                                                  {8193, {8193, 8194}},
                                                  {20000, {8193, 16385, 20001}}}) {
        progress_target target;
        probe client;
        client.setwriteprogress(target.handle(), 0x10005);  // sent as its low 16 bits
        std::string body(c.size, 'b');
        // Fills the body with a repeating a–z pattern, so a misplaced or dropped chunk shows in
        // the echo.
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        host::blob response;
        ASSERT_GT(
            client.posturl(u(url("/_/echo")), host::blob::from_string(body), u"a/b", response), 0u);
        EXPECT_EQ(echoed(bytes(response)).body, body) << c.size;
        std::vector<recorded_message> expected;
        for (const auto word : c.words)
            expected.push_back({5u, word, static_cast<std::intptr_t>(c.size)});
        EXPECT_EQ(target.messages, expected) << c.size;
    }
}

// Handles 0 and -1 both mean no target, so the registered target must stay empty.
TEST_F(transfer, NoProgressWithoutATarget) {
    progress_target target;
    for (const std::int32_t handle : {0, -1}) {
        probe client;
        client.setwriteprogress(handle, 7);
        host::blob response;
        EXPECT_GT(
            client.posturl(u(url("/_/echo")), host::blob::from_string("xyz"), u"a/b", response),
            0u);
    }
    EXPECT_TRUE(target.messages.empty());
}

// Header names are trimmed and matched without regard to case, so the second call replaces the
// first. Only one header remains, holding "second". The lowercase method "put" still goes out as
// PUT.
TEST_F(transfer, HeaderIsReplacedNotDuplicated) {
    probe client;
    ASSERT_TRUE(client.open(u"put", u(url("/_/echo"))));
    EXPECT_TRUE(client.setrequestheader(u"  X-Test ", u" first "));
    EXPECT_TRUE(client.setrequestheader(u"x-test", u"second"));
    EXPECT_TRUE(client.setrequestheader(u"Content-Length", u"4"));
    EXPECT_GT(client.send(u"body"), 0u);
    const echoed answer(text_of(client.responsetext));
    EXPECT_EQ(answer.head.substr(0, answer.head.find('\r')), "PUT /_/echo HTTP/1.1");
    EXPECT_EQ(answer.count("X-Test:") + answer.count("x-test:"), 1u) << answer.head;
    EXPECT_NE(answer.head.find(": second\n"), std::string::npos);
    EXPECT_EQ(answer.body, "body");
}

// A body with no Content-Length announced fails at WinHttpWriteData with 87, leaves responsetext
// empty and closes the handles.
TEST_F(transfer, BodyWithoutAnnouncedLengthIsRefused) {
    probe client;
    ASSERT_TRUE(client.open(u"POST", u(url("/_/echo"))));
    EXPECT_EQ(client.send(u"unannounced"), 0u);
    EXPECT_EQ(client.lasterrornum, 87u);
    EXPECT_EQ(text_of(client.lasterrortext).substr(0, 21), "WinHttpWriteData:\r\n\r\n");
    EXPECT_TRUE(client.responsetext.empty());
    EXPECT_TRUE(client.idle());
}

TEST_F(transfer, SendEncodesTextAsUtf8AndDecodesTheAnswer) {
    probe client;
    ASSERT_TRUE(client.open(u"POST", u(url("/_/echo"))));
    const host::ustring text = u"Año € \U0001F600";
    // The announced length is the UTF-8 byte count, 13 here: 'ñ' takes 2 bytes, '€' 3 and the
    // emoji 4.
    client.setrequestheader(u"Content-Length", u(std::to_string(host::to_utf8(text).size())));
    EXPECT_GT(client.send(text), 0u);
    // The answer is decoded in the ANSI code page: encoded back, it is the bytes sent.
    EXPECT_EQ(echoed(host::to_codepage(client.responsetext)).body, host::to_utf8(text));
}

// 1 MiB of arbitrary bytes survives the decode and re-encode through the ANSI code page unchanged.
TEST_F(transfer, ResponseTextSurvivesInvalidBytes) {
    probe client;
    ASSERT_TRUE(client.open(u"GET", u(url("/update.zip"))));
    EXPECT_EQ(client.send(), 1u << 20);
    EXPECT_EQ(host::to_codepage(client.responsetext), file("update.zip"));
}

// A space in a header name makes WinHttpAddRequestHeaders fail with 87, and the request is
// abandoned with all handles closed.
TEST_F(transfer, BadHeaderAbandonsTheRequest) {
    probe client;
    ASSERT_TRUE(client.open(u"GET", u(url("/_/echo"))));
    EXPECT_FALSE(client.setrequestheader(u"Bad Name", u"v"));
    EXPECT_EQ(client.lasterrornum, 87u);
    EXPECT_TRUE(client.idle());
    if (test_support::under_wine()) GTEST_SKIP() << wine_words_system_texts;
    EXPECT_EQ(text_of(client.lasterrortext),
              "WinHttpAddRequestHeaders:\r\n\r\nThe parameter is incorrect.\r\n");
}

// CRLF, a bare LF or a bare CR inside a value each become a separate header line on the wire.
TEST_F(transfer, HeaderLineBreaksNeverReachTheWire) {
    probe client;
    ASSERT_TRUE(client.open(u"GET", u(url("/_/echo"))));
    // A break inside a value starts a new header line; a bare LF or CR does too.
    EXPECT_TRUE(client.setrequestheader(u"X-One", u"a\r\nX-Two: b\nX-Three: c"));
    EXPECT_GT(client.send(), 0u);
    const echoed answer(text_of(client.responsetext));
    EXPECT_NE(answer.head.find("\nX-One: a\n"), std::string::npos) << answer.head;
    EXPECT_NE(answer.head.find("\nX-Two: b\n"), std::string::npos);
    EXPECT_NE(answer.head.find("\nX-Three: c\n"), std::string::npos);
}

// --- Timer ----------------------------------------------------------------------------------

TEST(timer, ElapsedIsZeroWithoutFrequency) {
    // With a frequency of 0, perfend returns 0 instead of dividing by it.
    probe client;
    client.iul_frequency = 0;
    client.perfbegin();
    EXPECT_EQ(client.perfend(), 0.0);
}

// Moving iul_begin back by whole seconds' worth of ticks fakes a long run. For example, at
// 10000000 ticks a second, seconds = 8589934592 / 10000000 + 1 = 859, which is past 2^33 ticks, so
// a result between 859 and 860 shows the high bits are counted.
TEST(timer, CountsBeyondTheLowWordOfTheCounter) {
    probe client;
    ASSERT_GT(client.iul_frequency, 0u);
    // Began this many whole seconds ago: more than 2^33 ticks, whatever the counter's rate.
    const std::uint64_t seconds = (std::uint64_t{1} << 33) / client.iul_frequency + 1;
    client.perfbegin();
    client.iul_begin -= seconds * client.iul_frequency;
    const double elapsed = client.perfend();
    EXPECT_GE(elapsed, static_cast<double>(seconds));
    EXPECT_LT(elapsed, static_cast<double>(seconds + 1));
}

}  // namespace
