#include "transaction/folder_transaction.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "host/file.h"
#include "platform/kernel32.h"
#include "transaction/hidden_name.h"

namespace transaction {
namespace {

// Hidden files of earlier versions and runs that no journal names: the staged and replaced
// files of extractions from before journals, and the probe of the folder check. Set-aside
// files are among them but never removed without a journal: one may be the only copy of a
// file.
constexpr std::array<host::ustring_view, 5> left_over_suffixes = {
    stage_suffix, aside_suffix, u".orig", probe_suffix, replaced_suffix};
constexpr host::ustring_view lock_name = u".drovak.lock";
constexpr host::ustring_view journal_name = u".drovak.journal";

// The paths of one entry of a change.
struct entry_paths {
    host::ustring target, stage, aside, restore;
};

entry_paths paths_of(host::ustring_view folder, const journal_entry& entry) {
    const host::ustring prefix = host::ustring(folder) + u"\\";
    return {prefix + entry.target, prefix + hidden_name(entry.token, stage_suffix),
            prefix + hidden_name(entry.token, aside_suffix),
            prefix + (entry.restore.empty() ? entry.target : entry.restore)};
}

// Whether a plain file of the running user is at `path` (`is`); false when something else is
// there, or the system cannot tell: no hidden name of a change is ever taken for one of ours
// unless it is that.
bool own_file(const host::ustring& path, bool& is) {
    const host::name_look look = host::file_look(path);
    is = look.state != host::name_state::free;
    return look.state == host::name_state::free ||
           (look.state == host::name_state::file && look.plain && look.mine);
}

bool present(const host::ustring& path, bool& is) {
    switch (host::file_name_state(path)) {
        case host::name_state::free:
            is = false;
            return true;
        case host::name_state::file:
            is = true;
            return true;
        case host::name_state::folder:
        case host::name_state::unknown:
            break;
    }
    return false;
}

// Deletes a file of ours. Windows refuses to delete a read-only file, and the attribute passes
// from a replaced file to its successor: such a file is made writable first.
bool delete_file(const host::ustring& path) {
    if (host::file_delete(path)) return true;
    const host::file_facts facts = host::file_examine(path);
    return facts.kind == host::file_kind::regular && !facts.symlink &&
           (facts.permissions & 0200) == 0 && host::file_set_permissions(path, 0600) &&
           host::file_delete(path);
}

// Deletes `path` when something is there; false when it stays.
bool remove_if_present(const host::ustring& path) {
    bool is = false;
    return present(path, is) && (!is || delete_file(path));
}

// Removes a replaced file. Windows refuses to delete a running program or a loaded library: it
// is renamed to a hidden name that marks it as needed by no change, for the next recovery to
// remove, and the system is asked to delete it at its next start (where the user may add to
// that list). Either way the change is done.
void remove_replaced(const host::ustring& aside, host::ustring_view token) {
    if (delete_file(aside)) return;
    const auto folder_end = aside.size() - hidden_name(token, aside_suffix).size();
    const host::ustring replaced =
        aside.substr(0, folder_end) + hidden_name(token, replaced_suffix);
    const bool renamed = host::file_rename(aside, replaced, host::rename_mode::keep_existing);
    platform::MoveFileExW(renamed ? replaced : aside, u"", platform::movefile_delay_until_reboot);
}

// Whether a missing stage means that its entry is in place already: in a recovery finishing a
// committed change that got that far, yes; in the change itself the stage must be there.
enum class missing_stage { is_done, is_failure };

// Puts the staged file of an entry in place, setting aside what is at the target first. Where
// the set-aside name is taken already (an earlier try got as far as setting aside, and
// something new came to the name since), the staged file replaces what is there now.
bool put_in_place(const entry_paths& paths, missing_stage missing, bool& set_aside) {
    set_aside = false;
    // Most targets are new: one rename, which never replaces anything, tells.
    if (host::file_rename(paths.stage, paths.target, host::rename_mode::keep_existing)) return true;
    bool staged = false;
    if (!own_file(paths.stage, staged)) return false;
    if (!staged) return missing == missing_stage::is_done;
    bool target_taken = false;
    if (!present(paths.target, target_taken) || !target_taken || host::file_in_use(paths.target))
        return false;
    bool aside_taken = false;
    if (!present(paths.aside, aside_taken)) return false;
    if (aside_taken)
        return host::file_rename(paths.stage, paths.target, host::rename_mode::replace);
    if (!host::file_rename(paths.target, paths.aside, host::rename_mode::keep_existing))
        return false;
    set_aside = true;
    return host::file_rename(paths.stage, paths.target, host::rename_mode::keep_existing);
}

// Undoes put_in_place for an entry of a committed change. A stage that is gone was put in
// place where the target was set aside first, or where no file was at the target; otherwise it
// vanished before (another program took it) and the target is still the original, which
// stays. A set-aside file goes back only to a free name; where something else took the name
// meanwhile, the undo stops rather than lose either file.
bool take_out_of_place(const entry_paths& paths, target_was before) {
    bool staged = false, aside = false;
    if (!own_file(paths.stage, staged) || !own_file(paths.aside, aside)) return false;
    if (!staged && (aside || before == target_was::absent)) {
        bool target = false;
        if (!present(paths.target, target)) return false;
        if (target &&
            !host::file_rename(paths.target, paths.stage, host::rename_mode::keep_existing))
            return false;
    }
    if (!aside) return true;
    bool target = false;
    return present(paths.target, target) && !target &&
           host::file_rename(paths.aside, paths.restore, host::rename_mode::keep_existing);
}

// Removes the stages of `entries`; with `made`, only of those it marks.
bool remove_stages(host::ustring_view folder, const std::vector<journal_entry>& entries,
                   const std::vector<std::uint8_t>* made = nullptr) {
    bool removed = true;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!made || (*made)[i])
            removed = remove_if_present(paths_of(folder, entries[i]).stage) && removed;
    return removed;
}

// Whether every stage of the change is there, as this run made it.
bool all_staged(host::ustring_view folder, const std::vector<journal_entry>& entries) {
    return std::all_of(entries.begin(), entries.end(), [&](const journal_entry& entry) {
        bool staged = false;
        return own_file(paths_of(folder, entry).stage, staged) && staged;
    });
}

// Removes the journal; false when it stays (a later recovery then finds it finished).
bool remove_journal(host::ustring_view folder, journal_file& journal) {
    journal.close();
    return remove_if_present(journal_file_of(folder));
}

// Removes the hidden files of the running user that no journal names and that hold no
// original: set-aside files stay, since without their journal nobody knows whose they are.
void remove_left_overs(host::ustring_view folder) {
    const auto names = host::folder_names(folder);
    if (!names) return;
    for (const host::ustring& name : *names) {
        for (const host::ustring_view suffix : left_over_suffixes) {
            if (suffix == aside_suffix || !is_hidden_name(name, suffix)) continue;
            const host::ustring path = host::ustring(folder) + u"\\" + name;
            bool is = false;
            if (own_file(path, is) && is) delete_file(path);
        }
    }
}

// What a journal's plan holds against the files found. Every hidden name it lists must be
// free or a plain file of the running user (whoever else made them could do what we could
// not); set-aside files must fit the state (none before a commit, none after an undo); and a
// committed change that would remove a set-aside original must have a file for its target
// to finish with: the target itself, or the stage of an entry of that target.
recovery_stop check_files(host::ustring_view folder, const journal_contents& contents,
                          host::ustring& owner) {
    const bool asides_allowed =
        contents.state == journal_state::committed || contents.state == journal_state::rolling_back;
    std::unordered_set<host::ustring> staged_targets;
    std::vector<const journal_entry*> set_aside_unstaged;
    for (const journal_entry& entry : contents.entries) {
        const entry_paths paths = paths_of(folder, entry);
        const host::name_look stage = host::file_look(paths.stage);
        const host::name_look aside = host::file_look(paths.aside);
        for (const host::name_look* look : {&stage, &aside}) {
            if (look->state == host::name_state::unknown) return recovery_stop::cannot_finish_now;
            if (look->state == host::name_state::free) continue;
            if (look->state == host::name_state::file && look->plain && !look->mine) {
                owner = look->owner;
                return recovery_stop::foreign;
            }
            if (look->state != host::name_state::file || !look->plain)
                return recovery_stop::damaged;
        }
        const bool has_stage = stage.state != host::name_state::free;
        const bool has_aside = aside.state != host::name_state::free;
        if (has_aside && !asides_allowed) return recovery_stop::damaged;
        if (has_stage) staged_targets.insert(host::lower(entry.target));
        if (has_aside && !has_stage) set_aside_unstaged.push_back(&entry);
    }
    if (contents.state != journal_state::committed) return recovery_stop::none;
    for (const journal_entry* entry : set_aside_unstaged) {
        if (staged_targets.count(host::lower(entry->target))) continue;
        bool target = false;
        if (!present(paths_of(folder, *entry).target, target))
            return recovery_stop::cannot_finish_now;
        if (!target) return recovery_stop::damaged;
    }
    return recovery_stop::none;
}

// Finishes a committed change: every stage put in place, the set-aside files removed.
bool roll_forward(host::ustring_view folder, const std::vector<journal_entry>& entries) {
    bool set_aside = false;
    for (const journal_entry& entry : entries)
        if (!put_in_place(paths_of(folder, entry), missing_stage::is_done, set_aside)) return false;
    if (!host::folder_sync(folder)) return false;
    for (const journal_entry& entry : entries) {
        const entry_paths paths = paths_of(folder, entry);
        bool aside = false;
        if (!own_file(paths.aside, aside)) return false;
        if (aside) remove_replaced(paths.aside, entry.token);
    }
    return true;
}

// Undoes a committed change, last entry first (of two entries of one file, the later one is
// undone first), then marks it undone; the stages go after that mark, since before it a stage
// that is gone means an entry that is in place.
bool roll_back(host::ustring_view folder, const std::vector<journal_entry>& entries,
               journal_file& journal) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (!take_out_of_place(paths_of(folder, *entry), entry->before)) return false;
    return host::folder_sync(folder) && journal.mark(journal_state::rolled_back) &&
           remove_stages(folder, entries);
}

}  // namespace

