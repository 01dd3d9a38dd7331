// The process's memory as the system sees it.
#pragma once

namespace platform {

// Gives the pages the allocator holds free back to the system (the freed
// parts of a long game that its heap would otherwise keep resident).
void ReleaseFreeMemory();

}  // namespace platform
