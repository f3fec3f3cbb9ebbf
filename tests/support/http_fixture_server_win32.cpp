// The fixture server and the sockets of the HTTP tests on Windows. The server is the same
// Python script, run on the host system through the Unix bridge; it shares the loopback
// interface with the Windows side.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/http_fixture_server.h"
#include "support/unix_bridge.h"

namespace http_test {
namespace {

// The static lambda calls WSAStartup once per process, and every later call only checks its
// result.
void start_winsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

}  // namespace

struct fixture_server::process {
    explicit process(const std::vector<std::string>& argv) : program(argv, "", {}, {}) {}
    test_support::unix_bridge::process program;
};

// Polls the bridged program every 10 ms until its output holds a newline, it reports an exit code,
// or 10 s have passed.
fixture_server::fixture_server(const server_options& options) : bind_(options.bind) {
    process_ = std::make_unique<process>(command(options));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string line;
    while (line.find('\n') == std::string::npos && !process_->program.exit_code() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // out() is read again in full on each pass and replaces line, so line holds the output so
        // far.
        line = process_->program.out();
    }
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    if (port_ == 0) throw std::runtime_error("fixture server did not start");
}

fixture_server::~fixture_server() = default;  // the bridge ends the server

// As on POSIX, binding port 0 lets the system pick the port, which getsockname reads back.
silent_listener::silent_listener() {
    start_winsock();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    socket_ = listener;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Winsock takes the address length as an int, not a socklen_t.
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

silent_listener::~silent_listener() {
    ::closesocket(static_cast<SOCKET>(socket_));
}

// The same bind, read back and close as on POSIX, with Winsock started first.
std::uint16_t unused_port() {
    start_winsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    return ntohs(address.sin_port);
}

// Starts Winsock first, then only tries to bind ::1.
bool have_ipv6_loopback() {
    start_winsock();
    const SOCKET s = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(s);
    return ok;
}

}  // namespace http_test
