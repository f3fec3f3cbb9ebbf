#include "update/update_session.h"

#include <algorithm>

#include "archive/arriving_extraction.h"
#include "archive/staged_extraction.h"
#include "host/file.h"
#include "signature/updater_key.h"
#include "transaction/folder_transaction.h"
#include "transaction/lock_file.h"
#include "update/fetch/archive_fetch.h"
#include "update/fetch/arrival.h"
#include "update/fetch/partial_download.h"
#include "update/fetch/previous_archive.h"
#include "update/installation_state.h"
#include "update/trust.h"
#include "update/update_checks.h"

namespace update {
namespace {
constexpr std::uint32_t error_disk_full = 112;
}  // namespace

struct update_session::parts {
    host::ustring folder, temp, address, version, archive_name;
    std::unique_ptr<transaction::folder_claim> claim;
    std::optional<transaction::lock_file> temp_lock;
    signature::updater_key_result key;
    installation_state state;
    std::optional<partial_download> partial;
    int file = -1;  // the archive's one open file, from prepare() on
    // The signature that the fetch of an assembled archive checked already.
    std::optional<signature::signature_result> checked;
    // The signature file, fetched before the archive: its text, or why there is none.
    std::optional<host::blob> signature_text;
    std::optional<signature::signature_check> signature_refused;
    // A whole download as it arrives, and the extraction that goes on meanwhile.
    std::unique_ptr<arrival> arriving;
    std::unique_ptr<archive::arriving_extraction> early;
    std::uint64_t signed_at = 0;
    enum class step { none, claimed, prepared, fetched, trusted, ended } reached = step::none;

