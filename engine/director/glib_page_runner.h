// A headless page runner: a job under the root that, frame by frame, plays
// scripted key input, dumps the screen at given times, notes what the sound
// and the text window do, and ends the run (the application's quit) at a
// given time. Times count on the engine clock from the runner's first frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"

class GLibScDirector;

class GLibPageRunner : public GLibJob {
 public:
  struct Input {
    int32_t atMs;
    int32_t vk;
    bool down;
  };
  struct Options {
    std::vector<Input> inputs;
    std::vector<int32_t> dumpAtMs;
    std::string outDir;  // engine path of the frame dumps; none when empty
    int32_t stopAtMs = 0;  // 0: never
  };

  GLibPageRunner(const Options& options, GLibScDirector* director);
  ~GLibPageRunner() override;

  void Update() override;

  // A line of the log at the current time.
  void AddNote(const std::string& what) { Note(m_started ? m_clock.Get() : 0, what); }
  // One line per event: "<ms> <what>".
  const std::vector<std::string>& GetLog() const { return m_log; }
  const std::vector<std::string>& GetDumps() const { return m_dumps; }
  // The log as a text file; false when it cannot be written.
  bool SaveLog(const char* enginePath) const;
  // The display's screen as a 24-bit BMP file.
  static bool DumpScreen(const char* enginePath);

 private:
  void Note(int32_t t, const std::string& what);
  void WatchSound(int32_t t);
  void WatchText(int32_t t);

  Options m_options;
  ref_ptr<GLibScDirector> m_director;  // held: the runner can outlive a test's own reference
  GLibTimeCounter m_clock;
  bool m_started = false;
  size_t m_nextInput = 0;
  size_t m_nextDump = 0;
  bool m_stopped = false;
  std::vector<std::string> m_log;
  std::vector<std::string> m_dumps;
  std::string m_music;
  std::string m_voices;
  std::string m_text;
};
