#pragma once
// How the update window shows a download while it runs.

#include <chrono>
#include <cstdint>
#include <optional>

#include "host/text.h"

namespace ui {

// Posted by the downloading thread to the update window: word = bytes received, long_param =
// the length the server announced, or -1 when it announced none.
inline constexpr std::uint32_t download_progress_message = 0x0400 + 1;

// The whole percent received, nullopt when the length is not known.
std::optional<int> download_percent(std::uint64_t received, std::optional<std::uint64_t> total);

// The status line: "Actualizando. Por Favor Espere 45% (12,3 de 27,4 MB)", or only the
// megabytes received ("... Espere 12,3 MB") without a length; numbers in the user's locale.
host::ustring download_status_text(std::uint64_t received, std::optional<std::uint64_t> total);

// Lets a change through when a whole second has passed since the last one let through (the
// first always passes): status lines a reader can follow, and few of them in a pipe.
class once_a_second {
  public:
    bool due(std::chrono::steady_clock::time_point now);

  private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// Decides, on the downloading thread, which progress reports are worth a message: a new whole
// percent, or a second gone by.
class progress_pacer {
  public:
    bool due(std::uint64_t received, std::optional<std::uint64_t> total);

  private:
    std::optional<int> percent_;
    once_a_second clock_;
};

}  // namespace ui
