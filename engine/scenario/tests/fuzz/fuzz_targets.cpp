#include "engine/scenario/tests/fuzz/fuzz_targets.h"

#include <list>
#include <string>

#include "engine/core/glib_helpers.h"
#include "engine/scenario/glib_scenario.h"

void ScenarioFuzzScript(const uint8_t* data, size_t size) {
  ref_ptr<IGScPlayer> made;
  if (FAILED(GLibCreateInstance(CLSID_GLibScenario, made))) return;
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  if (player == nullptr || !system) return;
  player->SetLogStream(nullptr, false);
  player->Initialize(system.Get(), false);
  player->ResetGame(nullptr);

  const std::string text(reinterpret_cast<const char*>(data), size);
  ref_ptr<GLibMemStream> input(new GLibMemStream());
  if (size != 0) input->Write(data, static_cast<uint32_t>(size));
  input->Seek(0);
  player->AppendFile(input.Get(), "fuzz");
  if (SUCCEEDED(player->GoEx("__label_0__"))) {
    GLibScenario::CallFrame* frame = player->GetCurrentFrame();
    const int32_t rows = frame != nullptr && frame->file != nullptr ? frame->file->RowCount() : 0;
    for (int32_t r = 1; r < rows && player->GetCurrentFrame() == frame; ++r) {
      ref_ptr<GLibMemStream> log(new GLibMemStream());
      player->SetLogStream(log.Get(), false);
      frame->row = r;
      const int32_t kind = player->ClassifyRow();
      if (kind == 3) player->BuildPage(player->GetPageCDB(), player->GetPageCDB());
      if (kind == 2) player->ExecSequence(true);
    }
  }
  player->SetLogStream(nullptr, false);

  // The parsers on the raw text, cut at its first zero byte.
  const std::string cell = text.c_str();
  GLibScenario::ParsedCommand command;
  player->ParseCommand(("$" + cell).c_str(), command);
  std::list<GLibTagInfo> tags;
  player->ParseTagCommands(cell.c_str(), tags);
  std::string out;
  player->ReplaceDefines(out, cell);
  GLibSplitByComma(cell.c_str());
  player->Terminate();
}
