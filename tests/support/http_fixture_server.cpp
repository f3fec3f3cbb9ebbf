/*
 * Formats the fixture server's URLs and builds the python3 command line that the POSIX and Windows
 * constructors both start.
 */
#include "support/http_fixture_server.h"

namespace http_test {

std::string fixture_server::url(const std::string& path, const std::string& scheme,
                                const std::string& host) const {
    std::string name = host.empty() ? bind_ : host;
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    return scheme + "://" + name + ":" + std::to_string(port_) + path;
}

std::vector<std::string> fixture_server::command(const server_options& options) {
    std::vector<std::string> argv = {"python3", DROVAK_FIXTURES "/http/server.py",
                                     "--root",  options.root.string(),
                                     "--bind",  options.bind};
    // The log and TLS options are appended only when set; a certificate adds both --cert and
    // --key.
    if (!options.log.empty()) argv.insert(argv.end(), {"--log", options.log.string()});
    if (!options.certificate.empty()) {
        argv.insert(argv.end(),
                    {"--cert", options.certificate.string(), "--key", options.key.string()});
    }
    return argv;
}

}  // namespace http_test
