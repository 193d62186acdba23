// Memory that the process holds but no longer uses.
#pragma once

namespace framehold::common {

// From now on, blocks of 256 KiB and more get mappings of their own, given
// back to the system when they are freed. Left alone, glibc raises that
// threshold to the largest block freed so far (up to 32 MiB), and the
// multi-MB request bodies of uploads then stay behind in the arena of every
// thread that made one, out of reach of ReturnFreeMemory.
void MapLargeBlocks();

// Gives the free memory that the allocator keeps in its arenas back to the
// system. Worth its cost (a walk over every arena) after a burst of work on
// many threads.
void ReturnFreeMemory();

}  // namespace framehold::common
