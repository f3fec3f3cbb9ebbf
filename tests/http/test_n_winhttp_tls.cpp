// HTTPS with certificates made at test time: accepted when signed by the authority the client
// trusts (curl's bundle on POSIX, the Root store on Windows), refused for an authority it does
// not trust and for a host name the certificate does not carry.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "http/n_winhttp.h"
#include "support/http_fixture_server.h"
#include "support/test_certificates.h"
#include "support/test_support.h"

namespace {

using http_test::fixture_server;

// WinHTTP refuses a certificate that does not hold with 12175; Wine's reports every failure of
// the certificate as 12157, a failure of the secure channel.
std::uint32_t certificate_refused() {
    return test_support::under_wine() ? 12157u : 12175u;
}

class tls : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        site = new test_support::temp_dir;
        made = new tls_test::certificates;
        if (!made->unavailable().empty()) return;
        server = new fixture_server(made->trusted_server(site->path()));
        stranger = new fixture_server(made->untrusted_server(site->path()));
    }
    static void TearDownTestSuite() {
        delete stranger;
        delete server;
        delete made;
        delete site;
    }
    void SetUp() override {
        if (!made->unavailable().empty()) GTEST_SKIP() << made->unavailable();
        // This process trusts the test authority as the programs it starts would.
        for (const std::string& entry : made->trusting_environment()) {
            const auto equals = entry.find('=');
            trusting_.push_back(entry.substr(0, equals));
            test_support::set_environment(trusting_.back(), entry.substr(equals + 1));
        }
    }
    void TearDown() override {
        for (const std::string& name : trusting_) test_support::set_environment(name, std::nullopt);
    }
    static host::ustring url(const fixture_server& at, const std::string& path,
                             const std::string& scheme = "https",
                             const std::string& host = "localhost") {
        return host::from_utf8(at.url(path, scheme, host));
    }

    static inline test_support::temp_dir* site = nullptr;
    static inline tls_test::certificates* made = nullptr;
    static inline fixture_server* server = nullptr;
    static inline fixture_server* stranger = nullptr;
    std::vector<std::string> trusting_;  // the variables SetUp set
};

TEST_F(tls, TrustedCertificateIsAccepted) {
    for (const char* scheme : {"https", "HTTPS", "httpsx"}) {  // the first five letters decide
        http::n_winhttp client;
        host::blob response;
        EXPECT_EQ(client.geturl(url(*server, "/_/status/200?size=5", scheme), response), 5u)
            << scheme << " " << host::to_utf8(client.lasterrortext);
    }
}

TEST_F(tls, UntrustedAuthorityIsASecurityFailure) {
    http::n_winhttp client;
    host::blob response;
    EXPECT_EQ(client.geturl(url(*stranger, "/_/status/200?size=5"), response), 0u);
    EXPECT_EQ(client.lasterrornum, certificate_refused());
    EXPECT_EQ(host::to_utf8(client.lasterrortext).rfind("WinHttpSendRequest:\r\n\r\n", 0), 0u);
    EXPECT_TRUE(response.is_null());
}

TEST_F(tls, WrongHostNameIsASecurityFailure) {
    http::n_winhttp client;
    host::blob response;
    EXPECT_EQ(client.geturl(url(*server, "/_/status/200", "https", "127.0.0.1"), response), 0u);
    EXPECT_EQ(client.lasterrornum, certificate_refused());
}

TEST_F(tls, NeverRedirectsFromHttpsToHttp) {
    fixture_server plain;
    http::n_winhttp client;
    host::blob response;
    const std::string target = plain.url("/_/status/200?size=5");
    EXPECT_EQ(client.geturl(url(*server, "/_/redirect?to=" + target), response), 0u);
    EXPECT_EQ(client.lasterrornum, 12156u);
    EXPECT_TRUE(response.is_null());
}

// A server that takes the connection and never answers: the handshake is bounded by the
// resolve and connect timeouts, a plain request by the receive timeout. No certificate is
// reached, so this holds whatever the system trusts.
struct stall_case {
    const char* scheme;
    const char* function;
    const char* wine_differs;  // what Wine does instead, where it differs
};

class stalled_server : public testing::TestWithParam<stall_case> {};

TEST_P(stalled_server, EndsAtTheTimeouts) {
    const auto& c = GetParam();
    if (c.wine_differs && test_support::under_wine()) GTEST_SKIP() << "Wine: " << c.wine_differs;
    http_test::silent_listener listener;
    http::n_winhttp client;
    client.settimeouts(500, 500, 500, 500);
    host::blob response;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.geturl(host::from_utf8(std::string(c.scheme) +
                                            "127.0.0.1:" + std::to_string(listener.port()) + "/x"),
                            response),
              0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(client.lasterrornum, 12002u);
    EXPECT_EQ(host::to_utf8(client.lasterrortext).substr(0, std::string(c.function).size()),
              c.function);
}

INSTANTIATE_TEST_SUITE_P(
    schemes, stalled_server,
    testing::Values(stall_case{"https://", "WinHttpSendRequest",
                               "a handshake that times out fails with 12157, not 12002"},
                    stall_case{"http://", "WinHttpReceiveResponse", nullptr}),
    [](const testing::TestParamInfo<stall_case>& param) {
        return std::string(param.param.scheme).substr(0, std::string(param.param.scheme).find(':'));
    });

}  // namespace
