// glibc's allocator keeps one arena per thread that needed one, serves
// large blocks from them once it has seen such blocks freed, and returns the
// free pages of its arenas only on request.
#include <malloc.h>

#include "internal/common/memory.h"

namespace framehold::common {

void MapLargeBlocks() { mallopt(M_MMAP_THRESHOLD, 256 << 10); }

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace framehold::common
