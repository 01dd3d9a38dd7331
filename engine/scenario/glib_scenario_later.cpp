// Operations that later work fills in: each answers a failure for now.
#include "engine/scenario/glib_scenario.h"

HRESULT GLibScenario::AppendFile(IGStream*, const char*) { return E_FAIL; }
HRESULT GLibScenario::RemoveFile(const char*) { return E_FAIL; }
HRESULT GLibScenario::Run(IGScDirector*) { return E_FAIL; }
HRESULT GLibScenario::Load(IGStream*) { return E_FAIL; }
HRESULT GLibScenario::SaveFile(const char*, const char*) { return E_FAIL; }
HRESULT GLibScenario::Save(IGStream*, const char*) { return E_FAIL; }
HRESULT GLibScenario::SaveHistory(const char*) { return E_FAIL; }
HRESULT GLibScenario::SetFindFilter(const char*) { return E_FAIL; }
bool GLibScenario::FindNextSave(SaveFindData*) { return false; }
HRESULT GLibScenario::FindSaveClose() { return E_FAIL; }
HRESULT GLibScenario::ReadSaveInfo(IGStream*, SaveFileHeader*, IGBg**, IGCDBNode**) { return E_FAIL; }
HRESULT GLibScenario::ReadSaveInfoFile(const char*, SaveFileHeader*, IGBg**, IGCDBNode**) { return E_FAIL; }
HRESULT GLibScenario::ReadSaveData(IGStream*, SaveFileHeader*, IGCDBNode**) { return E_FAIL; }
HRESULT GLibScenario::ReadSaveDataFile(const char*, SaveFileHeader*, IGCDBNode**) { return E_FAIL; }
HRESULT GLibScenario::Abort() { return E_FAIL; }
HRESULT GLibScenario::CallMacro(IGScDirector*, const char*, const char*, const char*, const char*, const char*,
                                const char*, const char*, const char*, const char*, const char*) {
  return E_FAIL;
}
HRESULT GLibScenario::PlayMemory(IGScDirector*, const char*, bool) { return E_FAIL; }
HRESULT GLibScenario::CaptureThumbnail(int32_t) { return E_FAIL; }
HRESULT GLibScenario::SaveScreenShot() { return E_FAIL; }
HRESULT GLibScenario::ClearHistory() {
  m_history.clear();
  m_savePoint.history.clear();
  m_historyContinue = false;
  return S_OK;
}
HRESULT GLibScenario::AddHistory(IGCDBNode*, bool) { return E_FAIL; }
IGCDBNode* GLibScenario::GetHistoryPage(int32_t) { return nullptr; }
HRESULT GLibScenario::ShowHistory() { return E_FAIL; }
HRESULT GLibScenario::AddContinualEffect(const char*, IGCDBNode*) { return E_FAIL; }
HRESULT GLibScenario::RemoveContinualEffect(const char*) { return E_FAIL; }
HRESULT GLibScenario::KeepContinualEffect(const char*) { return E_FAIL; }
HRESULT GLibScenario::MarkSavePoint() { return E_FAIL; }
HRESULT GLibScenario::BuildPage(IGCDBNode*, IGCDBNode*) { return E_FAIL; }
HRESULT GLibScenario::BeginConfig() { return E_FAIL; }
HRESULT GLibScenario::EndConfig(bool) { return E_FAIL; }
HRESULT GLibScenario::PostRequest(const char*, const char*) { return E_FAIL; }
HRESULT GLibScenario::SetRequestBlocked(const char*, bool) { return E_FAIL; }
bool GLibScenario::IsRequestBlocked(const char*) { return false; }
const char* GLibScenario::GetPendingRequest() { return nullptr; }
HRESULT GLibScenario::ClearPendingRequest() { return E_FAIL; }
GLIB_SC_SEQ_RESULT GLibScenario::ProcessRequest() { return GLIB_SC_SEQ_ERROR; }
HRESULT GLibScenario::DebugWaitMode(IGScDirector*) { return E_FAIL; }
HRESULT GLibScenario::CheckScript(IGScDirector*) { return E_FAIL; }
HRESULT GLibScenario::BuildTableData(const char*) { return E_FAIL; }

HRESULT GLibScenario::OpenFiles(bool) { return E_FAIL; }
HRESULT GLibScenario::InitInputConfig() { return S_OK; }
HRESULT GLibScenario::Go(const char*, bool) { return E_FAIL; }
void GLibScenario::ObserveJob::Update() {}
HRESULT GLibScenario::GoEx(const char*, bool) { return E_FAIL; }
HRESULT GLibScenario::Gosub(const char*, const char*, bool) { return E_FAIL; }
HRESULT GLibScenario::Return(bool) { return E_FAIL; }
HRESULT GLibScenario::Exit(const char*, bool) { return E_FAIL; }
