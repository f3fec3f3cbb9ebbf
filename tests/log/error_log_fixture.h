#pragma once
// The fixture of the f_error_local tests: each runs inside a fresh working folder, with the
// boxes recorded by the terminal backend.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/terminal/terminal_backend.h"
#include "support/test_support.h"

namespace log_test {

inline auto& boxes() {
    return host::terminal::terminal_backend::recorded_boxes();
}

// Runs each test inside a fresh working folder.
class error_log : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        boxes().clear();
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    std::string log() const { return test_support::read_file(dir_ / "zorerror.log"); }

    test_support::temp_dir dir_;
    std::filesystem::path previous_;
};

}  // namespace log_test
