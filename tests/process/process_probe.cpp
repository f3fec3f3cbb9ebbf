/*
 * Polling waits built on the platform probes. Each one checks its condition every 20 ms against a
 * steady-clock deadline and reports whether the condition held before the deadline passed.
 */
#include "process/process_probe.h"

#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace process_probe {

bool no_children_within(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!children().empty()) {
        // The deadline is checked only after the condition fails, so a condition that already
        // holds returns true even with a zero timeout.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool descriptors_within(int expected, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (open_descriptors() != expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string wait_for_file(const std::string& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const std::string content = test_support::read_file(path);
        // An empty file counts as not yet written, since the writer may create it before filling
        // it.
        if (!content.empty()) return content;
        if (std::chrono::steady_clock::now() > deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace process_probe
