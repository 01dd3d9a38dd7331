/*
 * Implements the variant registry. The constructor seeds the platform generator and then registers
 * every variant. Variants live in a map keyed by identifier, and two identifier lists back random
 * picks and indexed access.
 */
#include "engine/scrambler/glib_secure.h"

#include "platform/clock.h"
#include "platform/random.h"

GLibSecureMng::GLibSecureMng() {
  platform::SeedRandom(platform::ClockMilliseconds());
  GLibRegisterSecures(this);
}

GLibSecureMng::~GLibSecureMng() {
  m_secondList.clear();
  m_firstList.clear();
  m_map.clear();  // releases the variants no caller still holds
}

const GUID* GLibSecureMng::Pick(const std::vector<GLibGUID>& list) {
  const ptrdiff_t index = GLibSecurePickIndex(platform::Random(), list.size());
  // An empty list yields null instead of an index into it.
  return index < 0 ? nullptr : &list[static_cast<size_t>(index)].Guid();
}

const GUID* GLibSecureMng::GetRandomFirstListId() { return Pick(m_firstList); }

const GUID* GLibSecureMng::GetRandomId() { return Pick(m_secondList); }

HRESULT GLibSecureMng::GetSecure(const GUID& id, IGSecure** out) {
  const auto it = m_map.find(GLibGUID(id));
  if (it == m_map.end()) return E_FAIL;
  return it->second.CopyTo(out);
}

HRESULT GLibSecureMng::AddSecure(const GUID& id, IGSecure* secure, bool firstList) {
  const GLibGUID key(id);
  // The key is pushed even when it is already present, so a repeated identifier counts twice in
  // GetSecureCount and in random picks.
  secure->SetId(id);
  (firstList ? m_firstList : m_secondList).push_back(key);
  ref_ptr<IGSecure> held(secure);
  // Keyed by the fold: an entry of the same fold keeps its key and gets the new variant.
  m_map[key] = held;
  return S_OK;
}

int32_t GLibSecureMng::GetSecureCount() {
  return static_cast<int32_t>(m_firstList.size() + m_secondList.size());
}

const GUID* GLibSecureMng::GetSecureId(int32_t index) {
  if (index < 0) return nullptr;
  const auto i = static_cast<size_t>(index);
  // The second list comes first. With 5 ids there and 3 in the first list, index 6 is first-list
  // entry 1 and index 8 gives null.
  if (i < m_secondList.size()) return &m_secondList[i].Guid();
  if (i < m_secondList.size() + m_firstList.size()) return &m_firstList[i - m_secondList.size()].Guid();
  return nullptr;
}
