// Linked into the fuzz programs that run the scenario player: the writer's
// syncs of files and folders return at once. A player writes its global save
// and its saves the careful way, each with a few syncs that wait for the disk,
// and a fuzz program runs thousands of inputs a second; whether the bytes
// reach the platter is no question for a fuzzer. Everything else the writer
// does (the temporary, the rename, the kept generation) still happens.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
