// w_update::wf_bajar: the download of the update archive. The session's fetch runs on a worker
// thread while the window keeps painting and answering; the worker reaches the window only
// through posted messages, and a close of the window stops it.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "host/background_work.h"
#include "host/window_message.h"
#include "ui/w_update.h"

namespace ui {

update::fetch_result w_update::wf_bajar() {
    // Set by a close of the window, or by the session when the archive will not fit.
    std::atomic<bool> l_stop{false};
    progress_pacer l_pacer;
    const std::uint32_t l_window = view_->handle();
    const auto l_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        if (l_pacer.due(received, total))
            host::post_message(l_window, download_progress_message,
                               static_cast<std::uintptr_t>(received),
                               total ? static_cast<std::intptr_t>(*total) : -1);
    };
    // Busy until the first piece tells whether the length is known.
    view_->set_progress(u"hpb_1", std::nullopt);
    view_->set_visible(u"hpb_1", true);
    update::fetch_result l_fetch;
    host::run_while_answering([&] { l_fetch = session_->fetch(l_progress, l_stop); }, l_stop);
    return l_fetch;
}

void w_update::on_message(std::uint32_t message, std::uintptr_t word, std::intptr_t long_param) {
    if (message != download_progress_message) return;
    const std::uint64_t received = word;
    const std::optional<std::uint64_t> total =
        long_param < 0 ? std::nullopt : std::optional<std::uint64_t>(long_param);
    view_->set_progress(u"hpb_1", download_percent(received, total));
    if (status_clock_.due(std::chrono::steady_clock::now()))
        view_->set_text(u"st_8", download_status_text(received, total));
}

}  // namespace ui
