// n_winhttp's text and MIME helpers, and the error text of a failure.

#include <gtest/gtest.h>

#include <string>

#include "http/n_winhttp.h"
#include "platform/kernel32.h"
#include "support/test_support.h"

namespace {

struct encode_case {
    const char16_t* text;
    const char16_t* encoded;
};

class urlencode_cases : public testing::TestWithParam<encode_case> {};

// Compared as UTF-8 so that a failure prints readable text.
TEST_P(urlencode_cases, Encodes) {
    http::n_winhttp client;
    EXPECT_EQ(host::to_utf8(client.urlencode(GetParam().text)), host::to_utf8(GetParam().encoded));
}

// A space becomes '+', while '-', '_' and '.' are encoded like other symbols ("A-Z_0.9" gives
// "A%2DZ%5F0%2E9"). Characters up to U+00FF become one %XX of their code, so "é" becomes %E9.
INSTANTIATE_TEST_SUITE_P(
    texts, urlencode_cases,
    testing::Values(encode_case{u"a b", u"a+b"}, encode_case{u"A-Z_0.9", u"A%2DZ%5F0%2E9"},
                    encode_case{u"", u""}, encode_case{u"/~*?&=", u"%2F%7E%2A%3F%26%3D"},
                    encode_case{u"é", u"%E9"}, encode_case{u"\x7f\x80\xff", u"%7F%80%FF"},
                    encode_case{u"\t\r\n", u"%09%0D%0A"},
                    // Beyond Latin-1: the UTF-8 bytes of the character.
                    encode_case{u"€", u"%E2%82%AC"}, encode_case{u"Ā", u"%C4%80"},
                    encode_case{u"x\U0001F600y", u"x%F0%9F%98%80y"}));

// Each '.' becomes the three characters "%2E", so 40000 dots give 120000 characters, and the last
// three start at 119997.
TEST(urlencode, LongTextIsEncodedWhole) {
    http::n_winhttp client;
    const host::ustring text(40000, u'.');
    const host::ustring encoded = client.urlencode(text);
    ASSERT_EQ(encoded.size(), 120000u);
    EXPECT_EQ(encoded.substr(119997), u"%2E");
}

// The digit count sets the width even far beyond what the number needs: 400 digits means 397 zeros
// followed by ABC.
TEST(hex, ManyDigitsArePaddedWithZeros) {
    http::n_winhttp client;
    EXPECT_EQ(client.hex(0xABC, 400), host::ustring(397, u'0') + u"ABC");
}

// digits is signed, so both zero and negative counts are tested.
struct hex_case {
    std::uint32_t number;
    std::int16_t digits;
    const char16_t* text;
};

class hex_cases : public testing::TestWithParam<hex_case> {};

TEST_P(hex_cases, Formats) {
    http::n_winhttp client;
    EXPECT_EQ(host::to_utf8(client.hex(GetParam().number, GetParam().digits)),
              host::to_utf8(GetParam().text));
}

// The digit count fixes the width: 10 in four digits is "000A". A count of zero or less gives
// empty text.
INSTANTIATE_TEST_SUITE_P(numbers, hex_cases,
                         testing::Values(hex_case{255, 2, u"FF"}, hex_case{10, 1, u"A"},
                                         hex_case{10, 4, u"000A"}, hex_case{5, 0, u""},
                                         hex_case{5, -3, u""}, hex_case{0, 3, u"000"},
                                         hex_case{0xFFFFFFFFu, 8, u"FFFFFFFF"},
                                         hex_case{0x12AB, 4, u"12AB"}, hex_case{256, 2, u"G0"},
                                         hex_case{1, 10, u"0000000001"}));

// With data present the content is sniffed, and a successful lookup leaves lasterrornum at 0.
TEST(mime, SniffsText) {
    http::n_winhttp client;
    EXPECT_EQ(client.getmimetype(u"notes.txt", host::ustring(u"plain words")), u"text/plain");
    EXPECT_EQ(client.lasterrornum, 0u);
}

// With empty data only the name decides, even a URL whose extension is followed by a query
// ("a.pdf?x=1").
TEST(mime, NameDecidesWithoutData) {
    if (test_support::under_wine())
        GTEST_SKIP() << "Wine: its registry gives no Content Type for .html and .pdf";
    http::n_winhttp client;
    EXPECT_EQ(client.getmimetype(u"C:\\web\\index.html", host::blob::empty()), u"text/html");
    EXPECT_EQ(client.getmimetype(u"http://server/a.pdf?x=1", host::blob::empty()),
              u"application/pdf");
    EXPECT_EQ(client.lasterrornum, 0u);
}

// The string outlives the call, so its address stays readable. Address 0 gives empty text.
TEST(mime, CopiesTheTextAtAnAddress) {
    http::n_winhttp client;
    const host::ustring text = u"text/plain";
    EXPECT_EQ(client.stringfromptr(reinterpret_cast<std::uintptr_t>(text.c_str())), text);
    EXPECT_EQ(client.stringfromptr(0), u"");
}

// geterrormsg reads the thread's last error, so SetLastError comes just before each call. It
// returns that code and builds "name:", two CRLFs, then the system text and a CRLF. When no system
// text exists, only the first part is built.
TEST(error_text, NameColonBreaksAndTheSystemText) {
    http::n_winhttp client;
    host::ustring text;
    platform::SetLastError(12002);
    EXPECT_EQ(client.geterrormsg(u"WinHttpReadData", text), 12002u);
    EXPECT_EQ(host::to_utf8(text), "WinHttpReadData:\r\n\r\nThe operation timed out\r\n");
    platform::SetLastError(99999);  // no system text for this code
    EXPECT_EQ(client.geterrormsg(u"Nothing", text), 99999u);
    EXPECT_EQ(host::to_utf8(text), "Nothing:\r\n\r\n");
}

}  // namespace
