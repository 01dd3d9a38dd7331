// A small world for streaming tests: an interface manager with the decoder,
// an in-memory file store behind the stream manager, a plain job tree as the
// sound root, the virtual clock, and a device on the headless mixer.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_job.h"
#include "engine/sound/glib_pcm_decoder.h"
#include "engine/sound/glib_pcm_device.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "platform/clock.h"
#include "tests/support/memory_files.h"

namespace sound_env {

// Files the stream manager serves, by exact name.
using test_support::Files;

// A root that commits every job of its tree once per frame (which runs the
// jobs' Update), as the real root job does.
class TestRootJob : public GLibJob {
 public:
  TestRootJob();
  void RunFrame();

 private:
  void Visit(GLibJob* job) { job->Commit(); }
};

class SoundEnvTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One 50 ms sound tick after the output played the same time.
  void Tick(uint32_t ms = 50, bool mix = true);
  std::vector<int16_t> Mix(size_t frames);

  ref_ptr<GLibPcmDevice> device;
};

}  // namespace sound_env
