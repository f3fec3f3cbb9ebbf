#include "host/memory.h"

namespace host {

// Large pages on Windows need a privilege that ordinary users lack and memory allocated for
// them from the start; a buffer that already exists cannot be moved onto them. Nothing to do.
void advise_large_buffer(void*, std::size_t) {}

}  // namespace host
