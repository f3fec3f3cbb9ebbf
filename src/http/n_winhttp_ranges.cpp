// Byte ranges of n_winhttp: several ranges of a resource in one request. A server answers a
// 206 with one part (its Content-Range in the head) or with a multipart/byteranges body, or
// ignores the ranges and sends the whole resource with a 200.

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "host/file.h"
#include "http/byteranges_reader.h"
#include "http/file_target.h"
#include "http/n_winhttp.h"
#include "platform/winhttp.h"

namespace http {
namespace {

constexpr std::uint32_t status_ok = 200;
constexpr std::uint32_t status_partial = 206;

// Ranges ascending, not overlapping, none empty, none past the largest offset; or a suffix.
bool well_formed(const range_request& request) {
    // With no ranges the request is a suffix, and only a suffix of at least one byte asks for
    // anything; a suffix of 0 is refused.
    if (request.ranges.empty()) return request.suffix > 0;
    std::uint64_t end = 0;
    for (const byte_range& range : request.ranges) {
        // end is one past the last byte of the range before, so a range starting below it overlaps
        // or is out of order, while adjacent ranges such as {0,10},{10,5} pass; the last test
        // keeps offset + length from wrapping, e.g. offset 2^64-10 with length 20 is refused
        // because 20 > 9.
        if (range.length == 0 || range.offset < end ||
            range.length > std::numeric_limits<std::uint64_t>::max() - range.offset)
            return false;
        end = range.offset + range.length;
    }
    return true;
}

// The answer to a range request, as it arrives: the parts to the sink, or a whole resource
// (a 200) to the file target.
class ranges_target : public body_target {
  public:
    ranges_target(const range_request& request, const range_sink& sink, int whole_file,
                  file_target& whole)
        : request_(request), sink_(sink), whole_file_(whole_file), whole_(whole) {}

    // A 206 with a multipart boundary goes to the byteranges reader; a 206 with one Content-Range
    // must name bytes that were asked for; a 200 goes to the whole-file target when a file was
    // given; any other status is refused.
    body_plan begin(const response_head& head) override {
        facts_ = facts_of(head);
        if (head.status == status_partial) {
            if (const auto boundary = byteranges_boundary(host::to_utf8(head.content_type))) {
                reader_.emplace(*boundary, request_, sink_);
                return body_plan::read;
            }
            const auto range = parse_content_range(host::to_utf8(head.content_range));
            if (!range || !range->satisfied ||
                !asked_for(request_, range->first, range->last, range->total))
                return refuse(platform::error_winhttp_invalid_server_response,
                              u"WinHttpQueryHeaders");
            // Content-Range names its last byte inclusively: "bytes 20-29/100" gives offset 20 and
            // 10 bytes remaining.
            offset_ = range->first;
            remaining_ = range->last - range->first + 1;
            return body_plan::read;
        }
        if (head.status == status_ok) {
            whole_body_ = true;
            // Without a file the body is left unread, yet geturlranges still answers whole.
            if (whole_file_ <= 0) return body_plan::leave;
            // The file is cut to 0 first so that bytes from an earlier run cannot trail the new
            // body.
            if (!host::file_set_length(whole_file_, 0))
                return refuse(platform::error_write_fault, u"SetEndOfFile");
            return whole_.begin(head);
        }
        return refuse(unexpected_status_error,
                      u"HTTP " + host::from_ascii(std::to_string(head.status)));
    }

    // Once the answer is a 200 the whole-file target holds the refusal text; otherwise it is the
    // text stored by refuse.
    host::ustring refusal() const override { return whole_body_ ? whole_.refusal() : refusal_; }

    // Parts are read into piece_, and keep then passes on its first count bytes.
    std::span<std::uint8_t> room(std::uint32_t available) override {
        if (whole_body_) return whole_.room(available);
        return piece_room(piece_, available);
    }

    host::ustring_view keep(std::uint32_t count) override {
        if (whole_body_) return whole_.keep(count);
        // transfer calls keep(0) after a failed read, and then there is nothing to pass on.
        if (count == 0) return {};
        const std::span<const std::uint8_t> bytes(piece_.data(), count);
        // For a multipart body the reader finds the part boundaries and hands the bytes to the
        // sink itself.
        if (reader_) {
            switch (reader_->read(bytes)) {
                case byteranges_reader::status::more:
                    return {};
                case byteranges_reader::status::refused:
                    return sink_refusal;
                case byteranges_reader::status::malformed:
                    platform::SetLastError(platform::error_winhttp_invalid_server_response);
                    return u"WinHttpReadData";
            }
        }
        // A single part may not carry more than its Content-Range announced: with 10 remaining, a
        // read of 12 fails.
        if (count > remaining_) {
            platform::SetLastError(platform::error_winhttp_invalid_server_response);
            return u"WinHttpReadData";
        }
        // When the sink returns false the transfer stops and fails with the error the sink set,
        // under the name range_sink.
        if (!sink_(offset_, bytes)) return sink_refusal;
        offset_ += count;
        remaining_ -= count;
        return {};
    }

