// The entry routine: single instance, configuration lookup, Run, and the
// window position and screen mode written back.
#pragma once

// Runs the game with the process arguments; the process exit code.
int PetallampMain(int argc, char** argv);
