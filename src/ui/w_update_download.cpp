// w_update::wf_bajar: the download of the update archive. The transfer runs on a worker thread
// while the window keeps painting and answering; the worker reaches the window only through
// posted messages, and a close of the window stops it.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "host/background_work.h"
#include "host/window_message.h"
#include "ui/update_checks.h"
#include "ui/w_update.h"

namespace ui {

w_update::download_end w_update::wf_bajar(const download_job& a_download,
                                          host::ustring_view as_temp) {
    // Set by a close of the window, or by the worker when the archive will not fit.
    std::atomic<bool> l_stop{false};
    std::atomic<bool> l_no_room{false};
    // Used by the worker alone.
    bool l_room_checked = false;
    const std::uint64_t l_margin = download_margin(as_temp);
    progress_pacer l_pacer;

    const std::uint32_t l_window = view_->handle();
    http::download_options l_options;
    l_options.cancel = &l_stop;
    l_options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        // The first report comes with the announced length, after one piece at most: the rest
        // must fit, the margin left free, before any more of it is written. After each piece
        // the next one (as large as a piece can be) must leave the margin free too, whatever
        // the length announced: the server may send more, or other programs fill the disk.
        std::uint64_t l_next = http::largest_download_piece;
        if (!l_room_checked) {
            l_room_checked = true;
            if (total && *total > received) l_next = std::max(l_next, *total - received);
        }
        if (!has_room(as_temp, l_margin + std::min(l_next, UINT64_MAX - l_margin))) {
            l_no_room = true;
            l_stop = true;
            return;
        }
        if (l_pacer.due(received, total))
            host::post_message(l_window, download_progress_message,
                               static_cast<std::uintptr_t>(received),
                               total ? static_cast<std::intptr_t>(*total) : -1);
    };

    // Busy until the first piece tells whether the length is known.
    view_->set_progress(u"hpb_1", std::nullopt);
    view_->set_visible(u"hpb_1", true);
    download_end l_end;
    host::run_while_answering([&] { l_end.bytes = a_download(l_options); }, l_stop);
    l_end.no_room = l_no_room;
    l_end.closed = l_stop && !l_no_room;
    return l_end;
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