host::ustring lock_file_of(host::ustring_view folder) {
    return host::ustring(folder) + u"\\" + host::ustring(lock_name);
}

host::ustring journal_file_of(host::ustring_view folder) {
    return host::ustring(folder) + u"\\" + host::ustring(journal_name);
}

host::ustring state_file_of(host::ustring_view folder) {
    return host::ustring(folder) + u"\\" + host::ustring(state_file_name);
}

bool is_own_file_name(host::ustring_view name) {
    const host::ustring folded = host::lower(name);
    if (folded == lock_name || folded == journal_name || folded == state_file_name) return true;
    return std::any_of(left_over_suffixes.begin(), left_over_suffixes.end(),
                       [&](host::ustring_view suffix) { return is_hidden_name(folded, suffix); });
}

recovery_result recover_folder(host::ustring_view folder) {
    recovery_result result;
    const auto stop = [&result](recovery_stop why) {
        result.outcome = change_outcome::unfinished;
        result.stop = why;
        return result;
    };
    journal_contents contents;
    journal_file journal;
    switch (journal_read(journal_file_of(folder), contents, journal, result.owner)) {
        case journal_reading::missing:
            break;
        case journal_reading::incomplete:
            // Its plan was never durable, so nothing of it was done.
            result.found_journal = true;
            if (!remove_journal(folder, journal)) return stop(recovery_stop::cannot_finish_now);
            result.outcome = change_outcome::undone;
            break;
        case journal_reading::unreadable:
            result.found_journal = true;
            return stop(recovery_stop::cannot_finish_now);
        case journal_reading::damaged:
            result.found_journal = true;
            return stop(recovery_stop::damaged);
        case journal_reading::foreign:
            result.found_journal = true;
            return stop(recovery_stop::foreign);
        case journal_reading::read: {
            result.found_journal = true;
            if (const recovery_stop why = check_files(folder, contents, result.owner);
                why != recovery_stop::none)
                return stop(why);
            bool finished = true;
            switch (contents.state) {
                case journal_state::committed:
                    finished = roll_forward(folder, contents.entries);
                    break;
                case journal_state::rolling_back:
                    finished = roll_back(folder, contents.entries, journal);
                    break;
                case journal_state::planned:
                case journal_state::rolled_back:
                    finished = remove_stages(folder, contents.entries);
                    break;
            }
            if (!finished || !remove_journal(folder, journal))
                return stop(recovery_stop::cannot_finish_now);
            result.outcome = contents.state == journal_state::committed ? change_outcome::done
                                                                        : change_outcome::undone;
            break;
        }
    }
    remove_left_overs(folder);
    return result;
}

