// The process's memory as the system sees it.
#pragma once

namespace platform {

// Gives the pages the allocator holds free back to the system (the freed
// parts of a long game that its heap would otherwise keep resident). The
// work (tens of milliseconds after a game) is a helper thread's: the caller
// goes on at once. A call while the helper still works is dropped.
void ReleaseFreeMemory();

// Waits until no helper of ReleaseFreeMemory works (tests).
void WaitFreeMemoryReleased();

// How many helpers of ReleaseFreeMemory have finished (benchmarks).
unsigned FreeMemoryReleases();

}  // namespace platform
