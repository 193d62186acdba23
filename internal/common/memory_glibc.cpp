// glibc's allocator keeps one arena per thread that needed one and returns
// their free pages only on request.
#include <malloc.h>

#include "internal/common/memory.h"

namespace framehold::common {

void ReturnFreeMemory() { malloc_trim(0); }

}  // namespace framehold::common
