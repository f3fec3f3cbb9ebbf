#include "host/failure_point.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host::failure_point {

#ifdef DROVAK_FAILURE_POINTS

namespace {

enum class mode { none, fail, crash };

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
    if (point.call == 0 || !rest || *rest != ':') return point;
    if (std::strcmp(rest + 1, "fail") == 0) point.what = mode::fail;
    if (std::strcmp(rest + 1, "crash") == 0) point.what = mode::crash;
    return point;
}

}  // namespace

bool fails_here() {
    static const armed_point point = read_environment();
    static std::atomic<unsigned long> calls{0};
    if (point.what == mode::none || ++calls != point.call) return false;
    const std::string said = "drovak failure point " + std::to_string(point.call) + "\n";
    std::fputs(said.c_str(), stderr);
    std::fflush(stderr);
    if (point.what == mode::crash) std::_Exit(crash_status);
    return true;
}

#else

bool fails_here() {
    return false;
}

#endif

}  // namespace host::failure_point
