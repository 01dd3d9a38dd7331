// The scenario player's readers under hostile input, shared by the fuzz
// programs and the tests that replay their fixtures. Each needs an interface
// manager with the engine's factories and the player's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Loads the bytes as a script file and walks every row in check-only mode:
// row kinds, page building and the command checks, then the text parsers
// on the raw bytes; then plays the file from its first row without a
// director (a run that never waits is cut off after a few frames).
void ScenarioFuzzScript(const uint8_t* data, size_t size);
// Reads the bytes as a save file with every reader and Load. The header's
// magic, application name and checksum are made valid first, so that every
// input reaches the sections behind it. The first byte (the magic's, which
// is replaced) chooses: "P" means the bytes after the thumbnail block are a
// plain state tree, which is packed and scrambled with four registered
// variants before reading; anything else reads the save as it stands.
void ScenarioFuzzSave(const uint8_t* data, size_t size);
// The script the save target loads before reading: a save of it can be
// restored whole (its seeds include one).
inline constexpr char kScenarioFuzzSaveScript[] =
    "%line%,%seq%,%text%,%bg%\r\n1,@fuzz,,\r\n2,,first,1\r\n3,,second,2\r\n4,*sub,,\r\n5,,third,\r\n";
// The global save as the player reads it at start-up: the first byte's low
// bit set, the rest is "gsave.dat" as it stands; clear, the rest is the
// global tree, which is sealed first. Then the settings, read marks and
// variables that live in it are used and it is written back.
void ScenarioFuzzGlobalSave(const uint8_t* data, size_t size);
// One of the nine project tables as the player reads it: the first byte
// picks the table (its value mod 9) and its form (0x80: the compact table
// form, else CSV); the rest is the table. The tables are loaded, the
// variables and defines they declare are set up and used.
void ScenarioFuzzTables(const uint8_t* data, size_t size);
// One message of the debug link, sent to the game while the wait mode runs,
// as the authoring tool would; the mode plays what it asks for and ends.
void ScenarioFuzzDebugLink(const uint8_t* data, size_t size);
// The players the targets keep and start each input's player like are
// dropped: the next input of each target starts one afresh, as the first
// input of a fuzz program does.
void ScenarioFuzzStartAfresh();
// With `on`, the script and save targets keep what the player of their last
// input held when it ended (its system, table, global, local and page trees
// as text) for ScenarioFuzzLastState; off (the default) they keep nothing.
void ScenarioFuzzRecordStates(bool on);
std::string ScenarioFuzzLastState();
// The tables and scripts the targets provide are served from memory (the
// fuzz programs register the memory stream manager) rather than written to
// a folder of the process.
void ScenarioFuzzServeFromMemory(bool on);
