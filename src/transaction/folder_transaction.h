#pragma once
// A change of many files of one folder that happens whole or not at all, through crashes,
// failing disks and concurrent runs too, as a database commits a transaction:
//
//   plan      the journal names every file to put in place, durable before anything else
//   stage     each new file is written under a hidden name of its own
//   commit    staged data durable, then the journal's "committed" mark, durable
//   apply     each existing target is set aside under a hidden name, the staged file takes
//             its place; the folder's names durable
//   finish    the set-aside files are removed, then the journal
//
// Nobody sees a change before the commit; a crash before it leaves the old folder, a crash
// after it is finished forward by the next recovery, which the journal alone makes possible.
// A failure while applying is undone (the journal is marked as rolling back first). Only the
// hidden names a journal lists are ever removed, so an undo takes away nothing but what its
// own run made; an original is set aside only once its stage is there, and an undo that finds
// neither a stage nor a file it put in place leaves the target as it is. One change at a time per
// folder: the caller holds the folder's claim (its lock, taken with the recovery), from before
// recovery until the change is over.
//
// The journal's states, and what moves a change from one to the next:
//
//   (none)        -> planned        [folder_transaction::plan: journal written, durable]
//   planned       -> committed      [folder_transaction::commit: every stage durable, then the
//   mark] planned       -> (none)         [folder_transaction::abandon, or a recovery: stages,
//   journal go] committed     -> (none)         [commit's renames done, or a recovery rolls
//   forward] committed     -> rolling-back   [commit: a file could not take its place] rolling-back
//   -> rolled-back    [the undo done, by commit or by a recovery] rolled-back   -> (none) [stages,
//   then the journal removed] any           =  unfinished     [a recovery that cannot go on now, or
//   a journal it must not
//                                    follow (damaged, another user's): nothing more is done]

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/file.h"
#include "host/text.h"
#include "transaction/journal.h"
#include "transaction/lock_file.h"

namespace transaction {

// The hidden files a folder keeps for its updates: the lock that lets one update at a time
// change it (it stays), the journal of a change in progress, and the state an updater keeps
// of the folder (it stays; written as one more file of a change, so an undo takes it back).
host::ustring lock_file_of(host::ustring_view folder);
host::ustring journal_file_of(host::ustring_view folder);
host::ustring state_file_of(host::ustring_view folder);
inline constexpr host::ustring_view state_file_name = u".drovak.state";  // its bare name
// True when the bare name `name` is one of those files or a hidden name a change uses, in any
// letter case (where case does not tell names apart, it is the same file).
bool is_own_file_name(host::ustring_view name);

// How a change, or the recovery of one, ended: every file in place; the folder as it was; or
// neither could be finished now (a file in use, a failing disk): the journal stays, and the
// next recovery finishes the change.
enum class change_outcome { done, undone, unfinished };

// Finishes what a journal left in `folder` (rolled forward when it was committed, undone
// otherwise), then removes the hidden files that earlier runs left without a journal and that
// cannot be the only copy of a file (set-aside originals stay). `done` when nothing needed
// finishing or the change was finished; the caller holds the lock. A journal is followed only
// when it and every hidden file it names are plain files of the running user, and only as far
// as the files found agree with it; otherwise nothing is changed and `stop` says why.
enum class recovery_stop { none, cannot_finish_now, damaged, foreign };
struct recovery_result {
    change_outcome outcome = change_outcome::done;
    bool found_journal = false;
    recovery_stop stop = recovery_stop::none;  // why it is unfinished
    host::ustring owner;                       // foreign: the user whose files they are
};
recovery_result recover_folder(host::ustring_view folder);

// An update's hold on a folder: its lock, and the recovery of what an earlier change left
// there, done while the lock is held. No caller can lock a folder for a change without
// recovering it first.
enum class claim_state { held, taken_by_another, cannot_lock, unfinished };
class folder_claim {
  public:
    explicit folder_claim(host::ustring_view folder);
    folder_claim(const folder_claim&) = delete;
    folder_claim& operator=(const folder_claim&) = delete;

    claim_state state() const;
    const recovery_result& recovery() const { return recovery_; }
    // Runs the recovery again where it was unfinished; the lock stays held.
    claim_state retry();

  private:
    host::ustring folder_;
    lock_file lock_;
    recovery_result recovery_;
};

class folder_transaction {
  public:
    // A change of `folder`, which recover_folder found without a journal.
    explicit folder_transaction(host::ustring_view folder);
    // Undoes everything unless the change was committed.
    ~folder_transaction();
    folder_transaction(const folder_transaction&) = delete;
    folder_transaction& operator=(const folder_transaction&) = delete;

    // Plans the files `targets` (bare names, in the order they take their places: of two
    // targets that are one file, the later wins) and writes the journal. False when the
    // journal cannot be written or cannot hold a name.
    bool plan(const std::vector<host::ustring>& targets);
    // Creates the hidden file that target `index` is written into, once per target: its file
    // number, or -1. Stages may be made in any order, by several threads at once.
    int create_stage(std::size_t index);
    // Closes the staged file of target `index` (durable where files are made so one by one);
    // the permission bits of a plain file it will replace pass on to it. Any thread may close
    // the stage it made.
    bool close_stage(std::size_t index, int file);
    // Puts every staged file in place; `undone` when one could not be (the folder is then
    // as it was).
    change_outcome commit();
    // Gives the change up before its commit: the staged files and the journal go.
    change_outcome abandon();

  private:
    host::ustring path_of(host::ustring_view name) const;

    host::ustring folder_;
    std::vector<journal_entry> entries_;
    std::vector<bool> replaces_;   // which targets were there when the change was planned
    std::vector<bool> set_aside_;  // which targets this run moved aside
    std::mutex staging_;                 // guards created_ and staged_ while stages are made
    std::vector<std::uint8_t> created_;  // which targets have their stage made
    std::size_t staged_ = 0;             // how many
    journal_file journal_;
    bool planned_ = false;
    bool finished_ = false;
    // How the stages are made durable: one by one for a change of at most few_files files.
    static constexpr std::size_t few_files = 64;
    host::durability durability_ = host::durability::each_file;
};

}  // namespace transaction
