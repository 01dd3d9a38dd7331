// The script checks shared by the robustness test and the fuzz program.
#pragma once

#include <cstddef>
#include <cstdint>

// Loads the bytes as a script file and walks every row in check-only mode:
// row kinds, page building and the command checks, then the text parsers
// on the raw bytes. Needs an interface manager with the engine's factories.
void ScenarioFuzzScript(const uint8_t* data, size_t size);