    // The answer was a 200: the whole resource.
    bool whole_body() const { return whole_body_; }
    // Every part the answer announced has come whole.
    bool complete() const { return reader_ ? reader_->complete() : remaining_ == 0; }
    // When the whole body went to a file, that file target's facts count; otherwise the facts come
    // from the head, with the reader's total as the length when the head gave none.
    resource_facts facts() const {
        if (whole_body_ && whole_file_ > 0) return whole_.facts();
        resource_facts facts = facts_;
        if (reader_ && !facts.length) facts.length = reader_->total();
        return facts;
    }

  private:
    static constexpr host::ustring_view sink_refusal = u"range_sink";

    body_plan refuse(std::uint32_t error, host::ustring as_refusal) {
        refusal_ = std::move(as_refusal);
        platform::SetLastError(error);
        return body_plan::refuse;
    }

    // These are held by reference, so the request, the sink and the file target must outlive this
    // object, as the locals of geturlranges do.
    const range_request& request_;
    const range_sink& sink_;
    int whole_file_;
    file_target& whole_;
    bool whole_body_ = false;
    std::optional<byteranges_reader> reader_;
    std::uint64_t offset_ = 0;     // single part: of the next byte in the resource
    std::uint64_t remaining_ = 0;  // single part: bytes still to come
    resource_facts facts_;
    host::ustring refusal_;
    host::blob piece_ = host::blob::empty();
};

}  // namespace

namespace {
// The unit prefix of every Range header; split_range_requests counts its length when measuring a
// header.
constexpr std::string_view range_unit = "bytes=";

// One range of a Range header: "first-last".
std::string range_spec(const byte_range& astr_range) {
    // The end is inclusive: offset 20 with length 10 gives "20-29".
    return std::to_string(astr_range.offset) + "-" +
           std::to_string(astr_range.offset + astr_range.length - 1);
}
}  // namespace

std::string range_header(const range_request& astr_request) {
    // A suffix request: a suffix of 5 gives "bytes=-5".
    if (astr_request.ranges.empty()) return "bytes=-" + std::to_string(astr_request.suffix);
    std::string ls_header(range_unit);
    for (const byte_range& l_range : astr_request.ranges) {
        // A comma goes before every range but the first, and the first is recognised by the header
        // not yet having grown past the unit.
        if (ls_header.size() > range_unit.size()) ls_header += ',';
        ls_header += range_spec(l_range);
    }
    return ls_header;
}

std::vector<std::vector<byte_range>> split_range_requests(const std::vector<byte_range>& ranges) {
    std::vector<std::vector<byte_range>> requests;
    std::size_t lu_length = 0;
    for (const byte_range& l_range : ranges) {
        const std::size_t lu_spec = range_spec(l_range).size();
        // Each range counts as a comma plus its spec, and starting at the unit's length minus one
        // cancels the comma the first range does not have, so lu_length is the header's real
        // length: "0-9" gives 5 + 1 + 3 = 9, the size of "bytes=0-9". An empty list gives no runs.
        if (requests.empty() || lu_length + 1 + lu_spec > largest_range_header) {
            requests.emplace_back();
            lu_length = range_unit.size() - 1;  // the first range has no comma before it
        }
        requests.back().push_back(l_range);
        lu_length += 1 + lu_spec;
    }
    return requests;
}

range_answer n_winhttp::geturlranges(host::ustring_view as_urlname,
                                     const range_request& astr_request, const range_sink& a_sink,
                                     int ai_whole_file, const download_options& astr_options) {
    lastresource = {};
    // The header is built before the check so that its length can be tested; when either test
    // fails nothing is opened or sent.
    const std::string ls_range = range_header(astr_request);
    if (!well_formed(astr_request) || ls_range.size() > largest_range_header) {
        fail_with(platform::error_invalid_parameter, u"geturlranges");
        return range_answer::failed;
    }
    // If the validator no longer matches, If-Range makes the server send the whole resource with a
    // 200.
    if (!open(u"GET", as_urlname) || !setrequestheader(u"Range", host::from_ascii(ls_range)) ||
        (!astr_request.validator.empty() && !setrequestheader(u"If-Range", astr_request.validator)))
        return range_answer::failed;

    // The file target starts at 0 with no validator, and next_request is called on it as
    // download_once calls it before each request.
    file_target l_whole(ai_whole_file, astr_options, 0, {});
    l_whole.next_request();
    ranges_target l_target(astr_request, a_sink, ai_whole_file, l_whole);
    bool lb_done = transfer(host::blob::empty(), l_target,
                            std::numeric_limits<std::uint64_t>::max(), astr_options.cancel)
                       .has_value();
    // Only a 200 written into a file is continued after a break; a broken 206 fails.
    if (l_target.whole_body()) {
        if (ai_whole_file > 0)
            lb_done = continue_download(as_urlname, l_whole, lb_done, astr_options);
        lastresource = l_target.facts();
        return lb_done ? range_answer::whole : range_answer::failed;
    }
    lastresource = l_target.facts();
    // A transfer can end without error while a part is still short, e.g. Content-Range 20-29 with
    // only 6 bytes sent, and that counts as an invalid server response.
    if (lb_done && !l_target.complete()) {
        fail_with(platform::error_winhttp_invalid_server_response, u"WinHttpReadData");
        lb_done = false;
    }
    return lb_done ? range_answer::parts : range_answer::failed;
}

}  // namespace http
