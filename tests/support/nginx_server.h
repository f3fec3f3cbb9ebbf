#pragma once
// Debian's nginx (/usr/sbin/nginx) started for a test as a plain process, with a private
// prefix and configuration, serving a folder on a free loopback port, and killed when it goes
// out of scope. POSIX only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace http_test {

struct nginx_options {
    std::filesystem::path root;       // the folder served at "/"
    std::optional<int> max_ranges{};  // nginx's max_ranges; unset: no limit
    std::string limit_rate{};         // nginx's limit_rate ("512k"); empty: none
};

// One line of the access log: one request as nginx finished it.
struct nginx_request {
    std::string request;  // "GET /file HTTP/1.1"
    int status = 0;
    std::uint64_t bytes_sent = 0;  // headers and body
    std::string range;             // the request's Range header, "-" when it had none
};

class nginx_server {
  public:
    // Starts nginx and returns once it takes connections; throws std::runtime_error (with
    // nginx's error log) when it cannot.
    explicit nginx_server(const nginx_options& options);
    ~nginx_server();
    nginx_server(const nginx_server&) = delete;
    nginx_server& operator=(const nginx_server&) = delete;

    // Empty when nginx can run here, else why it cannot (for the test's skip).
    static std::string missing();

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    // The access log once it has at least `count` lines (nginx writes a line when it has
    // finished a request, which may be after the client has gone); throws after `patience`.
    std::vector<nginx_request> requests(
        std::size_t count, std::chrono::seconds patience = std::chrono::seconds(10)) const;

  private:
    test_support::temp_dir prefix_;
    int pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace http_test
