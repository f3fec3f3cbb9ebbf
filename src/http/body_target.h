#pragma once
// Where n_winhttp's transfer puts the response body: the transfer asks for room for each piece
// the library has ready, reads the piece into it and hands it back. For n_winhttp only.

#include <cstdint>
#include <optional>
#include <span>

#include "host/text.h"

namespace http {

class body_target {
  public:
    virtual ~body_target() = default;
    // The headers are in; `announced` is the body's Content-Length when the server gave one.
    virtual void begin(std::optional<std::uint64_t> announced) = 0;
    // Room for the next piece, at most `available` bytes; empty when there is none (the
    // thread's last error says why).
    virtual std::span<std::uint8_t> room(std::uint32_t available) = 0;
    // Called after every read with the count of bytes it placed at the start of the room (0
    // when it failed). Returns the name of the call that failed to keep them (last error set),
    // empty when they are kept.
    virtual host::ustring_view keep(std::uint32_t count) = 0;
};

}  // namespace http
