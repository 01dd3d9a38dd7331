// Variables, define references and the global save file.
#include <cstring>
#include <string>

#include "engine/core/glib_log.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_seal_stream.h"
#include "platform/file.h"
#include "platform/local_time.h"

namespace txt = glib_sc_text;

namespace {

// Bytes of the character at p: a lead byte takes the byte after it.
size_t CharBytes(const char* p) {
  // A lead byte followed by the terminating zero counts as one byte, so stepping by characters
  // never passes the end of a zero-terminated string.
  return GLibIsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0' ? 2 : 1;
}

// Variables live under "flags/" in a tree. A null tree yields null, so callers can pass an absent
// local or global tree and simply fall through to the other one.
IGCDBDataLong* FindVariable(IGCDBNode* tree, const char* name) {
  if (tree == nullptr) return nullptr;
  return GLibFindCDBLong(tree, (std::string("flags/") + name).c_str());
}

}  // namespace

// Creates the variable in the local or global tree when it is absent, and replaces an existing
// value only when overwrite is set. A local definition is also written to m_localDefault whatever
// overwrite says. A null name or a missing tree still answers true.
bool GLibScenario::DefineVariable(const char* name, bool local, int32_t value, bool overwrite) {
  if (name == nullptr) return true;
  const std::string path = std::string("flags/") + name;
  IGCDBNode* tree = local ? m_local.Get() : m_global.Get();
  if (tree != nullptr) {
    IGCDBDataLong* d = FindVariable(tree, name);
    if (d == nullptr) {
      tree->GetLong(path.c_str())->SetValue(value);
    } else if (overwrite) {
      d->SetValue(value);
    }
  }
  if (local && m_localDefault) m_localDefault->GetLong(path.c_str())->SetValue(value);
  return true;
}

// Answers true when either tree holds the name. Unlike GetVariable and SetVariable, a leading '$'
// plays no part here.
bool GLibScenario::IsVariableDefined(const char* name) {
  if (name == nullptr) return false;
  return FindVariable(m_local.Get(), name) != nullptr || FindVariable(m_global.Get(), name) != nullptr;
}

namespace {

// A name starting with '$' is looked up in the global tree first; any other name is looked up in
// the local tree first. The other tree is the fallback. With "$n" and "n" both defined in both
// trees, "$n" resolves to the global entry and "n" to the local one. Callers must pass a non-null
// name.
IGCDBDataLong* LookUp(IGCDBNode* local, IGCDBNode* global, const char* name) {
  const bool globalFirst = name[0] == '$';
  IGCDBDataLong* d = FindVariable(globalFirst ? global : local, name);
  if (d == nullptr) d = FindVariable(globalFirst ? local : global, name);
  return d;
}

}  // namespace

// An undefined name is reported and reads as 0, so callers cannot tell it from a variable holding
// 0.
int32_t GLibScenario::GetVariable(const char* name) {
  if (name == nullptr) return 0;
  if (IGCDBDataLong* d = LookUp(m_local.Get(), m_global.Get(), name)) return d->GetValue();
  ReportScriptError(txt::kMsgUndefinedVariable, name);
  return 0;
}

// Only updates a variable that already exists and never creates one. An undefined name goes to
// ShowScriptError (GetVariable uses ReportScriptError) and yields E_FAIL.
HRESULT GLibScenario::SetVariable(const char* name, int32_t value) {
  if (name == nullptr) return E_FAIL;
  if (IGCDBDataLong* d = LookUp(m_local.Get(), m_global.Get(), name)) {
    d->SetValue(value);
    return S_OK;
  }
  ShowScriptError(txt::kMsgUndefinedVariable, name);
  return E_FAIL;
}

// Runs in this order: a fresh global tree, "%memory%", the app node copied from the system tree,
// and config defaults copied into the config tree. Then the save file is loaded, and only after
// that are the table's declared globals added.
HRESULT GLibScenario::InitGlobalVariables() {
  m_global = GLibNewCDBNode();
  if (!m_global) return E_FAIL;
  DefineVariable("%memory%", false, 0, true);
  if (m_system) m_global->CreateNode("app")->CopyFrom(m_system->CreateNode("app"));
  InitConfigDefaults();
  if (IGCDBNode* config = GetConfigCDB()) config->CopyFrom(m_configDefault.Get());
  // A missing init entry counts as 0, so by default the global save file is loaded.
  IGCDBDataLong* init = m_system ? GLibFindCDBLong(m_system.Get(), "global_savedata/init") : nullptr;
  if (init == nullptr || init->GetValue() == 0) LoadGlobalData();
  if (m_table) {
    IGCDBNode* decl = m_table->CreateNode("/variable/global");
    GLibCDBIter* it = decl->BeginData();
    while (IGCDBData* d = decl->NextData(it)) {
      if (d->GetType() != GLIB_CDB_LONG) continue;
      // Because overwrite is false, values just loaded from the save file win. Only names the save
      // lacks get the table's declared value.
      DefineVariable(d->GetName(), false, static_cast<IGCDBDataLong*>(d)->GetValue(), false);
    }
    decl->EndData(it);
  }
  return S_OK;
}

