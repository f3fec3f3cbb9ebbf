#pragma once
// Signed updates with the built drovak under the terminal backend: a copy of the program with
// its key file beside it, an installation, a temporary folder and a site served on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/http_fixture_server.h"
#include "support/test_support.h"

namespace update_test {

using files = std::vector<std::pair<std::string, std::string>>;

class SignedUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& folder : {work, temp, site, bin, keys})
            std::filesystem::create_directories(folder);
        test_support::write_file(work / "programa.exe", "version 2.4");
        std::filesystem::copy_file(DROVAK_BIN, program);
    }
    // The copy of drovak updates the installation from `path` of the site as version 2.5, run
    // after `runner` when one is given.
    test_support::command_result update(const std::string& path,
                                        const std::vector<std::string>& runner = {}) {
        if (!server_)
            server_ = std::make_unique<http_test::fixture_server>(http_test::server_options{site});
        std::vector<std::string> argv = runner;
        argv.insert(argv.end(), {program.string(), server_->url(path) + " -n:2.5 -v:2.4"});
        return test_support::run(argv, "\n", {"DROVAK_HOST=terminal", "TEMP=" + temp.string()},
                                 work, 60, test_support::input_end::at_exit);
    }

    test_support::temp_dir root;
    std::filesystem::path work = root / "install", temp = root / "temp", site = root / "site",
                          bin = root / "bin", keys = root / "keys";
    // The copy keeps the built program's name, which on Windows ends in ".exe".
    std::filesystem::path program = bin / std::filesystem::path(DROVAK_BIN).filename();
    std::unique_ptr<http_test::fixture_server> server_;
};

}  // namespace update_test
