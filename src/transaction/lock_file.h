#pragma once
// One update at a time: a lock file, locked for as long as this object lives through the
// host's file service (a lock between processes, released with the file even when the program
// dies). The updater holds two: one in the folder it updates (whatever TEMP each run has, all
// runs on one installation meet there) and one beside the temporary archive. The files stay:
// removing one would let a third run lock a new file while a second still holds the old.

#include "host/file.h"
#include "host/text.h"

namespace transaction {

class lock_file {
  public:
    explicit lock_file(host::ustring_view name);
    ~lock_file();
    lock_file(const lock_file&) = delete;
    lock_file& operator=(const lock_file&) = delete;

    host::lock_state result() const { return state_; }

  private:
    int file_ = -1;
    host::lock_state state_ = host::lock_state::cannot_create;
};

}  // namespace transaction