    bool signed_updates() const { return key.status == signature::key_status::found; }
    // No more of the archive comes; what was staged from it is given up unless completed.
    void stop_arriving() {
        if (arriving) arriving->end();
        early.reset();
    }
    // The archive given up: nothing of it is kept.
    void discard() {
        stop_arriving();
        host::file_close(file);
        host::file_delete(archive_name);
        file = -1;
        reached = step::ended;
    }
};

update_session::update_session(host::ustring folder, host::ustring temp, host::ustring address,
                               host::ustring version)
    : parts_(std::make_unique<parts>()) {
    parts_->archive_name = temp + u"\\actualizacion.zip";
    parts_->folder = std::move(folder);
    parts_->temp = std::move(temp);
    parts_->address = std::move(address);
    parts_->version = std::move(version);
}

update_session::~update_session() {
    parts_->stop_arriving();
    if (parts_->file >= 1) host::file_close(parts_->file);
}

claim_outcome update_session::claim() {
    parts& p = *parts_;
    if (p.reached > parts::step::claimed) return claim_outcome::unfinished;
    using transaction::claim_state;
    claim_state state = p.claim ? p.claim->retry() : claim_state::cannot_lock;
    if (state == claim_state::taken_by_another || state == claim_state::cannot_lock) {
        p.claim.reset();
        p.claim = std::make_unique<transaction::folder_claim>(p.folder);
        state = p.claim->state();
    }
    p.reached = state == claim_state::held ? parts::step::claimed : parts::step::none;
    switch (state) {
        case claim_state::held:
            return claim_outcome::ready;
        case claim_state::taken_by_another:
            return claim_outcome::taken_by_another;
        case claim_state::cannot_lock:
            return claim_outcome::cannot_lock;
        case claim_state::unfinished:
            break;
    }
    return claim_outcome::unfinished;
}

prepare_outcome update_session::prepare() {
    parts& p = *parts_;
    if (p.reached != parts::step::claimed) return prepare_outcome::folder_unwritable;
    // Taken before anything in the temporary folder is touched: a second run must not delete
    // the archive that the first one is still writing.
    p.temp_lock.emplace(p.temp + u"\\actualizacion.lock");
    if (p.temp_lock->result() == host::lock_state::taken_by_another)
        return prepare_outcome::taken_by_another;
    if (p.temp_lock->result() != host::lock_state::held) return prepare_outcome::temp_unwritable;
    // With a key, only a signed update is taken; a key that is there but bad refuses them all.
    p.key = signature::updater_key();
    if (p.key.status != signature::key_status::found &&
        p.key.status != signature::key_status::absent)
        return prepare_outcome::key_damaged;
    // The newest signed update the installation has had; a record of it that is there but
    // damaged is never taken for none, or any older update could be put back.
    p.state = read_installation_state(p.folder);
    if (p.signed_updates() && p.state.reading == state_reading::damaged)
        return prepare_outcome::state_damaged;
    if (!folder_is_writable(p.folder)) return prepare_outcome::folder_unwritable;
    // A download that broke off in an earlier run goes on; otherwise the archive is a new file
    // only the user can read, and a name that cannot be had afresh (a leftover that would not
    // go away, a planted link) is never used instead.
    p.partial = take_partial_download(p.archive_name, p.address);
    p.file = p.partial ? p.partial->file : host::file_create_private(p.archive_name);
    if (p.file < 1) return prepare_outcome::temp_unwritable;
    p.reached = parts::step::prepared;
    return prepare_outcome::ready;
}

fetch_result update_session::fetch(
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress,
    std::atomic<bool>& stop) {
    parts& p = *parts_;
    fetch_result result;
    if (p.reached != parts::step::prepared) return result;
    // The room of the temporary folder, checked in one place as the archive grows: the first
    // report of each transfer comes with the announced length, after one piece at most, and the
    // rest must fit with the margin left free before any more of it is written; after each
    // piece the next one (as large as a piece can be) must leave the margin free too, whatever
    // the length announced: the server may send more, or other programs fill the disk.
    bool no_room = false;
    bool checked = false;
    const std::uint64_t margin = download_margin(p.temp);
    const transfer_options options = [&] {
        checked = false;
        http::download_options made;
        made.cancel = &stop;
        made.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
            std::uint64_t next = http::largest_download_piece;
            if (!checked) {
                checked = true;
                if (total && *total > received) next = std::max(next, *total - received);
            }
            if (!has_room(p.temp, margin + std::min(next, UINT64_MAX - margin))) {
                no_room = true;
                stop = true;
                return;
            }
            progress(received, total);
        };
        return made;
    };
    // The signature is small: it comes first, so that nothing of the archive is read again
    // to check it once the archive is in.
    if (p.signed_updates()) {
        p.signature_text.emplace();
        p.signature_refused = fetch_signature_text(p.address, *p.signature_text);
    }
    // While a whole archive arrives, its entries are staged as their bytes come in; the
    // signed state goes with them.
    p.arriving = std::make_unique<arrival>(p.file);
    std::vector<host::ustring> added;
    if (p.signed_updates()) added.emplace_back(transaction::state_file_name);
    const arrival_watch watch{p.arriving.get(), [&](const archive_end& end) {
                                  p.early = archive::arriving_extraction::start(
                                      p.file, end.length, end.directory, end.entries, p.folder,
                                      added,
                                      [folder = p.folder](std::span<const std::uint64_t> sizes) {
                                          return has_room(folder, room_for_entries(sizes));
                                      },
                                      [bytes = p.arriving.get()](std::uint64_t offset) {
                                          return bytes->wait_for(offset);
                                      });
                              }};
    http::n_winhttp client;
    result.bytes = fetch_archive(client, p.address, p.file, p.folder, p.partial,
                                 p.signed_updates() ? &p.key.key : nullptr, options, p.checked,
                                 watch);
    p.arriving->end();
    result.elapsed = client.elapsed;
    result.error = client.lasterrornum;
    result.error_text = client.lasterrortext;
    if (stop && !no_room) {
        // Stopped by the caller (the user closed the window): nothing is left behind.
        result.outcome = fetch_result::end::cancelled;
        p.discard();
    } else if (no_room || (result.bytes == 0 && client.lasterrornum == error_disk_full)) {
        result.outcome = fetch_result::end::no_room;
        p.discard();
    } else if (result.bytes == 0) {
        // What arrived of an archive the server can send the rest of is kept for the next run.
        result.outcome = fetch_result::end::failed;
        const http::resource_facts& resource = client.lastresource;
        if (resource.ranges && !resource.validator.empty() && host::file_size(p.file) > 0) {
            p.stop_arriving();
            host::file_close(p.file);
            p.file = -1;
            p.reached = parts::step::ended;
            keep_partial_download(p.archive_name, p.address, resource.validator);
        } else {
            p.discard();
        }
    } else {
        result.outcome = fetch_result::end::fetched;
        p.reached = parts::step::fetched;
    }
    return result;
}

