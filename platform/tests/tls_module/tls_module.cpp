// Loaded by the leak-check test after the program has started, as the GL
// driver is: its thread-local data lives in blocks the loader allocates per
// thread on first use.
thread_local char t_block[32];

extern "C" char* TouchThreadBlock() {
  t_block[0] = 1;
  return t_block;
}
