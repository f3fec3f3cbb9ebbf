#pragma once
// The events a backend raises on a window, as the GUI backends' tests record them.

#include <cstdint>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "host/window.h"

namespace test_support {

struct recorded_events : host::window_events {
    std::vector<host::ustring> clicks;
    int ticks = 0;
    std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::intptr_t>> messages;
    std::vector<std::thread::id> message_threads;  // the thread each message was handled on
    std::function<void()> on_click;                // runs inside the clicked event
    void on_timer() override { ++ticks; }
    void on_clicked(host::ustring_view control) override {
        clicks.emplace_back(control);
        if (on_click) on_click();
    }
    void on_message(std::uint32_t message, std::uintptr_t word, std::intptr_t long_param) override {
        messages.emplace_back(message, word, long_param);
        message_threads.push_back(std::this_thread::get_id());
    }
};

}  // namespace test_support
