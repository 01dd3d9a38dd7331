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
  if (m_saveFolder.empty()) return S_OK;
  const std::string k = kind != nullptr ? kind : "";
  const char* prefix = k == "autosave" ? "auto" : (k == "abort" ? "abort" : "etc");
  IGCDBDataLong* limitDatum = GLibFindCDBLong(m_system.Get(), ("savedata/history/" + k).c_str());
  const int32_t limit = limitDatum != nullptr ? limitDatum->GetValue() : 0;

  // The saves of the kind there now, oldest first by the time each says it
  // was written (names alone go wrong when the clock turns back). Listed
  // before the new one is written, which is the newest by its making, so that
  // none of it is read back in this frame.
  const std::string filter = m_findFilter;
  FindSaveClose();
  const std::vector<GLibScSaveEntry> saves = GLibScListSaves(this, k.c_str());
  m_findFilter = filter;

  HRESULT result = S_OK;
  bool written = false;
  if (limit > 0) {
    const platform::LocalTime now = platform::GetLocalTime();
    std::string name;
    for (int i = 0; i <= 9 && name.empty(); ++i) {
      const std::string candidate = GLibFormatString("%s%04d%02d%02d%02d%02d%02d%d.sav", prefix, now.year, now.month,
                                                     now.day, now.hour, now.minute, now.second, i);
      if (platform::GetPathType((m_saveFolder + candidate).c_str()) == platform::PathType::kNone) name = candidate;
    }
    if (name.empty()) return S_OK;
    result = SaveFile((m_saveFolder + name).c_str(), k.c_str());
    written = SUCCEEDED(result);
    // Only a save that exists is worth pointing at.
    if (written && k == "autosave" && m_local) {
      m_local->GetString("game/lastautosave/filename")->SetString(name.c_str());
    }
  }

  // The oldest go (a limit below 0 keeps them all). Removals queue behind the
  // write, so an old save goes only once the new one is in place; a process
  // that dies between the two leaves both, and the newer is still known.
  const size_t keep = limit < 0 ? saves.size() : static_cast<size_t>(limit) - (written ? 1 : 0);
  for (size_t i = 0; i + keep < saves.size(); ++i) {
    const char* path = saves[i].path.c_str();
    if (!platform::RemoveFile(path)) GLibSystemLog.Printf("old save not removed: %s", path);
  }
  return result;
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
  if (m_runDepth > 0) SaveHistory("abort");
  return S_OK;
}
