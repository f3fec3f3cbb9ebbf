#pragma once
// The whole update with the built drovak under the terminal backend, against a loopback
// server: a working folder with an installation, a temporary folder and a site to serve.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_builders.h"
#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace update_test {

using archive_test::entry;
using files = std::vector<std::pair<std::string, std::string>>;

constexpr const char* damaged_box =
    "[Aviso] Error Actualizando. Archivo Dañado. Intente mas Tarde\n";
constexpr const char* success_box =
    "[Felicitaciones] El Sistema fue Satisfactoriamente Actualizado\n";

class UpdateProcedure : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(site);
        test_support::write_file(work / "programa.exe", "version 2.4");
        test_support::write_file(work / "config.ini", "user settings");
    }
    // drovak's command line for `url`, after the `runner` that starts it (if any).
    static std::vector<std::string> drovak(const std::string& url,
                                           const std::vector<std::string>& runner = {}) {
        std::vector<std::string> argv = runner;
        argv.push_back(DROVAK_BIN);
        argv.push_back("  " + url + "  -n:2.5 -v:2.4");
        return argv;
    }
    std::vector<std::string> environment() const {
        return {"DROVAK_HOST=terminal", "TEMP=" + temp.string()};
    }
    test_support::command_result update(const std::string& url,
                                        const std::vector<std::string>& runner = {}) {
        // Enter, then the end of the input: a script's `printf '\n' | drovak ...`.
        return test_support::run(drovak(url, runner), "\n", environment(), work, 60);
    }
    std::string serve(const std::vector<entry>& entries) {
        archive_test::python_zip(site / "update.zip", entries);
        return server().url("/update.zip");
    }
    // The served archive sent in pieces with pauses, as `query` says ("piece=4096&pause=0.1").
    std::string slow_url(const std::string& query) {
        return server().url("/_/slow/update.zip?" + query);
    }
    http_test::fixture_server& server() {
        if (!server_)
            server_ = std::make_unique<http_test::fixture_server>(http_test::server_options{site});
        return *server_;
    }
    test_support::temp_dir root;
    std::filesystem::path work = root / "install", temp = root / "temp", site = root / "site";
    std::unique_ptr<http_test::fixture_server> server_;
};

// An update of about 1 MiB that does not compress: its slow_url takes seconds to send it.
inline std::vector<entry> large_update() {
    return {{"programa.exe", "version 2.5"}, {"datos.bin", archive_test::noise(1 << 20)}};
}

// The large update served, for tests that each run one row (`Case`) of a table.
template <class Case>
class SlowUpdate : public UpdateProcedure, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        UpdateProcedure::SetUp();
        serve(large_update());
    }
};

}  // namespace update_test
