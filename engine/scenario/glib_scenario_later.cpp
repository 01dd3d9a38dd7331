// Operations that later work fills in: each answers a failure for now.
#include "engine/scenario/glib_scenario.h"

// Each operation here ignores its arguments and returns at once: E_FAIL for the HRESULT ones,
// false for FindNextSave. No stream or file is read or written.
HRESULT GLibScenario::Load(IGStream*) { return E_FAIL; }
HRESULT GLibScenario::SaveFile(const char*, const char*) { return E_FAIL; }
HRESULT GLibScenario::Save(IGStream*, const char*) { return E_FAIL; }
HRESULT GLibScenario::SaveHistory(const char*) { return E_FAIL; }
HRESULT GLibScenario::SetFindFilter(const char*) { return E_FAIL; }
// A caller that loops while this returns true never enters the loop body.
bool GLibScenario::FindNextSave(SaveFindData*) { return false; }
HRESULT GLibScenario::FindSaveClose() { return E_FAIL; }
// The header, background and node out-pointers are never written, so a caller must not read them
// after this failure.
HRESULT GLibScenario::ReadSaveInfo(IGStream*, SaveFileHeader*, IGBg**, IGCDBNode**) { return E_FAIL; }
HRESULT GLibScenario::ReadSaveInfoFile(const char*, SaveFileHeader*, IGBg**, IGCDBNode**) { return E_FAIL; }
HRESULT GLibScenario::ReadSaveData(IGStream*, SaveFileHeader*, IGCDBNode**) { return E_FAIL; }
HRESULT GLibScenario::ReadSaveDataFile(const char*, SaveFileHeader*, IGCDBNode**) { return E_FAIL; }
// Abort and the capture and screenshot calls change no state of the player.
HRESULT GLibScenario::Abort() { return E_FAIL; }
HRESULT GLibScenario::CaptureThumbnail(int32_t) { return E_FAIL; }
HRESULT GLibScenario::SaveScreenShot() { return E_FAIL; }
HRESULT GLibScenario::DebugWaitMode(IGScDirector*) { return E_FAIL; }
HRESULT GLibScenario::CheckScript(IGScDirector*) { return E_FAIL; }
HRESULT GLibScenario::BuildTableData(const char*) { return E_FAIL; }

