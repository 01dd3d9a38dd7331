// The script checks shared by the robustness test and the fuzz program.
#pragma once

#include <cstddef>
#include <cstdint>

// Loads the bytes as a script file and walks every row in check-only mode:
// row kinds, page building and the command checks, then the text parsers
// on the raw bytes. Needs an interface manager with the engine's factories.
void ScenarioFuzzScript(const uint8_t* data, size_t size);
// Reads the bytes as a save file with every reader and Load. The header's
// magic, application name and checksum are made valid first, and with the
// lowest bit of the first byte set its four scrambler identifiers are taken
// from the registered ones, so that the fuzzer reaches the sections behind.
void ScenarioFuzzSave(const uint8_t* data, size_t size);
