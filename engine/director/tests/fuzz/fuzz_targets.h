// The director's readers under hostile input, shared by the fuzz programs
// and the tests that replay their fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An STX standing-picture file: opened, every pose of every costume and face
// it names read ahead as a page's set-up does (within the picture budget,
// which is small here), built (merged and animated), and shown on a sprite
// that blinks. Needs an interface manager with the engine's factories; a
// picture manager is published when none is.
void DirectorFuzzStx(const uint8_t* data, size_t size);

// The stage as the game plays a page: a headless application on the virtual
// clock with a display, the real scenario player over the demo data in
// `demoDir` (its loose folders) and the director with plain windows. Made
// once per process; taken down again for tests.
bool DirectorFuzzStageSetUp(const std::string& demoDir);
void DirectorFuzzStageTearDown();
// The bytes as a script file appended to the demo's and played from its
// first row on the stage: effect columns, scene fades, moves, sounds, text;
// the decide key goes down every other frame, and the run ends after a
// number of frames. A file the player refuses to read ends the input with
// no stage (and no frames).
void DirectorFuzzStage(const uint8_t* data, size_t size);
// How the last DirectorFuzzStage input's script ran: the frames its run
// took, and whether the run came back by itself (the script ended) rather
// than being cut off at the frame limit or once it stood still.
struct DirectorFuzzStageRun {
  int32_t frames = 0;
  bool ended = false;
};
DirectorFuzzStageRun DirectorFuzzStageLastRun();
