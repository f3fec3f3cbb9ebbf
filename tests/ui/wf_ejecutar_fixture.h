#pragma once
// w_update::wf_ejecutar with the terminal backend, which records the boxes it shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/terminal/terminal_backend.h"
#include "support/test_support.h"
#include "ui/w_update.h"

namespace shell_test {

inline auto& boxes() {
    return host::terminal::terminal_backend::recorded_boxes();
}
inline host::ustring u(const std::filesystem::path& path) {
    return host::from_utf8(path.string());
}

class wf_ejecutar : public ::testing::Test {
  protected:
    void SetUp() override { boxes().clear(); }
    // The one box shown, as "TITLE|TEXT"; the icon must be the information sign.
    std::string only_box() const {
        if (boxes().size() != 1) return "boxes: " + std::to_string(boxes().size());
        EXPECT_EQ(boxes()[0].kind, host::icon::information);
        return host::to_utf8(boxes()[0].title + u"|" + boxes()[0].text);
    }
    test_support::temp_dir dir_;
    ui::w_update window_;
};

}  // namespace shell_test
