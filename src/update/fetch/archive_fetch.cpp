#include "update/fetch/archive_fetch.h"

#include "archive/archive_structure.h"
#include "host/file.h"
#include "update/fetch/delta_download.h"
#include "update/fetch/previous_archive.h"
#include "update/trust.h"

namespace update {

std::uint64_t fetch_archive(http::n_winhttp& http, host::ustring_view url, int file,
                            host::ustring_view folder,
                            const std::optional<partial_download>& partial,
                            const signature::public_key* key, const transfer_options& options,
                            std::optional<signature::signature_result>& checked,
                            const arrival_watch& watch) {
    if (!partial) {
        if (std::optional<previous_source> previous = open_previous_archive(
                folder, key ? previous_vouch::signature : previous_vouch::record)) {
            const http::download_options delta_options = options();
            const delta_end delta = download_delta(http, url, *previous, file, delta_options,
                                                   key ? copies_check::none : copies_check::crc);
            host::file_close(previous->file);
            if (delta_options.cancel && *delta_options.cancel) return 0;
            if (delta.outcome == delta_outcome::downloaded) return delta.bytes;
            // An assembled archive is taken when it is the new one: its structure reads as
            // the archive's, and its signature holds where updates are signed.
            if (delta.outcome == delta_outcome::assembled &&
                archive::structure_problem(file).empty()) {
                if (key == nullptr) return delta.bytes;
                checked = fetch_signature(url, file, *key);
                if (delta_options.cancel && *delta_options.cancel) return 0;
                if (checked->check == signature::signature_check::good) return delta.bytes;
                checked.reset();
            }
            if (!host::file_set_length(file, 0)) return 0;
        }
    }
    if (watch.end_known) {
        // A download that broke off in an earlier run takes only its own archive's end.
        const http::download_options end_options = options();
        const archive_end end = fetch_archive_end(http, url, file, end_options,
                                                  partial ? partial->validator : host::ustring());
        if (end_options.cancel && *end_options.cancel) return 0;
        if (end.got == archive_end::answer::whole) return end.length;
        if (end.got == archive_end::answer::fetched) watch.end_known(end);
        // The body comes in order from the archive's first byte, or from where the broken
        // download stopped, as any whole download.
        if (!host::file_set_length(file, partial ? partial->length : 0)) return 0;
    }
    http::download_options whole = options();
    if (partial) {
        whole.resume_from = partial->length;
        whole.if_range = partial->validator;
    }
    if (watch.bytes)
        whole.progress = [bytes = watch.bytes, told = whole.progress](
                             std::uint64_t received, std::optional<std::uint64_t> total) {
            bytes->advance(received);
            if (told) told(received, total);
        };
    return http.geturltofile(url, file, whole);
}

}  // namespace update
