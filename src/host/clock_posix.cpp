/*
 * Reads the realtime clock, splits it into local calendar fields, and turns nanoseconds into
 * microseconds by dividing by 1000.
 */
#include <time.h>

#include "host/conversions.h"

namespace host {

date_time now() {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    tm local{};
    localtime_r(&clock.tv_sec, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(clock.tv_nsec / 1000)};
}

}  // namespace host
