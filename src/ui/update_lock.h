#pragma once
// One update at a time: a lock file, locked for as long as this object lives through the
// host's file service (a lock between processes, released with the file even when the program
// dies). The updater holds two: one in the folder it updates (whatever TEMP each run has, all
// runs on one installation meet there) and one beside the temporary archive. The files stay:
// removing one would let a third run lock a new file while a second still holds the old.

#include "host/text.h"

namespace ui {

class update_lock {
  public:
    enum class state { held, taken_by_another, cannot_create };

    explicit update_lock(host::ustring_view name);
    ~update_lock();
    update_lock(const update_lock&) = delete;
    update_lock& operator=(const update_lock&) = delete;

    state result() const { return state_; }

  private:
    int file_ = -1;
    state state_ = state::cannot_create;
};

}  // namespace ui