// Both trees are replaced on each call. Declared locals use overwrite true, and each one also
// lands in m_localDefault.
HRESULT GLibScenario::InitLocalVariables() {
  m_localDefault = GLibNewCDBNode();
  m_local = GLibNewCDBNode();
  DefineVariable("%cmp_flag%", true, 0, true);
  DefineVariable("%jump%", true, 0, true);
  if (m_table) {
    IGCDBNode* decl = m_table->CreateNode("/variable/local");
    GLibCDBIter* it = decl->BeginData();
    while (IGCDBData* d = decl->NextData(it)) {
      if (d->GetType() != GLIB_CDB_LONG) continue;
      DefineVariable(d->GetName(), true, static_cast<IGCDBDataLong*>(d)->GetValue(), true);
    }
    decl->EndData(it);
  }
  return S_OK;
}

std::string& GLibScenario::ReplaceDefines(std::string& out, std::string_view text) {
  // Most cells hold no reference at all: their trimmed text, up to a zero
  // byte, without a copy on the way (the text may lie in `out` itself).
  if (text.substr(0, text.find('\0')).find("<!") == std::string_view::npos) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    size_t b = 0;
    size_t e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    if (b == e) {
      out.clear();
      return out;
    }
    // strnlen stops at a zero byte inside the trimmed range. For example, "  ab\0cd " trims to
    // begin 2 and end 7, and strnlen gives 2, so out becomes "ab".
    return out.assign(text.data() + b, strnlen(text.data() + b, e - b));
  }
  // The trimmed copy is taken before out.clear(), which matters when text lies inside out.
  const std::string work = GLibTrimString(std::string(text));
  out.clear();
  // strstr stops at the first zero byte. If no "<!" appears before it, that prefix of the trimmed
  // text is the whole result.
  if (std::strstr(work.c_str(), "<!") == nullptr) return out.assign(work.c_str());
  // Up to the first zero byte, stepping by characters: a reference starts
  // with "<!" on a character's first byte. Plain text goes over in runs.
  const char* p = work.c_str();
  const char* const end = p + std::strlen(p);
  const char* run = p;
  while (p < end) {
    // Because p always moves by whole characters, a trail byte that equals '<' never starts a
    // reference.
    if (p[0] != '<' || p[1] != '!') {
      p += CharBytes(p);
      continue;
    }
    // Flushes the plain text since the previous reference.
    out.append(run, p);
    const char* start = p;
    p += 2;
    GLibSkipBlank(&p, false);
    const char* nameStart = p;
    while (p < end && *p != '>') p += CharBytes(p);
    if (p >= end) {
      // No closing ">": the rest stays as it was.
      out.append(start, end);
      return out;
    }
    const std::string name = GLibTrimString(std::string(nameStart, p));
    // The run restarts past '>', so the reference itself is never copied.
    run = ++p;
    const std::string path = "define/" + name;
    // A local define is used only when it is a string; otherwise the table's define is tried. For
    // example, "hi <!who>!" with define/who holding "cat" gives "hi cat!".
    IGCDBData* d = m_local ? m_local->GetData(path.c_str()) : nullptr;
    if (d == nullptr || d->GetType() != GLIB_CDB_STRING) d = m_table ? m_table->GetData(path.c_str()) : nullptr;
    if (d != nullptr && d->GetType() == GLIB_CDB_STRING) {
      const char* value = static_cast<IGCDBDataString*>(d)->GetString();
      out += value != nullptr ? value : "";
    } else {
      // A reference with no string define becomes the replace-error text rather than staying as
      // written.
      out += txt::kTextReplaceError;
    }
  }
  // Copies the text after the last reference.
  out.append(run, end);
  return out;
}

