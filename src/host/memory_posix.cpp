#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "host/memory.h"

namespace host {

void advise_large_buffer(void* data, std::size_t size) {
    constexpr std::uintptr_t huge_page = 2u << 20;
    if (size < 2 * huge_page) return;
    // Only whole huge pages inside the buffer: advice never reaches memory next to it.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge_page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace host
