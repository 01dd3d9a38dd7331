#include "game/tests/fake_game_player.h"

#include <cstring>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream.h"

namespace game_test {

FakeGamePlayer::FakeGamePlayer() = default;

FakeGamePlayer::~FakeGamePlayer() = default;

// The counter is reset and a frame is stepped before the first check, so Wait(0) still advances
// one frame.
void FakeGamePlayer::Wait(int32_t ms) {
  GLibTimeCounter timer;
  timer.Set(0, 0);
  do {
    GLibWaitFrame();
  } while (timer.Get() < ms);
}

// Load later copies this value into the local tree's autosave/lastload_lineno.
void FakeGamePlayer::SetLine(int32_t line) { page->GetLong("exec_ptr/lineno")->SetValue(line); }

// Ids start at 1: {"sea", "mountain"} gives order[0]=1, order[1]=2 and menu_item/1/text "sea"; the
// answer is whatever SelectMenu writes to result/id.
int32_t FakeGamePlayer::Choose(const std::vector<std::string>& items) {
  ref_ptr<IGCDBNode> menu(new GLibCDBNode());
  for (size_t i = 0; i < items.size(); ++i) {
    const int32_t id = static_cast<int32_t>(i) + 1;
    menu->GetLongArray("menu_info/order")->SetValue(id, static_cast<int32_t>(i));
    const std::string item = "menu_item/" + std::to_string(id);
    menu->GetString((item + "/text").c_str())->SetString(items[i].c_str());
    menu->GetLong((item + "/show").c_str())->SetValue(1);
  }
  // Outside Run there is no director, so the built menu is dropped and -1 comes back.
  if (director == nullptr) return -1;
  director->SelectMenu(menu.Get());
  return GLibScReadLong(menu.Get(), "result/id");
}

int32_t FakeGamePlayer::CountCalls(const std::string& prefix) const {
  int32_t n = 0;
  // Counts calls that begin with prefix: "load" matches "load SAVE slot", and a call shorter than
  // the prefix never matches.
  for (const auto& c : calls) n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

HRESULT FakeGamePlayer::Initialize(IGCDBNode* systemTree, bool) {
  // A null tree keeps the system tree already held.
  if (systemTree != nullptr) system = ref_ptr<IGCDBNode>(systemTree);
  if (IGInput* input = GLibScInput()) {
    input->AddKeyBinding(GLIB_SC_KEY_DECIDE, VK_RETURN);
    input->AddKeyBinding(GLIB_SC_KEY_DECIDE, VK_LBUTTON);
    input->AddKeyBinding(GLIB_SC_KEY_CANCEL, VK_ESCAPE);
    input->AddKeyBinding(GLIB_SC_KEY_CANCEL, VK_RBUTTON);
  }
  calls.push_back("initialize");
  return S_OK;
}

HRESULT FakeGamePlayer::Terminate() {
  calls.push_back("terminate");
  return S_OK;
}

HRESULT FakeGamePlayer::Run(IGScDirector* d) {
  calls.push_back("run");
  director = d;
  d->Begin(this);
  // An empty deque and an empty function both lead to the default Exit("ending_a").
  auto script = runs.empty() ? std::function<void(FakeGamePlayer&)>() : runs.front();
  if (!runs.empty()) runs.pop_front();
  try {
    if (script) {
      script(*this);
    } else {
      Exit("ending_a");
    }
  } catch (...) {
    d->End();
    director = nullptr;
    throw;
  }
  d->End();
  director = nullptr;
  return S_OK;
}

HRESULT FakeGamePlayer::ResetGame(const char* label) {
  calls.push_back(std::string("reset ") + (label != nullptr ? label : "(null)"));
  // A null label is always accepted; an unknown label is still recorded before E_FAIL.
  if (label != nullptr && labels.count(label) == 0) return E_FAIL;
  return S_OK;
}

HRESULT FakeGamePlayer::Load(IGStream* in) {
  std::string bytes(in != nullptr ? in->GetSize() : 0, '\0');
  // A short read trims bytes to the count actually read.
  if (!bytes.empty()) bytes.resize(in->Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
  calls.push_back("load " + bytes);
  // A good save is the marker SaveFile writes.
  if (bytes.compare(0, 5, "SAVE ") != 0) return E_FAIL;
  // Only a good save copies the page's current line, so SetLine before Load decides the recorded
  // value; "SAV" fails the five-character check.
  local->GetLong("autosave/lastload_lineno")->SetValue(GLibScReadLong(page.Get(), "exec_ptr/lineno"));
  return S_OK;
}

HRESULT FakeGamePlayer::SaveFile(const char* path, const char* title) {
  // The attempt is recorded even when saveFails makes it fail without writing a file.
  calls.push_back(std::string("save ") + path);
  if (saveFails) return E_FAIL;
  const std::string text = std::string("SAVE ") + (title != nullptr ? title : "SaveData");
  const bool ok = GLibWriteFileReplacing(path, [&](GLibFileStream* out) {
    return out->Write(text.data(), static_cast<uint32_t>(text.size())) == text.size();
  });
  return ok ? S_OK : E_FAIL;
}

HRESULT FakeGamePlayer::SaveHistory(const char* kind) {
  calls.push_back(std::string("history ") + kind);
  if (saveFails) return E_FAIL;
  // Only successful history saves are counted.
  ++autosaves;
  return S_OK;
}

HRESULT FakeGamePlayer::SetFindFilter(const char* title) {
  m_filter = title != nullptr ? title : "";
  m_findAt = 0;
  return S_OK;
}

bool FakeGamePlayer::FindNextSave(SaveFindData* out) {
  // The scan resumes at m_findAt, which SetFindFilter resets to 0; an empty filter matches every
  // title.
  while (m_findAt < saves.size()) {
    const auto& [path, title] = saves[m_findAt++];
    if (!m_filter.empty() && title != m_filter) continue;
    std::memset(out, 0, sizeof(*out));
    std::strncpy(out->path, path.c_str(), sizeof(out->path) - 1);
    return true;
  }
  return false;
}

HRESULT FakeGamePlayer::SetReturnStream(IGStream* s) {
  m_return = ref_ptr<IGStream>(s);
  return S_OK;
}

HRESULT FakeGamePlayer::GetReturnStream(ref_ptr<IGStream>& out) {
  out = m_return;
  return m_return ? S_OK : E_FAIL;
}

HRESULT FakeGamePlayer::ClearReturnStream() {
  m_return.Reset();
  return S_OK;
}

HRESULT FakeGamePlayer::Exit(const char* code) {
  system->GetString("exit/code")->SetString(code);
  return S_OK;
}

HRESULT FakeGamePlayer::SaveGlobalData() {
  calls.push_back("global");
  return S_OK;
}

HRESULT FakeGamePlayer::PostRequest(const char* name, const char* param) {
  // With requests off, a post is dropped but still returns S_OK; a new post replaces any older
  // pending one.
  if (!m_requestsOn) return S_OK;
  m_pending = name != nullptr ? name : "";
  m_pendingParam = param != nullptr ? param : "";
  return S_OK;
}

GLIB_SC_SEQ_RESULT FakeGamePlayer::ProcessRequest() {
  // While a request runs, the pending one stays queued; it is cleared before Call so the callback
  // can post another.
  if (m_pending.empty() || m_running) return GLIB_SC_SEQ_CONTINUE;
  const std::string name = m_pending, param = m_pendingParam;
  m_pending.clear();
  return Call(name.c_str(), param.c_str());
}

HRESULT FakeGamePlayer::RegisterRequest(const char* name, IGScRequestProc* callback) {
  m_requests[name] = ref_ptr<IGScRequestProc>(callback);
  return S_OK;
}

GLIB_SC_SEQ_RESULT FakeGamePlayer::Call(const char* name, const char* param) {
  const auto it = m_requests.find(name);
  // An unknown name or a null callback gives GLIB_SC_SEQ_ERROR without touching m_running.
  if (it == m_requests.end() || !it->second) return GLIB_SC_SEQ_ERROR;
  m_running = true;
  const GLIB_SC_SEQ_RESULT result = it->second->Invoke(name, param, this);
  m_running = false;
  return result;
}

}  // namespace game_test