namespace {

// The generation kept beside the global save file, tried when it fails.
std::string KeptGeneration(const std::string& path) { return path + ".bak"; }

// Outcome of reading one candidate file, which decides whether it is taken, skipped or moved
// aside.
enum class GlobalFile { kLoaded, kMissing, kDamaged, kForeign };

// Moves a file that could not be used out of the way under a name that says
// why, so that the next write neither destroys nor trips over it.
void MoveAside(GLibScGlobalFiles* files, const std::string& path, const char* why) {
  // The new name is path, then ".why-", then year, month and day digits, then "-", then hour,
  // minute and second digits. A name already taken gets "-2", "-3" and so on, up to "-999".
  const platform::LocalTime t = platform::GetLocalTime();
  const std::string base = GLibFormatString("%s.%s-%04d%02d%02d-%02d%02d%02d", path.c_str(), why, t.year, t.month,
                                            t.day, t.hour, t.minute, t.second);
  std::string aside = base;
  for (int n = 2; files->Exists(aside) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
  // Either outcome is only logged; callers carry on regardless.
  if (files->Rename(path, aside)) {
    GLibSystemLog.Printf("global save data %s is %s: kept as %s", path.c_str(), why, aside.c_str());
  } else {
    GLibSystemLog.Printf("global save data %s is %s and could not be moved aside", path.c_str(), why);
  }
}

// The file-system implementation: any existing path type counts as present, and Write keeps the
// previous file under the given name.
class DiskGlobalFiles : public GLibScGlobalFiles {
 public:
  bool Exists(const std::string& path) override {
    return platform::GetPathType(path.c_str()) != platform::PathType::kNone;
  }
  bool Read(const std::string& path, GLibSealStream* seal) override { return seal->Open(path.c_str(), true); }
  bool Write(const std::string& path, GLibSealStream* seal, const std::string& keepPreviousAs,
             platform::WriteTicket* ticket) override {
    return seal->SaveFileBehind(path.c_str(), keepPreviousAs.c_str(), ticket) != 0;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return platform::RenameFile(from.c_str(), to.c_str());
  }
};

}  // namespace

// One function-local static instance, created on first call and shared by every caller.
GLibScGlobalFiles* GLibScDiskGlobalFiles() {
  static DiskGlobalFiles disk;
  return &disk;
}

HRESULT GLibScenario::SaveGlobalData() {
  const std::string path = GLibScFindString(m_system.Get(), "global_savedata/filename");
  // With no file name configured or no global tree, nothing is written and the call still
  // succeeds.
  if (path.empty() || !m_global) return S_OK;
  ref_ptr<GLibSealStream> seal(new GLibSealStream());
  m_global->Save(seal.Get());
  // The file as it stood (loaded or written by this run, so good) becomes
  // the kept generation. How the write ends is heard by FinishSaves, in
  // the order written; one refused at once is a failure there too.
  PendingGlobalWrite pending;
  pending.path = path;
  pending.queued = m_globalFiles->Write(path, seal.Get(), KeptGeneration(path), &pending.ticket);
  m_pendingGlobalWrites.push_back(pending);
  if (!pending.queued) {
    GLibSystemLog.Printf("global save data could not be written: %s", path.c_str());
    return E_FAIL;
  }
  return S_OK;
}

// Replaces any earlier listener.
void GLibScenario::OnGlobalDataWritten(std::function<void(const std::string&, HRESULT)> heard) {
  m_globalWritten = std::move(heard);
}

// Tries the file and then its kept generation, and takes the first one that loads with a matching
// app name. Damaged or foreign candidates are renamed aside; missing ones are skipped. For
// example, if the file is damaged and the kept one is good, the file is moved aside and the kept
// one is loaded.
HRESULT GLibScenario::LoadGlobalData() {
  const std::string path = GLibScFindString(m_system.Get(), "global_savedata/filename");
  m_globalLoaded = false;
  if (path.empty() || !m_global) return E_FAIL;
  const std::string appName = GLibScFindString(m_system.Get(), "app/name");
  GLibScGlobalFiles* files = m_globalFiles;
  auto read = [&appName, files](const std::string& file, ref_ptr<IGCDBNode>& node) {
    if (!files->Exists(file)) return GlobalFile::kMissing;
    node = GLibNewCDBNode();
    ref_ptr<GLibSealStream> seal(new GLibSealStream());
    if (!node || !files->Read(file, seal.Get())) return GlobalFile::kDamaged;
    // Rewinds so that Load starts at the first byte of what Read filled in.
    seal->Seek(0);
    if (node->Load(seal.Get()) == 0) return GlobalFile::kDamaged;
    if (GLibScFindString(node.Get(), "app/name") != appName) return GlobalFile::kForeign;
    return GlobalFile::kLoaded;
  };
  for (const std::string& file : {path, KeptGeneration(path)}) {
    ref_ptr<IGCDBNode> node;
    switch (read(file, node)) {
      case GlobalFile::kLoaded:
        if (file != path) GLibSystemLog.Printf("global save data: the kept generation %s was loaded", file.c_str());
        m_globalLoaded = true;
        // Whatever GLibTakeCDBTree answers becomes this call's result.
        return GLibTakeCDBTree(m_global.Get(), node.Get());
      case GlobalFile::kMissing:
        break;
      case GlobalFile::kDamaged:
        MoveAside(files, file, "damaged");
        break;
      case GlobalFile::kForeign:
        MoveAside(files, file, "foreign");
        break;
    }
  }
  // Neither candidate loaded, so m_globalLoaded stays false.
  return E_FAIL;
}
