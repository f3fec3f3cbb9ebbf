#pragma once
// Hints to the system about how a large buffer will be used.

#include <cstddef>

namespace host {

// `size` bytes at `data` are about to be filled front to back and kept: where the system
// offers huge pages, they back the buffer, so filling it costs far fewer page faults.
void advise_large_buffer(void* data, std::size_t size);

}  // namespace host
