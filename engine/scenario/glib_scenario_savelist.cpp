// The save listing of the save folder and the time-stamped saves that rotate
// on their own (automatic saves, the save of an interrupted game, others).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_log.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_cdb.h"
#include "platform/file.h"
#include "platform/local_time.h"

namespace {

bool EndsWithSav(const std::string& name) {
  if (name.size() < 4) return false;
  return GLibScEqualNoCase(name.substr(name.size() - 4), ".sav");
}

}  // namespace

HRESULT GLibScenario::SetFindFilter(const char* title) {
  if (m_saveFolder.empty()) return S_OK;
  m_findFilter.clear();
  if (title != nullptr) m_findFilter = title;
  return S_OK;
}

bool GLibScenario::FindNextSave(SaveFindData* out) {
  if (!m_findOpen) {
    std::vector<platform::DirEntry> entries;
    const std::string folder = m_saveFolder.empty() ? std::string(".") : m_saveFolder;
    if (!platform::ListDirectory(folder.c_str(), &entries)) return false;
    m_findNames.clear();
    for (const platform::DirEntry& e : entries) {
      if (EndsWithSav(e.name)) m_findNames.push_back(e.name);
    }
    m_findNext = 0;
    m_findOpen = true;
  }
  while (m_findNext < m_findNames.size()) {
    const std::string path = m_saveFolder + m_findNames[m_findNext++];
    if (path.size() >= sizeof(out->path)) continue;  // would not fit the record
    ref_ptr<IGStream> file = OpenSaveHead(path);
    if (!file) continue;
    SaveFileHeader header;
    if (FAILED(ReadSaveHeader(file.Get(), &header))) continue;
    file.Reset();
    const std::string title(header.title, strnlen(header.title, sizeof(header.title)));
    if (!m_findFilter.empty() && title != m_findFilter) continue;
    if (out != nullptr) {
      std::memcpy(out->path, path.c_str(), path.size() + 1);
      out->lastWriteLow = 0;
      out->lastWriteHigh = 0;
      platform::GetFileLastWriteTime(path.c_str(), &out->lastWriteLow, &out->lastWriteHigh);
    }
    return true;
  }
  return false;
}

HRESULT GLibScenario::FindSaveClose() {
  m_findOpen = false;
  m_findNames.clear();
  m_findNext = 0;
  return S_OK;
}

HRESULT GLibScenario::SaveHistory(const char* kind) {
  ++m_lastSaveId;
  m_lastSaveResult = S_FALSE;
  if (m_saveFolder.empty()) return S_OK;
  const std::string k = kind != nullptr ? kind : "";
  const char* prefix = k == "autosave" ? "auto" : (k == "abort" ? "abort" : "etc");
  IGCDBDataLong* limitDatum = GLibFindCDBLong(m_system.Get(), ("savedata/history/" + k).c_str());
  const int32_t limit = limitDatum != nullptr ? limitDatum->GetValue() : 0;

  if (limit <= 0) {
    // Nothing written: a limit of 0 keeps none of the kind, below 0 keeps all.
    if (limit == 0) RotateSaves(k);
    return S_OK;
  }
  const platform::LocalTime now = platform::GetLocalTime();
  std::string name;
  for (int i = 0; i <= 9 && name.empty(); ++i) {
    const std::string candidate = GLibFormatString("%s%04d%02d%02d%02d%02d%02d%d.sav", prefix, now.year, now.month,
                                                   now.day, now.hour, now.minute, now.second, i);
    if (platform::GetPathType((m_saveFolder + candidate).c_str()) == platform::PathType::kNone) name = candidate;
  }
  if (name.empty()) return S_OK;
  // The old saves of the kind go once the new one is on disk (FinishSaves);
  // a save that fails removes nothing, and a process that dies between the
  // two leaves both, the newer still known by the time written in it.
  const HRESULT result = QueueSave((m_saveFolder + name).c_str(), k.c_str(), k);
  // Only a save that exists is worth pointing at.
  if (SUCCEEDED(result) && k == "autosave" && m_local) {
    m_local->GetString("game/lastautosave/filename")->SetString(name.c_str());
  }
  return result;
}

void GLibScenario::RotateSaves(const std::string& kind) {
  IGCDBDataLong* limitDatum = GLibFindCDBLong(m_system.Get(), ("savedata/history/" + kind).c_str());
  const int32_t limit = limitDatum != nullptr ? limitDatum->GetValue() : 0;
  if (limit < 0) return;
  // Oldest first by the time each says it was written (names alone go wrong
  // when the clock turns back). A save still being written is not yet one.
  const std::string filter = m_findFilter;
  FindSaveClose();
  std::vector<GLibScSaveEntry> saves = GLibScListSaves(this, kind.c_str());
  m_findFilter = filter;
  std::vector<GLibScSaveEntry> whole;
  for (GLibScSaveEntry& e : saves) {
    const bool writing = std::any_of(m_pendingSaves.begin(), m_pendingSaves.end(),
                                     [&e](const PendingSave& p) { return p.path == e.path; });
    if (!writing) whole.push_back(std::move(e));
  }
  for (size_t i = 0; i + static_cast<size_t>(limit) < whole.size(); ++i) {
    const char* path = whole[i].path.c_str();
    // By the writer, behind anything queued: the frame never waits for the disk.
    if (!platform::RemoveFileBehind(path)) GLibSystemLog.Printf("old save not removed: %s", path);
  }
}

std::vector<GLibScSaveEntry> GLibScListSaves(IGScPlayer* player, const char* title) {
  std::vector<GLibScSaveEntry> saves;
  if (player == nullptr) return saves;
  player->SetFindFilter(title);
  SaveFindData found{};
  while (player->FindNextSave(&found)) {
    GLibScSaveEntry e;
    e.path.assign(found.path, strnlen(found.path, sizeof found.path));
    e.lastWrite = (uint64_t{found.lastWriteHigh} << 32) | found.lastWriteLow;
    saves.push_back(std::move(e));
  }
  player->FindSaveClose();
  for (GLibScSaveEntry& e : saves) {
    ref_ptr<IGCDBNode> info;
    if (FAILED(player->ReadSaveInfoFile(e.path.c_str(), nullptr, nullptr, info.PutRef())) || !info) continue;
    IGCDBData* d = info->GetData(kGLibScSaveTimeKey);
    if (d == nullptr || d->GetType() != GLIB_CDB_STRING) continue;
    const char* text = static_cast<IGCDBDataString*>(d)->GetString();
    if (text != nullptr) e.savedAt = std::strtoll(text, nullptr, 10);
  }
  std::stable_sort(saves.begin(), saves.end(), [](const GLibScSaveEntry& a, const GLibScSaveEntry& b) {
    return a.savedAt != b.savedAt ? a.savedAt < b.savedAt : a.path < b.path;
  });
  return saves;
}

HRESULT GLibScenario::Abort() {
  if (m_runDepth > 0) {
    SaveHistory("abort");
  } else {
    ++m_lastSaveId;
    m_lastSaveResult = S_FALSE;
  }
  return S_OK;
}
