// Memory that the process holds but no longer uses.
#pragma once

namespace framehold::common {

// Gives the free memory that the allocator keeps in its arenas back to the
// system. Worth its cost (a walk over every arena) after a burst of work on
// many threads, each of which may have left a multi-MB arena behind.
void ReturnFreeMemory();

}  // namespace framehold::common
