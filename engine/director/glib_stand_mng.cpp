#include "engine/director/glib_stand_mng.h"

#include <cstring>

#include "engine/scenario/ig_sc_player.h"

GLibStandMng::GLibStandMng(IGScPlayer* player) : m_player(player) {}

GLibStandMng::~GLibStandMng() = default;

void GLibStandMng::Update() { GLibJob::Update(); }

void GLibStandMng::EmptyHook(const char*) {}

void GLibStandMng::ResetCounter(const char*, bool) { m_moveWait = 0; }

HRESULT GLibStandMng::Clear() { return S_OK; }

HRESULT GLibStandMng::ClearAll() {
  Clear();
  m_mode = kModeNormal;
  return S_OK;
}

HRESULT GLibStandMng::ResetMode() {
  m_mode = kModeNormal;
  return S_OK;
}

HRESULT GLibStandMng::SetMode(const char* name) {
  if (name == nullptr) return S_OK;
  if (std::strcmp(name, "scene") == 0) m_mode = kModeScene;
  if (std::strcmp(name, "stmove") == 0) m_mode = kModeNormal;
  if (std::strcmp(name, "history") == 0) m_mode = kModeHistory;
  return S_OK;
}

IGScLayer* GLibStandMng::FindStand(int32_t) { return nullptr; }

bool GLibStandMng::HasMoves() { return false; }

HRESULT GLibStandMng::ClearFlags() {
  m_changed = false;
  return S_OK;
}

HRESULT GLibStandMng::ClearSeen() { return S_OK; }

HRESULT GLibStandMng::CompareStand(IGCDBNode*) { return S_OK; }

bool GLibStandMng::HasChanges() {
  if (m_mode == kModeScene) m_changed = true;
  return m_changed;
}

HRESULT GLibStandMng::CheckSceneChange(IGCDBNode*, IGCDBNode*) { return S_OK; }

HRESULT GLibStandMng::SetSeen(const char*) { return S_OK; }

HRESULT GLibStandMng::CollectRemoved() { return S_OK; }

HRESULT GLibStandMng::ShowStands(bool) { return S_OK; }

HRESULT GLibStandMng::Set(GLibSprite*, int32_t, int32_t, IGCDBNode*) { return S_OK; }

HRESULT GLibStandMng::SetMove(const char*, const char*, const char*, int32_t, int32_t) { return S_OK; }

HRESULT GLibStandMng::StartMoves() { return S_OK; }

HRESULT GLibStandMng::CompleteMoves(int32_t) { return S_OK; }
