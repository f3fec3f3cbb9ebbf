// The multipart/byteranges reader on bodies written out by hand: line ends, boundaries,
// parts out of place, bodies cut short, and every body fed in pieces of several sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "http/byteranges_reader.h"
#include "http/range_checks.h"

namespace {

using http::byteranges_reader;

// Expected parameter value, or nullopt when the content type must yield none.
struct boundary_case {
    const char* content_type;
    std::optional<std::string> boundary;
};

class byteranges_boundary : public testing::TestWithParam<boundary_case> {};

TEST_P(byteranges_boundary, IsReadFromTheContentType) {
    EXPECT_EQ(http::byteranges_boundary(GetParam().content_type), GetParam().boundary);
}

// As the expected values show: the media type and parameter names match regardless of case, quoted
// values undo backslash escapes and may contain semicolons, and an unterminated, empty or missing
// boundary gives nothing, as does any other media type.
INSTANTIATE_TEST_SUITE_P(
    types, byteranges_boundary,
    testing::Values(boundary_case{"multipart/byteranges; boundary=00000000001", "00000000001"},
                    boundary_case{"Multipart/ByteRanges;BOUNDARY=\"a b\\\"c\"", "a b\"c"},
                    boundary_case{"multipart/byteranges; charset=x; boundary=\"q;r\"", "q;r"},
                    boundary_case{"multipart/byteranges; boundary=\"open", std::nullopt},
                    boundary_case{"multipart/byteranges; boundary=\"\"", std::nullopt},
                    boundary_case{"multipart/byteranges", std::nullopt},
                    boundary_case{"text/plain; boundary=abc", std::nullopt}));

// How feeding a body ended: the reader finished it, the input ran out first, or it reported the
// body malformed.
enum class ending { complete, cut_short, malformed };

struct body_case {
    const char* name;
    std::string body;
    ending end;
    // Expected only for complete bodies, as the sink's joined spans.
    std::vector<std::pair<std::uint64_t, std::string>> parts;  // offset, bytes
};

class byteranges_body : public testing::TestWithParam<body_case> {};

// The request asks for bytes 0–3 and 10–13 of 100; each body is fed in pieces of 1 byte, 3 bytes
// and whole, so the outcome must not depend on where reads split.
TEST_P(byteranges_body, PartsReachTheSink) {
    const auto& c = GetParam();
    const http::range_request asked{.ranges = {{0, 4}, {10, 4}}};
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.body.size()}) {
        range_test::received_parts got;
        const http::range_sink sink = got.sink();
        byteranges_reader reader("B", asked, sink);
        auto outcome = byteranges_reader::status::more;
        // Stops feeding at the first status other than more, so nothing is fed after an error or
        // after the end.
        for (std::size_t at = 0; at < c.body.size() && outcome == byteranges_reader::status::more;
             at += piece) {
            const std::string bytes = c.body.substr(at, piece);
            outcome =
                reader.read({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        }
        // A malformed status wins; otherwise complete() decides between a finished body and one
        // cut short.
        const ending end = outcome == byteranges_reader::status::malformed ? ending::malformed
                           : reader.complete()                             ? ending::complete
                                                                           : ending::cut_short;
        EXPECT_EQ(end, c.end) << "pieces of " << piece;
        // Parts are checked only for complete bodies; the others are judged by how they ended.
        if (c.end != ending::complete) continue;
        std::vector<std::pair<std::uint64_t, std::string>> parts;
        for (const auto& span : got.spans) parts.emplace_back(span.offset, span.bytes);
        EXPECT_EQ(parts, c.parts) << "pieces of " << piece;
        // The total comes from the "/100" of each Content-Range.
        EXPECT_EQ(reader.total(), 100u);
    }
}

const std::string first_part = "Content-Type: text/plain\r\nContent-Range: bytes 0-3/100\r\n\r\n";
const std::string second_part = "Content-Range: bytes 10-13/100\r\n\r\n";

// The cases show that a delimiter counts only at the start of a line, that trailing whitespace
// after it is allowed, and that data length follows the Content-Range, so "\n--B" is data; parts
// outside the request, spanning its gap, lacking a range, disagreeing on the total, or longer than
// their range are malformed.
INSTANTIATE_TEST_SUITE_P(
    bodies, byteranges_body,
    testing::Values(body_case{"CrLf",
                              "\r\n--B\r\n" + first_part + "abcd\r\n--B\r\n" + second_part +
                                  "efgh\r\n--B--\r\n",
                              ending::complete,
                              {{0, "abcd"}, {10, "efgh"}}},
                    body_case{"PreambleAndEpilogue",
                              "ignored\r\n--B\r\n" + first_part + "abcd\r\n--B--\r\nignored too",
                              ending::complete,
                              {{0, "abcd"}}},
                    body_case{"LongPreambleWithADelimiterInsideALine",
                              std::string(100, 'p') + "--B\n--B\r\n" + first_part + "abcd\r\n--B--",
                              ending::complete,
                              {{0, "abcd"}}},
                    body_case{"LfOnly",
                              "--B\nContent-Range: bytes 0-3/100\n\nabcd\n--B \n" +
                                  std::string("Content-Range: bytes 10-13/100\n\nefgh\n--B--\n"),
                              ending::complete,
                              {{0, "abcd"}, {10, "efgh"}}},
                    body_case{"ClosingDelimiterWithoutLineEnd",
                              "--B\r\n" + first_part + "abcd\r\n--B--",
                              ending::complete,
                              {{0, "abcd"}}},
                    body_case{"DelimiterInsideData",
                              "--B\r\n" + first_part + "\n--B\r\n--B--",
                              ending::complete,
                              {{0, "\n--B"}}},
                    body_case{"PartNotAsked",
                              "--B\r\nContent-Range: bytes 50-53/100\r\n\r\nabcd\r\n--B--\r\n",
                              ending::malformed,
                              {}},
                    body_case{"PartSpanningAGap",
                              "--B\r\nContent-Range: bytes 0-13/100\r\n\r\nabcdefghijklmn\r\n--B--",
                              ending::malformed,
                              {}},
                    body_case{"PartWithoutContentRange",
                              "--B\r\nContent-Type: text/plain\r\n\r\nabcd\r\n--B--",
                              ending::malformed,
                              {}},
                    body_case{"TotalsDisagree",
                              "--B\r\n" + first_part + "abcd\r\n--B\r\n" +
                                  "Content-Range: bytes 10-13/200\r\n\r\nefgh\r\n--B--",
                              ending::malformed,
                              {}},
                    body_case{"DataLongerThanItsRange",
                              "--B\r\n" + first_part + "abcdX\r\n--B--",
                              ending::malformed,
                              {}},
                    body_case{
                        "EndsInsideAPart", "--B\r\n" + first_part + "ab", ending::cut_short, {}},
                    body_case{"EndsWithoutClosingDelimiter",
                              "--B\r\n" + first_part + "abcd\r\n",
                              ending::cut_short,
                              {}}),
    [](const testing::TestParamInfo<body_case>& param) { return param.param.name; });

// A part covering bytes first to last inclusive, and whether the request covers it.
struct asked_case {
    const char* name;
    http::range_request request;
    std::uint64_t first, last;
    bool asked;
};

class byteranges_asked : public testing::TestWithParam<asked_case> {};

TEST_P(byteranges_asked, PartLiesWithinTheRequest) {
    const auto& c = GetParam();
    // The resource length is fixed at 100, which the suffix cases depend on.
    EXPECT_EQ(http::asked_for(c.request, c.first, c.last, 100), c.asked);
}

// {10, 10} covers 10–19, so ending at 20 falls outside; ranges that touch count as one, ranges
// with a gap do not; a suffix of 30 covers 70–99, and a suffix longer than the resource covers all
// of it.
INSTANTIATE_TEST_SUITE_P(
    parts, byteranges_asked,
    testing::Values(asked_case{"InsideOneRange", {.ranges = {{10, 10}}}, 12, 15, true},
                    asked_case{"PastItsEnd", {.ranges = {{10, 10}}}, 12, 20, false},
                    asked_case{
                        "AdjacentRangesMerged", {.ranges = {{10, 10}, {20, 5}}}, 10, 24, true},
                    asked_case{"AcrossAGap", {.ranges = {{10, 10}, {21, 5}}}, 10, 25, false},
                    asked_case{"TheSuffix", {.suffix = 30}, 70, 99, true},
                    asked_case{"BeforeTheSuffix", {.suffix = 30}, 69, 99, false},
                    asked_case{"SuffixLongerThanTheResource", {.suffix = 500}, 0, 99, true}),
    [](const testing::TestParamInfo<asked_case>& param) { return param.param.name; });

}  // namespace