folder_claim::folder_claim(host::ustring_view folder)
    : folder_(folder), lock_(lock_file_of(folder)) {
    if (lock_.result() == host::lock_state::held) recovery_ = recover_folder(folder_);
}

claim_state folder_claim::state() const {
    switch (lock_.result()) {
        case host::lock_state::held:
            break;
        case host::lock_state::taken_by_another:
            return claim_state::taken_by_another;
        case host::lock_state::cannot_create:
            return claim_state::cannot_lock;
    }
    return recovery_.outcome == change_outcome::unfinished ? claim_state::unfinished
                                                           : claim_state::held;
}

claim_state folder_claim::retry() {
    if (state() == claim_state::unfinished) recovery_ = recover_folder(folder_);
    return state();
}

folder_transaction::folder_transaction(host::ustring_view folder) : folder_(folder) {}

folder_transaction::~folder_transaction() {
    if (!finished_) abandon();
}

host::ustring folder_transaction::path_of(host::ustring_view name) const {
    return folder_ + u"\\" + host::ustring(name);
}

bool folder_transaction::plan(const std::vector<host::ustring>& targets) {
    entries_.clear();
    entries_.reserve(targets.size());
    // One look at the folder tells which targets are there, rather than one look per target.
    const auto names = host::folder_names(folder_);
    const std::unordered_set<host::ustring> present_names =
        names ? std::unordered_set<host::ustring>(names->begin(), names->end())
              : std::unordered_set<host::ustring>{};
    replaces_.assign(targets.size(), !names);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const host::ustring& target = targets[i];
        if (!journal_can_name(target)) return false;
        journal_entry entry{hidden_token(), target, {}, target_was::absent};
        // Where names that differ in case are one file, a replaced file goes back under the
        // spelling it has now.
        const host::ustring stored = host::file_stored_name(path_of(target));
        const host::ustring_view stored_name =
            host::ustring_view(stored).substr(folder_.size() + 1);
        if (stored_name != target) entry.restore = stored_name;
        if (!entry.restore.empty() && !journal_can_name(entry.restore)) return false;
        if (!entry.restore.empty() || present_names.count(target)) replaces_[i] = true;
        if (replaces_[i]) entry.before = target_was::present;
        entries_.push_back(std::move(entry));
    }
    set_aside_.assign(entries_.size(), false);
    created_.assign(entries_.size(), 0);
    // Flushing the whole file system also flushes what others wrote to it (a large download in
    // the temporary folder, say): a change of few files flushes them one by one instead.
    durability_ = entries_.size() <= few_files ? host::durability::each_file
                                               : host::cheapest_durability();
    staged_ = 0;
    planned_ = true;
    if (entries_.empty()) return true;
    planned_ = journal_.create(journal_file_of(folder_), folder_, entries_);
    return planned_;
}

