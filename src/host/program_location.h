#pragma once

#include "host/text.h"

namespace host {

// The folder that holds the running program's file, without a trailing separator except at
// the root; empty when the system cannot name it.
ustring program_folder();

}  // namespace host
