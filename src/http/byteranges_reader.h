#pragma once
// Reads a multipart/byteranges body as it arrives, in pieces of any size, and hands each
// part's bytes on with their place in the resource; the body is never held whole. Part data
// is delimited by its Content-Range, never searched for the boundary. For n_winhttp only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/n_winhttp.h"

namespace http {

// The boundary parameter of a multipart Content-Type (quotes and their escapes taken off);
// nullopt when the type is not multipart/byteranges or has no usable boundary.
std::optional<std::string> byteranges_boundary(std::string_view content_type);

// True when bytes `first` to `last` of a resource of `total` bytes (nullopt: not known) lie
// within what `request` asks: within its ranges taken together, or within its suffix.
bool asked_for(const range_request& request, std::uint64_t first, std::uint64_t last,
               std::optional<std::uint64_t> total);

class byteranges_reader {
  public:
    enum class status { more, malformed, refused };

    // `sink` gets the parts' bytes; a part not asked for by `request` is malformed.
    byteranges_reader(std::string boundary, const range_request& request, const range_sink& sink);

    // Reads the next bytes of the body: `more` while it may go on, `refused` when the sink
    // returned false, `malformed` for a body that breaks the format.
    status read(std::span<const std::uint8_t> bytes);
    // True when the body read so far ended with its closing delimiter.
    bool complete() const { return state_ == state::closed; }
    // The resource's length the parts announced, when they did.
    std::optional<std::uint64_t> total() const { return total_; }

  private:
    enum class state { preamble, after_delimiter, headers, data, after_data, closed };

    // One step on the held text (all states but `data`): false when it needs more bytes.
    bool step(status& outcome);
    // The part's headers are in: its Content-Range starts the data. False when it is
    // missing, malformed or names bytes that were not asked for.
    bool part_headers_end();

    std::string delimiter_;  // "--" + boundary
    const range_request& request_;
    const range_sink& sink_;
    state state_ = state::preamble;
    std::string held_;             // bytes read but not yet understood
    bool preamble_cut_ = false;    // held_ no longer starts where the body starts
    std::string headers_;          // header lines of the part being read
    std::uint64_t offset_ = 0;     // of the next data byte in the resource
    std::uint64_t remaining_ = 0;  // data bytes of the part still to come
    std::optional<std::uint64_t> total_;
};

}  // namespace http
