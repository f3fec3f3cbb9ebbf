// Download of n_winhttp straight into a file: the body never sits in memory beyond one piece.
// A body that breaks off is asked for again from where the file stands, naming the version
// the file holds, so that the bytes after the break belong to the same version as those
// before it.

#include <chrono>
#include <limits>
#include <string>

#include "http/cancel_watch.h"
#include "http/file_target.h"
#include "http/n_winhttp.h"
#include "platform/winhttp.h"

namespace http {

std::uint64_t n_winhttp::geturltofile(host::ustring_view as_urlname, int ai_file,
                                      const download_options& astr_options) {
    lastresource = {};
    file_target l_target(ai_file, astr_options, astr_options.resume_from, astr_options.if_range);
    const bool lb_complete =
        continue_download(as_urlname, l_target,
                          download_once(as_urlname, l_target, astr_options.cancel), astr_options);
    lastresource = l_target.facts();
    return lb_complete ? l_target.position() : 0;
}

bool n_winhttp::download_once(host::ustring_view as_urlname, file_target& a_target,
                              const std::atomic<bool>* a_cancel) {
    if (!open(u"GET", as_urlname)) return false;
    const std::uint64_t lul_from = a_target.next_request();
    if (lul_from > 0 &&
        (!setrequestheader(u"Range",
                           u"bytes=" + host::from_ascii(std::to_string(lul_from)) + u"-") ||
         (!a_target.validator().empty() && !setrequestheader(u"If-Range", a_target.validator()))))
        return false;
    return transfer(host::blob::empty(), a_target, std::numeric_limits<std::uint64_t>::max(),
                    a_cancel)
        .has_value();
}

bool n_winhttp::continue_download(host::ustring_view as_urlname, file_target& a_target,
                                  bool ab_done, const download_options& astr_options) {
    std::chrono::milliseconds l_pause = astr_options.continuation_pause;
    for (std::uint32_t lul_attempt = 0; !ab_done; ++lul_attempt) {
        if (lul_attempt == astr_options.continuations || !a_target.continuable(lasterrornum))
            return false;
        if (!pause_unless_cancelled(l_pause, astr_options.cancel)) {
            fail_with(platform::error_winhttp_operation_cancelled, u"WinHttpSendRequest");
            return false;
        }
        l_pause *= 2;
        ab_done = download_once(as_urlname, a_target, astr_options.cancel);
    }
    return true;
}

}  // namespace http
