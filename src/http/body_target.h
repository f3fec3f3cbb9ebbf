#pragma once
// Where n_winhttp's transfer puts the response body: the transfer shows the target the
// response's head, then asks for room for each piece the library has ready, reads the piece
// into it and hands it back. For n_winhttp only.

#include <cstdint>
#include <optional>
#include <span>

#include "host/text.h"
#include "http/response_head.h"

namespace http {

// What the transfer does with a response once the target has seen its head.
enum class body_plan {
    read,    // read the body into the target
    leave,   // end the transfer here, as a success, the body unread
    refuse,  // fail the transfer (the target set the thread's last error)
};

class body_target {
  public:
    virtual ~body_target() = default;
    // The headers of the final response are in.
    virtual body_plan begin(const response_head& head) = 0;
    // What a refused response's failure is reported as, in place of a function's name.
    virtual host::ustring refusal() const { return u"WinHttpReceiveResponse"; }
    // Room for the next piece, at most `available` bytes; empty when there is none (the
    // thread's last error says why).
    virtual std::span<std::uint8_t> room(std::uint32_t available) = 0;
    // Called after every read with the count of bytes it placed at the start of the room (0
    // when it failed). Returns the name of the call that failed to keep them (last error set),
    // empty when they are kept.
    virtual host::ustring_view keep(std::uint32_t count) = 0;
};

}  // namespace http
