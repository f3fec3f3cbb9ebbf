#pragma once
// Window messages. A sent message runs the target's handler at once, on the sender's thread; a
// posted one is queued and handled later on the GUI thread by the installed backend's event
// loop. A target is any window handle with a handler registered for it (a window of the
// backend, or a callback a program registers for itself); a message to an unknown handle, or
// to one that is gone by the time a posted message is delivered, is dropped.

#include <cstdint>
#include <functional>

namespace host {

using message_handler =
    std::function<void(std::uint32_t message, std::uintptr_t word, std::intptr_t long_param)>;

// Registers `handler` under a new window handle and returns it (never 0).
std::uint32_t register_message_target(message_handler handler);
void unregister_message_target(std::uint32_t handle);
// Runs the handler of `window` on the calling thread; false when there is no such target.
bool send_message(std::uint32_t window, std::uint32_t message, std::uintptr_t word,
                  std::intptr_t long_param);
// Queues the message for `window` and returns at once; any thread may post, while the backend
// that delivers it is installed. Messages are delivered in the order they were posted. False
// when there is no such target now.
bool post_message(std::uint32_t window, std::uint32_t message, std::uintptr_t word,
                  std::intptr_t long_param);

}  // namespace host
