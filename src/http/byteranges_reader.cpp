// Servers write the parts of a multipart/byteranges body with CR LF line ends, some with bare
// LF; some end the body right after the closing delimiter, without a line end. Each part's
// data is exactly as long as its Content-Range says, so the data is passed on as it comes and
// only the text between parts is held, up to a bound.

#include "http/byteranges_reader.h"

#include <algorithm>

#include "http/response_head.h"

namespace http {
namespace {

// The text between two parts' data (delimiter, part headers) or before the first part may not
// grow beyond this.
constexpr std::size_t largest_part_head = 16 * 1024;
// RFC 2046 allows boundaries of 1 to 70 characters.
constexpr std::size_t longest_boundary = 70;

// Lowers ASCII letters only; every other byte is returned unchanged, so the result never depends
// on a locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive match for header names and media types; strings of different lengths never
// match.
bool same_words(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// Strips spaces and tabs from both ends only, never from the middle.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// True when `held` could still grow into `expected`.
bool may_become(std::string_view held, std::string_view expected) {
    // A strict prefix: when `held` already equals `expected` this is false, because the caller has
    // tested for a full match first. For example, held "\r\n-" against "\r\n--ab" is true.
    return held.size() < expected.size() && expected.substr(0, held.size()) == held;
}

}  // namespace

// For example, `multipart/byteranges; charset=x; boundary="a\"b"` skips the charset parameter and
// yields `a"b`.
std::optional<std::string> byteranges_boundary(std::string_view content_type) {
    const std::size_t semicolon = content_type.find(';');
    if (!same_words(trimmed(content_type.substr(0, semicolon)), "multipart/byteranges"))
        return std::nullopt;
    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view() : content_type.substr(semicolon);
    while (!rest.empty()) {
        // Each pass starts on a ";". The check below keeps this true, since after a value only ";"
        // or the end may follow.
        rest.remove_prefix(1);  // the ";" before the parameter
        const std::size_t equals = rest.find('=');
        // A parameter without "=" makes the whole type unusable, not just that parameter.
        if (equals == std::string_view::npos) return std::nullopt;
        const bool is_boundary = same_words(trimmed(rest.substr(0, equals)), "boundary");
        rest = trimmed(rest.substr(equals + 1));
        std::string value;
        if (!rest.empty() && rest.front() == '"') {
            std::size_t at = 1;
            for (; at < rest.size() && rest[at] != '"'; ++at) {
                // A backslash takes the next character literally. A backslash in the last place is
                // kept as it is, and the loop then reaches the end without a closing quote.
                if (rest[at] == '\\' && at + 1 < rest.size()) ++at;
                value += rest[at];
            }
            if (at == rest.size()) return std::nullopt;  // no closing quote
            rest = trimmed(rest.substr(at + 1));
        } else {
            const std::size_t end = rest.find(';');
            value = std::string(trimmed(rest.substr(0, end)));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        }
        // Text left after a value, such as `boundary="x" y`, rejects the type.
        if (!rest.empty() && rest.front() != ';') return std::nullopt;
        if (is_boundary) {
            // The first boundary parameter decides. An empty or over-long value is rejected
            // without looking at later parameters.
            if (value.empty() || value.size() > longest_boundary) return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

bool asked_for(const range_request& request, std::uint64_t first, std::uint64_t last,
               std::optional<std::uint64_t> total) {
    if (request.ranges.empty()) {
        // A suffix request can be judged only with the total known, and the part must end inside
        // the resource.
        if (!total || last >= *total) return false;
        // For example, total 1000 and suffix 100 accept parts starting at 900 or later; a suffix
        // of 2000 accepts any part from 0.
        return first >= (*total > request.suffix ? *total - request.suffix : 0);
    }
    const auto& ranges = request.ranges;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Finds the range holding `first`. The subtraction runs only once `first >= offset` is
        // known, so it cannot wrap.
        if (first < ranges[i].offset || first - ranges[i].offset >= ranges[i].length) continue;
        // Ranges that touch make one span, as a server may send them as one part.
        std::uint64_t end = ranges[i].offset + ranges[i].length;
        // For example, ranges {0,10} and {10,5} form the span 0 to 14, so a part 0 to 14 is
        // accepted. The walk stops at a gap or once `last` fits.
        for (std::size_t j = i + 1; last >= end && j < ranges.size() && ranges[j].offset == end;
             ++j)
            end += ranges[j].length;
        return last < end;
    }
    return false;
}

byteranges_reader::byteranges_reader(std::string boundary, const range_request& request,
                                     const range_sink& sink)
    : delimiter_("--" + boundary), request_(request), sink_(sink) {}

byteranges_reader::status byteranges_reader::read(std::span<const std::uint8_t> bytes) {
    status outcome = status::more;
    std::size_t at = 0;
    for (;;) {
        if (state_ == state::data) {
            std::span<const std::uint8_t> piece;
            // Held bytes were read before this call's bytes, so they go to the sink first. After
            // part headers, held_ may already hold the start of the data.
            if (!held_.empty()) {
                piece = {
                    reinterpret_cast<const std::uint8_t*>(held_.data()),
                    static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, held_.size()))};
            } else if (at < bytes.size()) {
                piece = bytes.subspan(at, static_cast<std::size_t>(std::min<std::uint64_t>(
                                              remaining_, bytes.size() - at)));
            } else {
                return status::more;
            }
            if (!sink_(offset_, piece)) return status::refused;
            offset_ += piece.size();
            remaining_ -= piece.size();
            if (!held_.empty()) {
                held_.erase(0, piece.size());
            } else {
                at += piece.size();
            }
            // The data count comes from Content-Range alone, so the reader then expects a line end
            // and a delimiter.
            if (remaining_ == 0) state_ = state::after_data;
            continue;
        }
        if (state_ == state::closed) return status::more;  // the epilogue says nothing
        // A step that returns true made progress: loop again on what is held, unless it produced a
        // final outcome.
        if (step(outcome)) {
            if (outcome != status::more) return outcome;
            continue;
        }
        // The step needs more text and this call's bytes are used up: wait for the next call.
        if (at == bytes.size()) return status::more;
        // The bound applies to what was held before; a call's bytes are then taken in all at once.
        if (held_.size() > largest_part_head) return status::malformed;
        held_.append(reinterpret_cast<const char*>(bytes.data()) + at, bytes.size() - at);
        at = bytes.size();
    }
}

bool byteranges_reader::step(status& outcome) {
    switch (state_) {
        case state::preamble: {
            // The delimiter starts the body or a line of the preamble.
            std::size_t found =
                !preamble_cut_ && held_.rfind(delimiter_, 0) == 0 ? 0 : std::string::npos;
            if (found == std::string::npos) {
                const std::size_t line = held_.find("\n" + delimiter_);
                if (line != std::string::npos) found = line + 1;
            }
            if (found == std::string::npos) {
                // Only a line end and delimiter that begin in the last bytes may still complete.
                if (held_.size() > delimiter_.size() + 1) {
                    held_.erase(0, held_.size() - delimiter_.size() - 1);
                    preamble_cut_ = true;
                }
                return false;
            }
            // Drops the preamble and the delimiter itself; what follows decides between a closing
            // "--" and a new part.
            held_.erase(0, found + delimiter_.size());
            state_ = state::after_delimiter;
            return true;
        }
        case state::after_delimiter: {
            // "--" closes the body; else blanks may follow, then the line end.
            if (held_.rfind("--", 0) == 0) {
                state_ = state::closed;
                return true;
            }
            const std::size_t blanks = held_.find_first_not_of(" \t");
            // A lone "-" may still become "--", and only blanks may still be followed by a line
            // end: both wait for more.
            if (held_ == "-" || blanks == std::string::npos) return false;
            const std::string_view rest = std::string_view(held_).substr(blanks);
            // A bare "\r" may still be followed by "\n".
            if (rest == "\r") return false;
            const std::size_t line_end = rest.rfind("\r\n", 0) == 0 ? 2
                                         : rest.front() == '\n'     ? 1
                                                                    : 0;
            // Anything other than blanks and a line end after a delimiter breaks the format.
            if (line_end == 0) {
                outcome = status::malformed;
                return true;
            }
            held_.erase(0, blanks + line_end);
            headers_.clear();
            state_ = state::headers;
            return true;
        }
        case state::headers: {
            // One header line per step; a trailing CR is dropped, so CR LF and bare LF lines read
            // the same.
            const std::size_t line_end = held_.find('\n');
            if (line_end == std::string::npos) return false;
            std::string_view line = std::string_view(held_).substr(0, line_end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const bool last = line.empty();
            headers_ += line;
            headers_ += '\n';
            held_.erase(0, line_end + 1);
            if (headers_.size() > largest_part_head) {
                outcome = status::malformed;
                return true;
            }
            // On success, part_headers_end has switched the state to data.
            if (last) outcome = part_headers_end() ? status::more : status::malformed;
            return true;
        }
        case state::after_data: {
            const std::string crlf = "\r\n" + delimiter_;
            const std::string lf = "\n" + delimiter_;
            for (const std::string* expected : {&crlf, &lf}) {
                if (held_.rfind(*expected, 0) == 0) {
                    held_.erase(0, expected->size());
                    state_ = state::after_delimiter;
                    return true;
                }
            }
            // Waits only while held_ could still become one of the two forms; any other text after
            // a part's data is malformed.
            if (may_become(held_, crlf) || may_become(held_, lf)) return false;
            outcome = status::malformed;
            return true;
        }
        case state::data:
        case state::closed:
            break;
    }
    return false;
}

bool byteranges_reader::part_headers_end() {
    std::optional<content_range> range;
    std::string_view lines = headers_;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        // Every line in headers_ ends with "\n", so `end` is always found and each pass advances.
        // When several Content-Range lines appear, the last one wins.
        lines.remove_prefix(end + 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            same_words(trimmed(line.substr(0, colon)), "Content-Range"))
            range = parse_content_range(line.substr(colon + 1));
    }
    // The first part sets the total; every later part must announce the same one, and a part
    // without a total after one with it fails.
    if (!range || !range->satisfied || (total_ && range->total != total_) ||
        !asked_for(request_, range->first, range->last, range->total))
        return false;
    total_ = range->total;
    offset_ = range->first;
    // Content-Range is inclusive: bytes 0 to 99 make 100 data bytes.
    remaining_ = range->last - range->first + 1;
    state_ = state::data;
    return true;
}

}  // namespace http
