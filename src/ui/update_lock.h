#pragma once
// One update at a time: a lock file beside the temporary archive, locked for the whole update
// through the host's file service (a lock between processes, released with the file even when
// the program dies). The file itself stays: removing it would let a third run lock a new file
// while a second one still holds the old.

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
