#pragma once
// Long work off the GUI thread, with the windows painting and answering while it runs.

#include <atomic>
#include <functional>

namespace host {

// Runs `work` on a worker thread while the calling (GUI) thread keeps handling events: paints,
// input, timers and posted window messages. Returns once `work` has returned; an exception it
// throws is thrown again here. A window the user closes meanwhile is kept open and
// `close_requested` is set instead, for the work to see and stop early; what follows is the
// caller's choice. The work reaches the windows only through post_message (window_message.h).
void run_while_answering(const std::function<void()>& work, std::atomic<bool>& close_requested);

}  // namespace host
