// The entry routine: single instance, configuration lookup, Run, and the
// window position and screen mode written back.
#pragma once

#include <functional>

// Runs the game with the process arguments; the process exit code.
int PetallampMain(int argc, char** argv);

// Runs once the interface manager exists, before the stand-ins take the
// places still free (the game runner registers its services there).
void PetallampSetStartHook(std::function<void()> hook);
