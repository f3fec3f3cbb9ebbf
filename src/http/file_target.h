#pragma once
// The body of a download written into an open host file, at the place of the resource it
// holds: the whole resource from its start, or the rest after what the file already has.
// It judges each answer to such a request and knows whether a break can be continued. For
// n_winhttp only.

#include <cstdint>
#include <optional>
#include <span>

#include "host/blob.h"
#include "http/body_target.h"
#include "http/n_winhttp.h"

namespace http {

// Room in `piece` for the next piece of a body: `available` bytes, at most
// largest_download_piece; empty (the thread's last error says why) when memory has none.
std::span<std::uint8_t> piece_room(host::blob& piece, std::uint32_t available);

class file_target : public body_target {
  public:
    // The file holds the first `position` bytes of the resource, of the version `validator`
    // names; progress and the continuation's pauses come from `options`.
    file_target(int file, const download_options& options, std::uint64_t position,
                host::ustring validator);

    // The next request is about to go: the offset it asks the rest from (0: the whole).
    std::uint64_t next_request();
    // The validator the request for the rest names in If-Range (may be empty).
    const host::ustring& validator() const { return validator_; }
    // True when a request that failed with `error` may be followed by one for the rest.
    bool continuable(std::uint32_t error) const;
    // The bytes of the resource in the file, counted from its start.
    std::uint64_t position() const { return position_; }
    // What the last answer said about the resource.
    const resource_facts& facts() const { return facts_; }

    body_plan begin(const response_head& head) override;
    host::ustring refusal() const override { return refusal_; }
    std::span<std::uint8_t> room(std::uint32_t available) override;
    host::ustring_view keep(std::uint32_t count) override;

  private:
    body_plan refuse(std::uint32_t error, host::ustring as_refusal);

    int file_;
    const download_options& options_;
    std::uint64_t position_;
    std::uint64_t asked_from_ = 0;
    host::ustring validator_;
    bool restarted_ = false;    // a 200 has started the file over once
    bool continuable_ = false;  // the answer being read can be continued after a break
    std::optional<std::uint64_t> total_;
    resource_facts facts_;
    host::ustring refusal_;
    host::blob piece_ = host::blob::empty();
};

}  // namespace http
