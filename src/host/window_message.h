#pragma once
// Synchronous window messages: the sender waits until the target's handler has run. A target is
// any window handle with a handler registered for it (a window of the backend, or a callback a
// program registers for itself); a message to an unknown handle is dropped.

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

}  // namespace host
