// HTTPS with a certificate made at test time: refused while its CA is unknown, accepted when
// the CA is the trusted store, refused again for a host name it does not carry.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "http/n_winhttp.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace {

using http_test::fixture_server;

class tls : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new test_support::temp_dir;
        const auto made = test_support::run(
            {"sh", DROVAK_FIXTURES "/http/make_certificates.sh", folder->path().string()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        server = new fixture_server({.root = folder->path(),
                                     .certificate = *folder / "server.pem",
                                     .key = *folder / "server.key"});
    }
    static void TearDownTestSuite() {
        delete server;
        delete folder;
    }
    void SetUp() override {
        if (test_support::under_wine())
            GTEST_SKIP() << "Windows trusts the certificates of its own store; the test CA is "
                            "handed over through CURL_CA_BUNDLE and SSL_CERT_FILE only";
        test_support::set_environment("CURL_CA_BUNDLE", std::nullopt);
        test_support::set_environment("SSL_CERT_FILE", std::nullopt);
    }
    void TearDown() override { SetUp(); }
    static void trust_test_ca() {
        test_support::set_environment("CURL_CA_BUNDLE", (*folder / "ca.pem").string());
    }
    static host::ustring url(const std::string& path, const std::string& scheme = "https",
                             const std::string& host = "localhost") {
        return host::from_utf8(server->url(path, scheme, host));
    }

    static inline test_support::temp_dir* folder = nullptr;
    static inline fixture_server* server = nullptr;
};

TEST_F(tls, UntrustedCertificateIsASecurityFailure) {
    http::n_winhttp client;
    host::blob response;
    EXPECT_EQ(client.geturl(url("/_/status/200?size=5"), response), 0u);
    EXPECT_EQ(client.lasterrornum, 12175u);
    EXPECT_EQ(host::to_utf8(client.lasterrortext),
              "WinHttpSendRequest:\r\n\r\nA security error occurred\r\n");
}

TEST_F(tls, TrustedCertificateIsAccepted) {
    trust_test_ca();
    for (const char* scheme : {"https", "HTTPS", "httpsx"}) {  // the first five letters decide
        http::n_winhttp client;
        host::blob response;
        EXPECT_EQ(client.geturl(url("/_/status/200?size=5", scheme), response), 5u)
            << scheme << " " << host::to_utf8(client.lasterrortext);
    }
    test_support::set_environment("SSL_CERT_FILE", (*folder / "ca.pem").string());
    test_support::set_environment("CURL_CA_BUNDLE", std::nullopt);
    http::n_winhttp client;
    host::blob response;
    EXPECT_EQ(client.geturl(url("/_/status/200?size=5"), response), 5u);
}

TEST_F(tls, WrongHostNameIsASecurityFailure) {
    trust_test_ca();
    http::n_winhttp client;
    host::blob response;
    EXPECT_EQ(client.geturl(url("/_/status/200", "https", "127.0.0.1"), response), 0u);
    EXPECT_EQ(client.lasterrornum, 12175u);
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

TEST_F(tls, NeverRedirectsFromHttpsToHttp) {
    trust_test_ca();
    fixture_server plain;
    http::n_winhttp client;
    host::blob response;
    const std::string target = plain.url("/_/status/200?size=5");
    EXPECT_EQ(client.geturl(url("/_/redirect?to=" + target), response), 0u);
    EXPECT_EQ(client.lasterrornum, 12156u);
    EXPECT_TRUE(response.is_null());
}

}  // namespace
