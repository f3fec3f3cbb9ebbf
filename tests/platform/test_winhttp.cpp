// The WinHTTP stand-ins on their own: handle checks, call order, header rules, body length.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/kernel32.h"
#include "platform/winhttp.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

using namespace platform;

// A session, connection and request on 127.0.0.1, by default on a port never contacted.
struct prepared {
    // Each handle stays 0 if its open fails, and a 0 handle makes every later call on it fail.
    hinternet session = 0, connect = 0, request = 0;
    explicit prepared(const char16_t* verb = u"GET", std::uint16_t port = 9,
                      const host::ustring& object = u"x") {
        const host::ustring agent = u"test", name = u"127.0.0.1", method = verb;
        // Each step takes the handle made by the one before, so a failed open passes 0 on to the
        // later ones.
        session = WinHttpOpen(&agent, winhttp_access_type_no_proxy, nullptr, nullptr, 0);
        connect = WinHttpConnect(session, name, port, 0);
        request = WinHttpOpenRequest(connect, &method, &object, nullptr, nullptr, nullptr, 0);
    }
    // Closes in the reverse order of opening. A handle that a test already closed is closed again
    // here, and that call just fails.
    ~prepared() {
        WinHttpCloseHandle(request);
        WinHttpCloseHandle(connect);
        WinHttpCloseHandle(session);
    }
};

// Handle 0 is never handed out, so it gets error_invalid_handle. A closed request gets the same
// code from a second close and from a query.
TEST(winhttp, UnknownAndClosedHandlesAreInvalid) {
    dword count = 0;
    char buffer[4];
    SetLastError(0);
    EXPECT_FALSE(WinHttpReadData(0, buffer, 4, count));
    EXPECT_EQ(GetLastError(), error_invalid_handle);
    prepared p;
    ASSERT_NE(p.request, 0u);
    EXPECT_TRUE(WinHttpCloseHandle(p.request));
    SetLastError(0);
    EXPECT_FALSE(WinHttpCloseHandle(p.request));
    EXPECT_EQ(GetLastError(), error_invalid_handle);
    EXPECT_FALSE(WinHttpQueryDataAvailable(p.request, count));
    EXPECT_EQ(GetLastError(), error_invalid_handle);
}

// These handles are live but of the wrong kind: a request where a session is wanted, and a
// connection for WinHttpSetTimeouts. Both give incorrect-handle-type, not invalid-handle.
TEST(winhttp, HandleOfAnotherKindIsRefused) {
    prepared p;
    const host::ustring name = u"127.0.0.1";
    SetLastError(0);
    EXPECT_EQ(WinHttpConnect(p.request, name, 80, 0), 0u);
    EXPECT_EQ(GetLastError(), error_winhttp_incorrect_handle_type);
    EXPECT_FALSE(WinHttpSetTimeouts(p.connect, 1, 1, 1, 1));
    EXPECT_EQ(GetLastError(), error_winhttp_incorrect_handle_type);
}

// The request has not been sent yet, so receiving a response or writing body data is refused as
// being in the wrong state.
TEST(winhttp, CallsOutOfOrderAreRefused) {
    prepared p;
    dword count = 0;
    SetLastError(0);
    EXPECT_FALSE(WinHttpReceiveResponse(p.request, 0));
    EXPECT_EQ(GetLastError(), error_winhttp_incorrect_handle_state);
    EXPECT_FALSE(WinHttpWriteData(p.request, "x", 1, count));
    EXPECT_EQ(GetLastError(), error_winhttp_incorrect_handle_state);
}

TEST(winhttp, BadArgumentsAreRefused) {
    const host::ustring agent = u"a";
    SetLastError(0);
    EXPECT_EQ(WinHttpOpen(&agent, 2, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), error_invalid_parameter);
    // Asking for asynchronous mode fails as well.
    EXPECT_EQ(WinHttpOpen(&agent, 0, nullptr, nullptr, winhttp_flag_async), 0u);
    prepared p;
    // A timeout of -2 is out of range.
    EXPECT_FALSE(WinHttpSetTimeouts(p.session, -2, 0, 0, 0));
    EXPECT_EQ(GetLastError(), error_invalid_parameter);
    // Each of these names is refused as an invalid URL: an empty name, a name with a blank, a
    // path, user info, or a port. The port is passed separately.
    for (const char16_t* name :
         {u"", u"a b", u"host/x", u"user@host", u"host:80", u"a:80", u"[::1]:80"}) {
        SetLastError(0);
        EXPECT_EQ(WinHttpConnect(p.session, name, 80, 0), 0u) << host::to_utf8(name);
        EXPECT_EQ(GetLastError(), error_winhttp_invalid_url);
    }
    // A bare IPv6 address is accepted with or without brackets, and so are plain host names,
    // including ones with a hyphen.
    for (const char16_t* name : {u"::1", u"[::1]", u"localhost", u"ex-ample.org"}) {
        const hinternet connect = WinHttpConnect(p.session, name, 80, 0);
        EXPECT_NE(connect, 0u) << host::to_utf8(name);
        WinHttpCloseHandle(connect);
    }
    // A verb holding blanks and CR LF would add lines to the request. It is refused with invalid
    // parameter.
    const host::ustring verb = u"GET /evil HTTP/1.1\r\nX:", object = u"x";
    EXPECT_EQ(WinHttpOpenRequest(p.connect, &verb, &object, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), error_invalid_parameter);
}

