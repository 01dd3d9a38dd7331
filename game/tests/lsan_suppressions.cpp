// Fontconfig keeps a parsed piece of its configuration until the process
// ends; it is the library's, not the game's. Read by the leak checker of
// sanitized builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
