// Lookups of the published services the director works with. Each looks the
// object up anew, so that a service replaced between runs is never missed.
#pragma once

#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_object.h"

class IGMusicMngEx;
class IGPcmDeviceEx;
class IGInput;
class IGSceneFader;
class GLibJob;
class GLibRootJob;

template <class T>
T* GLibScFindService(const GUID& objid) {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return nullptr;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(objid, &found)) || found == nullptr) return nullptr;
  T* typed = GLibCastInterface<T>(found);
  found->Release();  // the manager keeps the object alive
  return typed;
}

IGMusicMngEx* GLibScMusic();
IGPcmDeviceEx* GLibScPcmDevice();
IGInput* GLibScInput();
GLibJob* GLibScRootJob();
GLibRootJob* GLibScRoot();
// The display's scene fader, or null.
IGSceneFader* GLibScSceneFader();
