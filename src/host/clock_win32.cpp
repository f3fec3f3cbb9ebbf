/*
 * Takes the precise system time, converts it to local time and splits it into calendar fields.
 */
#include <windows.h>

#include "host/conversions.h"

namespace host {

date_time now() {
    FILETIME utc{}, local{};
    ::GetSystemTimePreciseAsFileTime(&utc);
    ::FileTimeToLocalFileTime(&utc, &local);
    SYSTEMTIME split{};
    ::FileTimeToSystemTime(&local, &split);
    // Ticks count 100 ns, so dividing by 10 gives microseconds and % 1'000'000 keeps those within
    // the second.
    const std::uint64_t ticks = (std::uint64_t{local.dwHighDateTime} << 32) | local.dwLowDateTime;
    return {split.wYear,
            split.wMonth,
            split.wDay,
            split.wHour,
            split.wMinute,
            split.wSecond,
            static_cast<int>(ticks / 10 % 1'000'000)};
}

}  // namespace host
