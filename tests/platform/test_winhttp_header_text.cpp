// Text queries of a response's headers: the value as UTF-16 with its zero, the sizes in bytes
// WinHTTP gives, and the codes for a missing header and a buffer too small.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/kernel32.h"
#include "platform/winhttp.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

using namespace platform;

// One query: the info level, the header name passed for the custom query (null for the others),
// and the expected value, or nullopt when the header must be reported missing.
struct text_case {
    const char* name;
    dword query;
    const char16_t* header;  // of the custom query
    std::optional<std::u16string> value;
};

class winhttp_header_text : public testing::TestWithParam<text_case> {};

TEST_P(winhttp_header_text, AnswersAsWinHttp) {
    const auto& c = GetParam();
    test_support::temp_dir files;
    // A 1000-byte file served through the ranges route. The request for bytes 0-9 gets
    // Content-Range "bytes 0-9/1000" and Content-Length 10, and the etag parameter supplies the
    // ETag.
    test_support::write_file(files / "resource.bin", std::string(1000, 'r'));
    const http_test::fixture_server server({.root = files.path()});
    const host::ustring agent = u"test", host_name = u"127.0.0.1", verb = u"GET",
                        object = u"/_/ranges/resource.bin?etag=%22abc%22";
    const hinternet session =
        WinHttpOpen(&agent, winhttp_access_type_no_proxy, nullptr, nullptr, 0);
    const hinternet connect = WinHttpConnect(session, host_name, server.port(), 0);
    const hinternet request =
        WinHttpOpenRequest(connect, &verb, &object, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(WinHttpAddRequestHeaders(request, u"Range: bytes=0-9", 0xFFFFFFFFu,
                                         winhttp_addreq_flag_add));
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request, 0));

    const host::ustring name = c.header ? c.header : u"";
    // The standard queries get a null name pointer, and the custom queries get the header name.
    const host::ustring* name_argument = c.header ? &name : nullptr;
    dword size = 0;
    SetLastError(0);
    // A query without a buffer always fails. For a present header it reports the needed size.
    EXPECT_FALSE(WinHttpQueryHeaders(request, c.query, name_argument, nullptr, size, nullptr));
    if (!c.value) {
        EXPECT_EQ(GetLastError(), error_winhttp_header_not_found);
    } else {
        // The value plus its terminating zero, in bytes. For "bytes" this is (5 + 1) * 2 = 12.
        const dword needed = static_cast<dword>((c.value->size() + 1) * sizeof(char16_t));
        EXPECT_EQ(GetLastError(), error_insufficient_buffer);
        EXPECT_EQ(size, needed);
        std::u16string text(c.value->size() + 1, u'?');
        // A buffer one byte short must still fail, so the terminator counts toward the needed
        // size.
        size = needed - 1;
        EXPECT_FALSE(
            WinHttpQueryHeaders(request, c.query, name_argument, text.data(), size, nullptr));
        EXPECT_EQ(GetLastError(), error_insufficient_buffer);
        size = needed;
        EXPECT_TRUE(
            WinHttpQueryHeaders(request, c.query, name_argument, text.data(), size, nullptr));
        // On success the size leaves out the terminator: for "bytes", 12 - 2 = 10.
        EXPECT_EQ(size, needed - sizeof(char16_t));
        EXPECT_EQ(text, *c.value + u'\0');
    }
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connect);
    WinHttpCloseHandle(session);
}

// Each case is named after its first field, for example
// queries/winhttp_header_text.AnswersAsWinHttp/ETag.
INSTANTIATE_TEST_SUITE_P(
    queries, winhttp_header_text,
    testing::Values(
        text_case{"ETag", winhttp_query_etag, nullptr, u"\"abc\""},
        text_case{"AcceptRanges", winhttp_query_accept_ranges, nullptr, u"bytes"},
        text_case{"ContentRange", winhttp_query_content_range, nullptr, u"bytes 0-9/1000"},
        text_case{"CustomInAnyCase", winhttp_query_custom, u"content-LENGTH", u"10"},
        text_case{"MissingContentType", winhttp_query_content_type, nullptr, std::nullopt},
        text_case{"MissingCustom", winhttp_query_custom, u"X-Missing", std::nullopt}),
    [](const testing::TestParamInfo<text_case>& param) { return param.param.name; });

}  // namespace
