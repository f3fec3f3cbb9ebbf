#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/terminal/terminal_input.h"

namespace host::terminal {
namespace {

bool stdin_ended = false;

// Reads one line straight from the descriptor (stdio's buffer would hide further lines from
// poll); false at the end of input before a line end.
bool read_line(int fd) {
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (c == '\n') return true;
    }
}

}  // namespace

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}
bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) != 0;
}

line_wait wait_for_line(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, stdin_ended ? 0 : 1, milliseconds);
    if (ready <= 0 || (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0)
        return line_wait::timed_out;
    if (read_line(STDIN_FILENO)) return line_wait::line;
    stdin_ended = true;
    return line_wait::ended;
}

}  // namespace host::terminal
