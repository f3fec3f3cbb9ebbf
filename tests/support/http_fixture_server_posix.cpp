// The fixture server and the sockets of the HTTP tests on POSIX.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "support/http_fixture_server.h"

namespace http_test {

// On POSIX the server is just the forked child's pid, which the destructor kills and reaps.
struct fixture_server::process {
    pid_t pid = -1;
};

fixture_server::fixture_server(const server_options& options) : bind_(options.bind) {
    // The client takes its proxy from the environment; loopback servers are reached directly.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    std::vector<std::string> argv = command(options);
    process_ = std::make_unique<process>();
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program; dup2 onto fd 1 does not copy
    // that flag, so the child's stdout stays open across exec.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    process_->pid = fork();
    if (process_->pid == 0) {
        dup2(out[1], 1);
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // When exec fails the child exits at once; the parent then reads end-of-file, gets port 0
        // and throws.
        _exit(127);
    }
    // The parent must drop its write end, or read would never return 0 after the server closes its
    // stdout.
    close(out[1]);
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    // Collects output until the first newline; each poll waits up to 10 s, and a timeout ends the
    // loop.
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // atoi takes the leading digits of the server's first line, and anything else yields 0.
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    if (port_ == 0) throw std::runtime_error("fixture server did not start");
}

fixture_server::~fixture_server() {
    if (process_->pid > 0) {
        // SIGKILL, then waitpid to reap the child so that no zombie is left behind.
        kill(process_->pid, SIGKILL);
        waitpid(process_->pid, nullptr, 0);
    }
}

silent_listener::silent_listener() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socket_ = static_cast<std::uintptr_t>(listener);
    // A zeroed address has port 0, so bind lets the system pick a free port, which getsockname
    // then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The backlog of 16 lets the kernel complete that many handshakes without accept ever being
    // called.
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

silent_listener::~silent_listener() {
    close(static_cast<int>(socket_));
}

// Binds to port 0 to learn a free port, then closes the socket so that nothing listens there.
std::uint16_t unused_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// Only binds; never listens.
bool have_ipv6_loopback() {
    const int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

}  // namespace http_test