int folder_transaction::create_stage(std::size_t index) {
    if (!planned_ || index >= entries_.size()) return -1;
    {
        const std::lock_guard hold(staging_);
        if (created_[index]) return -1;
    }
    const host::created_file created =
        host::file_create_new(path_of(hidden_name(entries_[index].token, stage_suffix)));
    if (created.file >= 1) {
        const std::lock_guard hold(staging_);
        created_[index] = 1;
        ++staged_;
    }
    return created.file;
}

bool folder_transaction::close_stage(std::size_t index, int file) {
    // Flushed one by one, or else started on its way to the disk now, so that the commit's
    // flush of the whole file system finds little left.
    const bool one_by_one = durability_ == host::durability::each_file;
    if (!one_by_one) host::file_start_flush(file, 0, 0);
    const bool synced = !one_by_one || host::file_sync(file);
    if (host::file_close(file) != 1 || !synced) return false;
    // Only a plain file passes its bits on, and only read, write and execute: a link at the
    // name is replaced without lending the new file its target's mode, and a setuid or setgid
    // bit never lands on bytes from an archive. A failure here costs the bits, not the change.
    if (!replaces_[index]) return true;
    const host::file_facts replaced = host::file_examine(path_of(entries_[index].target));
    if (replaced.kind == host::file_kind::regular && !replaced.symlink)
        host::file_set_permissions(path_of(hidden_name(entries_[index].token, stage_suffix)),
                                   replaced.permissions);
    return true;
}

