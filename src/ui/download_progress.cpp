/*
 * Turns a download's byte counts into a whole percent and a Spanish status line, and decides which
 * progress reports are worth sending. download_percent is the common base: the status text is
 * built from it, and progress_pacer compares each percent with the last one it saw. When the
 * percent has not changed, its once_a_second member lets a report through only after a second has
 * passed. Both pacing classes keep state between calls, so each download needs fresh instances.
 */
#include "ui/download_progress.h"

#include "host/conversions.h"

namespace ui {
namespace {

constexpr double bytes_per_megabyte = 1024.0 * 1024.0;

host::ustring megabytes(std::uint64_t bytes) {
    // For example, 1,572,864 bytes divided by 1,048,576 gives 1.5, which the pattern shows with
    // one decimal.
    return host::format_number(static_cast<double>(bytes) / bytes_per_megabyte, u"#,##0.0");
}

}  // namespace

// For example, 999 of 1000 bytes gives 99, and 1000 of 1000 gives 100.
std::optional<int> download_percent(std::uint64_t received, std::optional<std::uint64_t> total) {
    // A zero total is treated as unknown, which also avoids dividing by zero.
    if (!total || *total == 0) return std::nullopt;
    // More bytes than announced is capped here, so the result never goes above 100.
    if (received >= *total) return 100;
    // Whole bytes, rounded down: 100% only once everything is in.
    return static_cast<int>(received * 100 / *total);
}

host::ustring download_status_text(std::uint64_t received, std::optional<std::uint64_t> total) {
    host::ustring text = u"Actualizando. Por Favor Espere ";
    const auto percent = download_percent(received, total);
    if (!percent) return text + megabytes(received) + u" MB";
    return text + host::from_ascii(std::to_string(*percent)) + u"% (" + megabytes(received) +
           u" de " + megabytes(*total) + u" MB)";
}

bool once_a_second::due(std::chrono::steady_clock::time_point now) {
    // The first call passes because last_ is empty. A refused call leaves last_ untouched, so each
    // second is counted from the last call let through.
    if (last_ && now - *last_ < std::chrono::seconds(1)) return false;
    last_ = now;
    return true;
}

bool progress_pacer::due(std::uint64_t received, std::optional<std::uint64_t> total) {
    const auto percent = download_percent(received, total);
    const bool new_percent = percent && percent != percent_;
    percent_ = percent;
    // clock_.due runs on every call rather than after the percent test, so a report sent for a new
    // percent also restarts the one-second wait.
    const bool second_gone = clock_.due(std::chrono::steady_clock::now());
    return new_percent || second_gone;
}

}  // namespace ui
