#pragma once
// Whole-file reading and writing for the commands, through the host's file service. Names are
// command-line arguments (the locale's encoding).

#include <string>

#include "host/blob.h"

namespace tools {

// The file's bytes in `data`; false when it cannot be opened or read to its end.
bool read_whole(const std::string& name, host::blob& data);
// Replaces the file with `data`; false when it cannot be written whole.
bool write_whole(const std::string& name, const host::blob& data);

}  // namespace tools
