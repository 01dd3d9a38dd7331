#include "engine/scenario/tests/fuzz/fuzz_targets.h"

#include <cstring>
#include <list>
#include <string>

#include "engine/core/glib_helpers.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"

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

void ScenarioFuzzSave(const uint8_t* data, size_t size) {
  ref_ptr<IGScPlayer> made;
  if (FAILED(GLibCreateInstance(CLSID_GLibScenario, made))) return;
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  if (player == nullptr || !system) return;
  system->GetString("app/name")->SetString("fuzz");
  player->Initialize(system.Get(), false);

  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= sizeof(SaveFileHeader)) {
    SaveFileHeader h;
    std::memcpy(&h, bytes.data(), sizeof(h));
    std::memcpy(h.magic, "SAVEDATA_Ver_2.00 \r\n", 20);
    std::memset(h.appName, 0, sizeof(h.appName));
    std::memcpy(h.appName, "fuzz", 4);
    ref_ptr<IGSecureMng> secure;
    if ((data[0] & 1) != 0 && SUCCEEDED(GLibCreateInstance(CLSID_GLibSecureMng, secure)) && secure &&
        secure->GetSecureCount() > 0) {
      for (int k = 0; k < 4; ++k) {
        const GUID* id = secure->GetSecureId(data[1 + k] % secure->GetSecureCount());
        if (id != nullptr) h.secureId[k] = *id;
      }
    }
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 532; ++i) sum += i * b[i];
    h.checksum = sum;
    std::memcpy(bytes.data(), &h, sizeof(h));
  }
  auto stream = [&]() {
    ref_ptr<GLibMemStream> s(new GLibMemStream());
    if (!bytes.empty()) s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    s->Seek(0);
    return s;
  };
  SaveFileHeader header;
  ref_ptr<IGBg> thumbnail;
  ref_ptr<IGCDBNode> info;
  player->ReadSaveInfo(stream().Get(), &header, thumbnail.PutRef(), info.PutRef());
  ref_ptr<IGCDBNode> tree;
  player->ReadSaveData(stream().Get(), &header, tree.PutRef());
  player->Load(stream().Get());
  player->Terminate();
}
