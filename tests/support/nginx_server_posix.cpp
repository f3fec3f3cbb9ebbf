// nginx runs in the foreground as one process (no master, no workers), so it never changes
// its user and reads the test's folders as the test does.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/http_fixture_server.h"
#include "support/nginx_server.h"

namespace http_test {
namespace {

// An absolute path, because the child starts it with execv, which does no PATH lookup.
constexpr const char* nginx_program = "/usr/sbin/nginx";
constexpr auto start_patience = std::chrono::seconds(10);
// Between two looks at something nginx is about to do (take connections, log a request).
constexpr auto look_interval = std::chrono::milliseconds(20);

// A blocking connect to the loopback port; success means nginx is already accepting.
bool takes_connections(std::uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) close(s);
    return connected;
}

// Every file and temp path nginx writes to sits inside prefix. The log_format field order must
// match parse_line below.
std::string configuration(const nginx_options& options, const std::filesystem::path& prefix,
                          std::uint16_t port) {
    const std::string p = prefix.string();
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << p << "/nginx.pid;\nerror_log " << p << "/error.log;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n"
         << "  log_format drovak '$status $bytes_sent \"$request\" \"$http_range\"';\n"
         << "  access_log " << p << "/access.log drovak;\n"
         << "  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p << "/proxy;\n"
         << "  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p << "/uwsgi;\n"
         << "  scgi_temp_path " << p << "/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << options.root.string()
         << ";\n";
    // max_ranges and limit_rate are written only when set, so nginx's own defaults apply
    // otherwise.
    if (options.max_ranges) conf << "    max_ranges " << *options.max_ranges << ";\n";
    if (!options.limit_rate.empty()) conf << "    limit_rate " << options.limit_rate << ";\n";
    conf << "  }\n}\n";
    return conf.str();
}

// A line of the log format above: STATUS BYTES "REQUEST" "RANGE".
nginx_request parse_line(const std::string& line) {
    nginx_request entry;
    std::istringstream fields(line);
    fields >> entry.status >> entry.bytes_sent;
    // Takes the next quoted field starting at at and moves at past its closing quote; a missing
    // quote throws with the whole line.
    const auto quoted = [&line](std::size_t& at) {
        const std::size_t open = line.find('"', at);
        const std::size_t end = line.find('"', open + 1);
        if (open == std::string::npos || end == std::string::npos)
            throw std::runtime_error("nginx log line not understood: " + line);
        at = end + 1;
        return line.substr(open + 1, end - open - 1);
    };
    std::size_t at = 0;
    entry.request = quoted(at);
    entry.range = quoted(at);
    return entry;
}

}  // namespace

std::string nginx_server::missing() {
    // Only checks that the program is executable; whether it can actually start shows later, in
    // the constructor.
    return access(nginx_program, X_OK) == 0
               ? std::string()
               : std::string(nginx_program) + " is not installed (scripts/bootstrap installs it)";
}

nginx_server::nginx_server(const nginx_options& options) {
    // The port is picked before nginx starts because it must be written into the configuration.
    port_ = unused_port();
    const std::filesystem::path conf = prefix_ / "nginx.conf";
    test_support::write_file(conf, configuration(options, prefix_.path(), port_));
    std::vector<std::string> argv = {nginx_program, "-p", prefix_.path().string(),         "-c",
                                     conf.string(), "-e", (prefix_ / "error.log").string()};
    const std::string stderr_log = (prefix_ / "stderr.log").string();
    pid_ = fork();
    if (pid_ == 0) {
        // The child's stderr goes to a file so that startup failures can be reported in the
        // exception.
        const int err = open(stderr_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + start_patience;
    while (!takes_connections(port_)) {
        int status = 0;
        // WNOHANG reaps a child that has already exited, without blocking while nginx is still
        // starting.
        const bool ended = pid_ < 0 || waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (!ended) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            // pid_ is cleared because the process is gone or has been killed and reaped by this
            // point.
            pid_ = -1;
            throw std::runtime_error(
                "nginx did not start: " + test_support::read_file(prefix_ / "stderr.log") +
                test_support::read_file(prefix_ / "error.log"));
        }
        // Checks again every 20 ms until nginx accepts a connection, exits, or 10 s have passed.
        std::this_thread::sleep_for(look_interval);
    }
}

nginx_server::~nginx_server() {
    // Kills and reaps the process only when it is still running.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string nginx_server::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<nginx_request> nginx_server::requests(std::size_t count,
                                                  std::chrono::seconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Re-reads the whole log on each pass because nginx appends a line only after finishing each
    // request; more than count lines may come back.
    for (;;) {
        std::vector<nginx_request> lines;
        std::ifstream log(prefix_ / "access.log");
        for (std::string line; std::getline(log, line);) lines.push_back(parse_line(line));
        if (lines.size() >= count) return lines;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("nginx logged " + std::to_string(lines.size()) +
                                     " requests, not " + std::to_string(count));
        std::this_thread::sleep_for(look_interval);
    }
}

}  // namespace http_test