// A length of 0xFFFFFFFF means the whole text is used. A line of text may hold several headers
// separated by CR LF.
TEST(winhttp, HeaderModifiers) {
    prepared p;
    EXPECT_TRUE(
        WinHttpAddRequestHeaders(p.request, u"A: 1\r\nB: 2", 0xFFFFFFFFu, winhttp_addreq_flag_add));
    SetLastError(0);
    // Header names match without regard to case, so "a" collides with the "A" added above.
    EXPECT_FALSE(
        WinHttpAddRequestHeaders(p.request, u"a: 3", 0xFFFFFFFFu, winhttp_addreq_flag_add_if_new));
    EXPECT_EQ(GetLastError(), error_winhttp_header_already_exists);
    // Replace needs the header to exist already, and C was never added.
    EXPECT_FALSE(
        WinHttpAddRequestHeaders(p.request, u"C: 3", 0xFFFFFFFFu, winhttp_addreq_flag_replace));
    EXPECT_EQ(GetLastError(), error_winhttp_header_not_found);
    EXPECT_FALSE(WinHttpAddRequestHeaders(p.request, u"no colon here", 0xFFFFFFFFu,
                                          winhttp_addreq_flag_add));
    EXPECT_EQ(GetLastError(), error_invalid_parameter);
    // An empty header text is refused too.
    EXPECT_FALSE(WinHttpAddRequestHeaders(p.request, u"", 0xFFFFFFFFu, winhttp_addreq_flag_add));
    // The length bounds the text: only "D: 4" is read.
    EXPECT_TRUE(
        WinHttpAddRequestHeaders(p.request, u"D: 4\r\nBad Header", 4, winhttp_addreq_flag_add));
}

// Content-Length announces 2 bytes, but the call offers 3 bytes of body.
TEST(winhttp, BodyLongerThanAnnouncedIsRefused) {
    prepared p(u"POST");
    // The server at port 9 is never reached: the length check comes first.
    EXPECT_TRUE(WinHttpAddRequestHeaders(p.request, u"Content-Length: 2", 0xFFFFFFFFu,
                                         winhttp_addreq_flag_add));
    SetLastError(0);
    EXPECT_FALSE(WinHttpSendRequest(p.request, nullptr, 0, "abc", 3, 0, 0));
    EXPECT_EQ(GetLastError(), error_invalid_parameter);
}

// The fixture's lie route is asked to announce 4294967296, one more than the largest 32-bit value.
// The 32-bit number query then reports the header as not found, while the 64-bit query returns the
// value and sets size to 8 bytes.
TEST(winhttp, ContentLengthBeyond32BitsNeedsTheWideQuery) {
    const http_test::fixture_server server;
    const prepared p(u"GET", server.port(), u"/_/lie?length=4294967296");
    ASSERT_TRUE(WinHttpSendRequest(p.request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(p.request, 0));
    std::uint32_t narrow = 0;
    dword size = sizeof narrow;
    SetLastError(0);
    EXPECT_FALSE(WinHttpQueryHeaders(p.request,
                                     winhttp_query_content_length | winhttp_query_flag_number,
                                     nullptr, &narrow, size, nullptr));
    EXPECT_EQ(GetLastError(), error_winhttp_header_not_found);
    std::uint64_t wide = 0;
    size = sizeof wide;
    EXPECT_TRUE(WinHttpQueryHeaders(p.request,
                                    winhttp_query_content_length | winhttp_query_flag_number64,
                                    nullptr, &wide, size, nullptr));
    EXPECT_EQ(wide, 4294967296u);
    EXPECT_EQ(size, 8u);
}

// A call blocked on a request ends as cancelled when another thread closes the request.
TEST(winhttp, ClosingARequestAbortsTheCallWaitingOnIt) {
    // The request is sent before the closer thread starts, so the later ReceiveResponse call is
    // the one left waiting on the silent listener.
    if (test_support::under_wine())
        GTEST_SKIP() << "Wine: WinHttpSendRequest itself waits for the response headers, and "
                        "closing the request from another thread does not end that wait";
    const http_test::silent_listener server;  // takes the request, never answers
    const prepared p(u"GET", server.port());
    ASSERT_TRUE(WinHttpSendRequest(p.request, nullptr, 0, nullptr, 0, 0, 0));
    // The 300 ms sleep gives ReceiveResponse time to start waiting before the handle is closed.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(WinHttpCloseHandle(p.request));
    });
    const auto start = std::chrono::steady_clock::now();
    SetLastError(0);
    EXPECT_FALSE(WinHttpReceiveResponse(p.request, 0));
    const auto waited = std::chrono::steady_clock::now() - start;
    closer.join();
    EXPECT_EQ(GetLastError(), error_winhttp_operation_cancelled);
    // 700 ms leaves 400 ms past the close, so a wait that ran on regardless of the close would
    // fail this check.
    EXPECT_LT(waited, std::chrono::milliseconds(700));
    dword count = 0;
    // Once closed by the other thread, the handle is as invalid as one closed here.
    EXPECT_FALSE(WinHttpQueryDataAvailable(p.request, count));
    EXPECT_EQ(GetLastError(), error_invalid_handle);
}

// Each code must format, with the from-system flag and a 255-character buffer, into a non-empty
// text ending in CR LF.
TEST(winhttp, EveryCodeHasAnEnglishText) {
    for (const dword code : {12002u, 12005u, 12006u, 12007u, 12017u, 12018u, 12019u, 12029u, 12030u,
                             12150u, 12152u, 12155u, 12156u, 12175u, 6u, 58u, 87u, 223u}) {
        host::ustring text;
        EXPECT_GT(FormatMessageW(format_message_from_system, 0, code, 0, text, 255, 0), 0u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), u"\r\n");
    }
}

}  // namespace
