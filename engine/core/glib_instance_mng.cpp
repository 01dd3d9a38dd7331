#include "engine/core/glib_instance_mng.h"

HRESULT GLibInstanceMng::Add(IGInstance* instance) {
  if (instance == nullptr) return S_OK;
  Remove(instance);
  m_list.emplace_back(instance);
  return S_OK;
}

HRESULT GLibInstanceMng::Remove(IGInstance* instance) {
  for (auto it = m_list.begin(); it != m_list.end(); ++it) {
    if (it->Get() != instance) continue;
    // The entry is unlinked before the holder lets go, in case letting go
    // reaches this list again.
    ref_ptr<IGInstance> held = std::move(*it);
    m_list.erase(it);
    held->ReleaseInstance();
    return S_OK;
  }
  return S_OK;
}

HRESULT GLibInstanceMng::ReleaseAll() {
  while (!m_list.empty()) {
    ref_ptr<IGInstance> held = std::move(m_list.back());
    m_list.pop_back();
    held->ReleaseInstance();
  }
  return S_OK;
}
