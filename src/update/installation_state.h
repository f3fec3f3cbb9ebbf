#pragma once
// What an installation keeps of the signed updates applied to it: the newest signed timestamp,
// in the hidden file transaction::state_file_of(folder). The file is written in the same change as
// an update's files, so whatever undoes the change takes the state back with them. Its text:
//   drovak state 1
//   timestamp <Unix seconds, decimal>

#include <cstdint>

#include "host/blob.h"
#include "host/text.h"

namespace update {

// No state: a folder that no signed update has changed yet. Damaged: something is at the name
// that is not such a state; it is never taken for no state.
enum class state_reading { absent, read, damaged };

struct installation_state {
    state_reading reading = state_reading::absent;
    std::uint64_t timestamp = 0;  // when read
};

installation_state read_installation_state(host::ustring_view folder);
// The content of the state file for the signed `timestamp`.
host::blob installation_state_content(std::uint64_t timestamp);

}  // namespace update
