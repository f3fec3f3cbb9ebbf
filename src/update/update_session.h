#pragma once
// One update of one installation: its claim on the folder, the archive's open file in the
// temporary folder, the updater's key and the installation's state. Whoever drives it (the
// window) takes the steps in order and shows what each answers; no step shows anything.
//
//   claim()    lock the installation folder, finishing what an earlier update left there
//   prepare()  the temporary folder's lock, the key, the state, a writable folder, the file
//   fetch()    the archive into its file (resumed, delta checked quietly, or whole); on a worker
//   trust()    the signature's verdict, where updates are signed; on a worker
//   install()  every entry extracted, with the state, as one transaction
//   finish()   the archive kept as the installation's previous archive, its file removed
//
// After an outcome that ends the update, the later steps are refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "archive/n_zlib.h"
#include "host/table.h"
#include "host/text.h"
#include "http/n_winhttp.h"

namespace update {

enum class claim_outcome { ready, taken_by_another, cannot_lock, unfinished };
enum class prepare_outcome {
    ready,
    taken_by_another,
    temp_unwritable,
    key_damaged,
    state_damaged,
    folder_unwritable
};

struct fetch_result {
    enum class end { fetched, cancelled, no_room, failed };
    end outcome = end::failed;
    std::uint64_t bytes = 0;  // the archive's length when fetched
    std::uint32_t error = 0;  // why it failed: the HTTP client's error number and text
    host::ustring error_text;
    double elapsed = 0;  // seconds the last transfer took
};

enum class trust_verdict {
    good,  // signed as updates must be, or no key asks for a signature
    not_signed,
    other_key,
    altered_comment,
    unreadable_archive,
    bad_signature,
    no_timestamp,
    older,
    other_version,
    cancelled,
};

enum class install_outcome { installed, damaged, no_room, cancelled, unfinished };

class update_session {
  public:
    // An update of the installation in `folder` from the archive at `address`, saved in the
    // temporary folder `temp`; `version` is the one the user is offered (signed updates must
    // be of it).
    update_session(host::ustring folder, host::ustring temp, host::ustring address,
                   host::ustring version);
    ~update_session();
    update_session(const update_session&) = delete;
    update_session& operator=(const update_session&) = delete;

    claim_outcome claim();
    prepare_outcome prepare();
    // The archive fetched, `progress` told of the bytes in its file as they come (on the
    // fetching thread) and the room of the temporary folder checked as it grows. Setting `stop`
    // (from any thread) ends the fetch; so does a folder without room, which sets it too. A
    // failure keeps what a resumable server sent for the next run; any other end but `fetched`
    // removes the file.
    fetch_result fetch(const std::function<void(std::uint64_t received,
                                                std::optional<std::uint64_t> total)>& progress,
                       std::atomic<bool>& stop);
    // The signature of the fetched archive judged, fetched first unless the fetch checked it
    // already; `cancel` stops the fetch of the signature file. Any verdict but `good`
    // removes the archive.
    trust_verdict trust(const std::atomic<bool>& cancel);
    // Every entry extracted with `zlib`, listed into `rows`, once the folder has room for all
    // of them at once; a file installed with an entry's bytes already is left as it is. The
    // state goes with a signed update's files. `cancel`, when set, stops it with the folder
    // as it was (no box).
    install_outcome install(archive::n_zlib& zlib, host::table& rows,
                            const std::atomic<bool>* cancel = nullptr);
    // After an installed update: the archive kept for the next delta, its file removed.
    void finish();

  private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

}  // namespace update