trust_verdict update_session::trust(const std::atomic<bool>& cancel) {
    parts& p = *parts_;
    if (p.reached != parts::step::fetched) return trust_verdict::unreadable_archive;
    if (!p.signed_updates()) {
        p.reached = parts::step::trusted;
        return trust_verdict::good;
    }
    // An assembled archive's signature was checked already, before it was taken.
    const signature::signature_result result = [&]() -> signature::signature_result {
        if (p.checked) return *p.checked;
        if (!p.signature_text) return fetch_signature(p.address, p.file, p.key.key);
        if (p.signature_refused) return {*p.signature_refused, {}, {}};
        // The hash taken as the bytes arrived, when they came in one go, spares a second read.
        const std::int64_t length = host::file_size(p.file);
        const std::optional<signature::prehash_digest> ready =
            p.arriving && length > 0 ? p.arriving->prehash(static_cast<std::uint64_t>(length))
                                     : std::nullopt;
        return signature::verify_signature_text(p.file, *p.signature_text, p.key.key,
                                                ready ? &*ready : nullptr);
    }();
    const std::optional<std::uint64_t> installed =
        p.state.reading == state_reading::read ? std::optional(p.state.timestamp) : std::nullopt;
    const trust_verdict verdict = cancel
                                      ? trust_verdict::cancelled
                                      : judge_signature(result, installed, p.version, p.signed_at);
    if (verdict != trust_verdict::good) {
        // Not signed as it must be (or the user left): nothing of it is kept.
        p.discard();
        return verdict;
    }
    p.reached = parts::step::trusted;
    return verdict;
}

install_outcome update_session::install(archive::n_zlib& zlib, host::table& rows,
                                        const std::atomic<bool>* cancel) {
    parts& p = *parts_;
    if (p.reached != parts::step::trusted) return install_outcome::damaged;
    // A signed update takes the installation's state along, in the same change as its files.
    std::vector<archive::added_file> added;
    if (p.signed_updates())
        added.push_back(
            {host::ustring(transaction::state_file_name), installation_state_content(p.signed_at)});
    bool room = true;
    // Every entry to write must fit in the working folder before the first is written.
    const auto fits = [&](const host::table&, std::span<const std::uint64_t> sizes) {
        room = has_room(p.folder, room_for_entries(sizes));
        return room;
    };
    // Checked, listed into the rows and extracted all or nothing: any error on the way leaves
    // the folder as it was.
    // What was staged while the archive arrived is put in place when it checks out; else the
    // archive is extracted now, as it would have been without it.
    std::optional<archive::extraction_outcome> early;
    if (p.early) {
        early = p.early->complete(zlib, rows, added);
        p.early.reset();
    }
    const archive::extraction_outcome outcome =
        early ? *early
              : archive::extract_archive(zlib, p.file, rows, p.folder, fits, added, cancel);
    if (outcome == archive::extraction_outcome::extracted) return install_outcome::installed;
    // The archive's file stays closed in the temporary folder; the next run makes it anew.
    host::file_close(p.file);
    p.file = -1;
    p.reached = parts::step::ended;
    if (outcome == archive::extraction_outcome::unfinished) return install_outcome::unfinished;
    if (outcome == archive::extraction_outcome::cancelled) return install_outcome::cancelled;
    return room ? install_outcome::damaged : install_outcome::no_room;
}

void update_session::finish() {
    parts& p = *parts_;
    if (p.file < 1) return;
    // The next update fetches only what changed since this archive.
    const std::int64_t length = host::file_size(p.file);
    keep_previous_archive(p.file, p.folder,
                          p.arriving && length > 0
                              ? p.arriving->kept_hash(static_cast<std::uint64_t>(length))
                              : std::string());
    host::file_close(p.file);
    host::file_delete(p.archive_name);
    p.file = -1;
    p.reached = parts::step::ended;
}

}  // namespace update
