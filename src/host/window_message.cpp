/*
 * Keeps one process-wide table of message handlers, keyed by the handle `register_message_target`
 * returns. `send_message` looks the handle up and calls the handler on the spot. `post_message`
 * only checks that the target exists, then queues a closure that runs `send_message` later.
 * Delivery looks the handle up again, so a target unregistered in between drops the message.
 */
#include "host/window_message.h"

#include "host/backend.h"
#include "host/handle_table.h"

namespace host {
namespace {
handle_table<message_handler>& targets() {
    static handle_table<message_handler> table;
    return table;
}
}  // namespace

std::uint32_t register_message_target(message_handler handler) {
    return targets().add(std::make_shared<message_handler>(std::move(handler)));
}

void unregister_message_target(std::uint32_t handle) {
    targets().remove(handle);
}

bool send_message(std::uint32_t window, std::uint32_t message, std::uintptr_t word,
                  std::intptr_t long_param) {
    const auto handler = targets().find(window);
    if (!handler) return false;
    (*handler)(message, word, long_param);
    return true;
}

bool post_message(std::uint32_t window, std::uint32_t message, std::uintptr_t word,
                  std::intptr_t long_param) {
    if (!targets().find(window)) return false;
    current_backend().post([=] { send_message(window, message, word, long_param); });
    return true;
}

}  // namespace host
