// Shared set-up of the scenario player tests: a fresh interface manager with
// the engine's factories and the player's, a virtual clock, recorded message
// boxes and a temporary data folder mounted as "scenario".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scenario/glib_scenario.h"

namespace scenario_test {

// UTF-8 test text as the engine's CP932 bytes.
std::string Sjis(const std::string& utf8);
// CP932 bytes as UTF-8, for readable failure output and comparisons.
std::string Utf8(const std::string& cp932);
// Rows joined with CR LF (and a final CR LF), converted to CP932.
std::string CsvText(const std::vector<std::string>& rows);
// Both wait for the writes the writer thread still has queued.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Whether the path exists once the queued writes are done.
bool OnDisk(const std::string& path);
// A memory stream holding the bytes, positioned at 0.
ref_ptr<IGStream> StreamOf(const std::string& bytes);
std::string StreamText(IGStream* stream);
// The text dump of a tree.
std::string DumpText(IGCDBNode* node);

class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes "scenario/<name>.csv" in the data folder.
  void WriteTable(const std::string& name, const std::vector<std::string>& rows);
  // The message boxes shown so far, as UTF-8 texts; the record is emptied.
  std::vector<std::string> TakeBoxes();
  // Appends a script written as UTF-8 CSV rows to the player.
  static HRESULT AppendScript(IGScPlayer* player, const std::string& name, const std::vector<std::string>& rows);
  // A new player, made through its factory.
  ref_ptr<GLibScenario> NewPlayer();

  std::string m_dir;           // the test's own folder
  std::string m_dataDir;       // m_dir + "/scenario"
  ref_ptr<IGCDBNode> m_system;
  ref_ptr<GLibScenario> m_player;
};

}  // namespace scenario_test
