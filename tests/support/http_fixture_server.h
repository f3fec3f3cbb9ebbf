#pragma once
// The loopback server of tests/fixtures/http/server.py, started for a test and killed when it
// goes out of scope.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace http_test {

struct server_options {
    std::filesystem::path root = ".";  // files served outside /_/
    std::string bind = "127.0.0.1";
    std::filesystem::path certificate{};  // with key: HTTPS
    std::filesystem::path key{};
    std::filesystem::path log{};  // gets a line "METHOD PATH RANGE" for each GET and HEAD
};

class fixture_server {
  public:
    explicit fixture_server(const server_options& options = {});
    ~fixture_server();
    fixture_server(const fixture_server&) = delete;
    fixture_server& operator=(const fixture_server&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (https and the given host for TLS tests).
    std::string url(const std::string& path, const std::string& scheme = "http",
                    const std::string& host = "") const;

  private:
    // python3 with the server script and its options.
    static std::vector<std::string> command(const server_options& options);
    struct process;  // the running server, as each system keeps it
    std::unique_ptr<process> process_;
    std::uint16_t port_ = 0;
    std::string bind_;
};

// A socket on 127.0.0.1 that takes connections (the system completes them) and never reads or
// answers: a server stalled before the first byte.
class silent_listener {
  public:
    silent_listener();
    ~silent_listener();
    silent_listener(const silent_listener&) = delete;
    silent_listener& operator=(const silent_listener&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    std::uintptr_t socket_ = 0;  // the system's socket number
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
std::uint16_t unused_port();
// True when ::1 can be bound on this machine.
bool have_ipv6_loopback();

}  // namespace http_test
