// Reading Content-Range and the validators of a response: strict about digits, so that a
// value that says something else is never taken for a range.

#include "http/response_head.h"

#include <charconv>

namespace http {
namespace {

constexpr std::uint32_t status_ok = 200;
constexpr std::uint32_t status_partial = 206;

// Removes only spaces and tabs, at both ends; a value made only of these becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The whole of `text` as a decimal number.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    // from_chars takes no sign or leading space and reports a value past 64 bits as out of range;
    // the end check turns "12a" into nullopt rather than 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool same_ascii_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<content_range> parse_content_range(std::string_view text) {
    text = trimmed(text);
    // The unit ends at the first space, so "BYTES 0-9/10" is accepted, but a tab after the unit is
    // not; extra spaces after the first one are trimmed below.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || !same_ascii_word(text.substr(0, space), "bytes"))
        return std::nullopt;
    const std::string_view span_and_total = trimmed(text.substr(space + 1));
    const std::size_t slash = span_and_total.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view span = span_and_total.substr(0, slash);
    const std::string_view total_text = span_and_total.substr(slash + 1);

    content_range range;
    if (total_text != "*") {
        range.total = number(total_text);
        if (!range.total) return std::nullopt;
    }
    if (span == "*") {
        if (!range.total) return std::nullopt;
        range.satisfied = false;
        return range;
    }
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = number(span.substr(0, dash));
    const auto last = number(span.substr(dash + 1));
    // The span must lie inside the total: "bytes 0-499/500" passes, while "bytes 0-500/500" and
    // "bytes 9-3/10" fail.
    if (!first || !last || *first > *last || (range.total && *last >= *range.total))
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    return range;
}

host::ustring validator_of(const response_head& head) {
    // rfind at position 0 is a prefix test: an ETag beginning "W/" is weak, so Last-Modified is
    // used instead, which may be empty.
    if (!head.etag.empty() && head.etag.rfind(u"W/", 0) != 0) return head.etag;
    return head.last_modified;
}

resource_facts facts_of(const response_head& head) {
    resource_facts facts;
    facts.validator = validator_of(head);
    // A 206 counts as range support even without an Accept-Ranges header.
    facts.ranges = head.status == status_partial ||
                   same_ascii_word(host::to_utf8(head.accept_ranges), "bytes");
    // Only a 200 takes Content-Length; any other status reads the Content-Range total, and an
    // absent, unparsable or "*" total leaves length unassigned.
    if (head.status == status_ok) {
        facts.length = head.content_length;
    } else if (const auto range = parse_content_range(host::to_utf8(head.content_range))) {
        facts.length = range->total;
    }
    return facts;
}

}  // namespace http