change_outcome folder_transaction::commit() {
    if (!planned_ || finished_ || staged_ != entries_.size()) return abandon();
    finished_ = true;
    if (entries_.empty()) return change_outcome::done;
    const bool durable = durability_ == host::durability::whole_file_system
                             ? host::file_system_sync(folder_)
                             : host::folder_sync(folder_);
    // A stage that another program took away meanwhile fails the change before anything of
    // it takes effect.
    if (!durable || !all_staged(folder_, entries_)) {
        finished_ = false;
        return abandon();
    }
    if (!journal_.mark(journal_state::committed)) {
        // The mark may have reached the disk all the same, and a recovery that reads it takes
        // a missing stage for one put in place: the journal goes first, for good, and only
        // then the stages. Where it cannot go, the next recovery finishes the change forward.
        if (!remove_journal(folder_, journal_) || !host::folder_sync(folder_))
            return change_outcome::unfinished;
        remove_stages(folder_, entries_, &created_);
        return change_outcome::undone;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        bool moved_aside = false;
        const bool placed =
            put_in_place(paths_of(folder_, entries_[i]), missing_stage::is_failure, moved_aside);
        set_aside_[i] = moved_aside;
        if (placed) continue;
        // Undone as a recovery would, so that a crash in the middle is finished the same way.
        if (!journal_.mark(journal_state::rolling_back) || !roll_back(folder_, entries_, journal_))
            return change_outcome::unfinished;
        remove_journal(folder_, journal_);
        return change_outcome::undone;
    }
    // The new names must be on the disk before the journal that could redo them goes.
    if (!host::folder_sync(folder_)) return change_outcome::unfinished;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (set_aside_[i]) remove_replaced(paths_of(folder_, entries_[i]).aside, entries_[i].token);
    remove_journal(folder_, journal_);
    return change_outcome::done;
}

change_outcome folder_transaction::abandon() {
    if (finished_) return change_outcome::unfinished;
    finished_ = true;
    if (!planned_ || entries_.empty()) return change_outcome::undone;
    // Stages that stay, and a journal that stays, are removed by the next recovery.
    remove_stages(folder_, entries_, &created_);
    remove_journal(folder_, journal_);
    return change_outcome::undone;
}

}  // namespace transaction
