#pragma once
// The head of a final response as n_winhttp's transfers read it, and what it tells about the
// resource. For n_winhttp only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/text.h"
#include "http/n_winhttp.h"

namespace http {

struct response_head {
    std::uint32_t status = 0;
    std::optional<std::uint64_t> content_length;
    host::ustring content_type;
    host::ustring content_range;
    host::ustring accept_ranges;
    host::ustring etag;
    host::ustring last_modified;
};

// A Content-Range value: "bytes FIRST-LAST/TOTAL" (TOTAL "*" when unknown) or, of a 416,
// "bytes */TOTAL" (`satisfied` false, no first or last).
struct content_range {
    bool satisfied = true;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
};
std::optional<content_range> parse_content_range(std::string_view text);

// The validator a request for the rest can name in If-Range: a strong ETag, else
// Last-Modified; empty when the response has neither (a weak ETag does not count).
host::ustring validator_of(const response_head& head);
// What the response says about its resource: the validator, whether it answers ranges, the
// whole length (Content-Range's total, or the Content-Length of a 200).
resource_facts facts_of(const response_head& head);

}  // namespace http
