/*
 * Arms at most one failure point, read from DROVAK_FAILURE_POINT on the first call, and counts
 * calls of fails_here across all threads. At the armed count it writes a notice to stderr, then
 * either fails the call, ends the process, or deletes hidden files before letting the call work.
 * Builds without DROVAK_FAILURE_POINTS never fail.
 */
#include "host/failure_point.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace host::failure_point {

#ifdef DROVAK_FAILURE_POINTS

namespace {

enum class mode { none, fail, crash, take_stages, take_asides };

struct armed_point {
    unsigned long call = 0;
    mode what = mode::none;
};

armed_point read_environment() {
    armed_point point;
    const char* value = std::getenv("DROVAK_FAILURE_POINT");
    if (!value) return point;
    char* rest = nullptr;
    point.call = std::strtoul(value, &rest, 10);
    // A count of 0, no digits, or no colon leaves the point unarmed. An unknown word after the
    // colon leaves the mode at none, so "7:bogus" never fires.
    if (point.call == 0 || !rest || *rest != ':') return point;
    if (std::strcmp(rest + 1, "fail") == 0) point.what = mode::fail;
    if (std::strcmp(rest + 1, "crash") == 0) point.what = mode::crash;
    if (std::strcmp(rest + 1, "take-stages") == 0) point.what = mode::take_stages;
    if (std::strcmp(rest + 1, "take-asides") == 0) point.what = mode::take_asides;
    return point;
}

// What another program does to the folder DROVAK_FAILURE_FOLDER: it deletes every hidden file
// of an update whose name ends in `suffix`.
void take_hidden_files(const char* suffix) {
    const char* folder = std::getenv("DROVAK_FAILURE_FOLDER");
    if (!folder) return;
    std::error_code ignored;
    // With an unreadable folder the iterator starts at its end, so nothing is deleted.
    for (const auto& item : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(".drovak-") && name.ends_with(suffix))
            std::filesystem::remove(item.path(), ignored);
    }
}

}  // namespace

bool fails_here() {
    // Static locals: the environment is read once, and one counter is shared by every thread.
    static const armed_point point = read_environment();
    static std::atomic<unsigned long> calls{0};
    if (point.what == mode::none || ++calls != point.call) return false;
    const std::string said = "drovak failure point " + std::to_string(point.call) + "\n";
    std::fputs(said.c_str(), stderr);
    std::fflush(stderr);
    switch (point.what) {
        case mode::crash:
            // _Exit skips destructors and stream flushing, which is why stderr is flushed above.
            std::_Exit(crash_status);
        case mode::take_stages:
            take_hidden_files(".part");
            return false;
        case mode::take_asides:
            take_hidden_files(".old");
            return false;
        case mode::fail:
        case mode::none:
            break;
    }
    return true;
}

#else

bool fails_here() {
    return false;
}

#endif

}  // namespace host::failure_point
