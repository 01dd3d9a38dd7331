/*
 * Runs script-window commands on a frame timer. SetCommand stores the name. Update starts the
 * timer on the command's first frame and passes the elapsed time to OnCommand; ResetCommand ends
 * the command. StopCommand only raises a flag that overrides read through IsStopRequested.
 */
#include "engine/director/glib_sc_window.h"

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_log.h"

namespace {

// "エフェクトの終了を待つ必要があります"
constexpr const char kCommandRunning[] =
    "\x83G\x83t\x83" "F\x83N\x83g\x82\xCC\x8FI\x97\xB9\x82\xF0\x91\xD2\x82\xC2\x95K\x97v\x82\xAA\x82\xA0\x82\xE8\x82"
    "\xDC\x82\xB7";

}  // namespace

GLibScWindow::GLibScWindow() { SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_INPUT | GLIB_JOB_HIT_STOP); }

GLibScWindow::~GLibScWindow() = default;

HRESULT GLibScWindow::SetCommand(const char* command) {
  if (IsCommandRunning()) {
    GLibDefaultErrorBox.Printf("%s", kCommandRunning);
    // The replacing command runs on its own time, not the old command's.
    m_timer.Set(0, 0);
  }
  m_command = command != nullptr ? command : "";
  m_stop = false;
  return S_OK;
}

const char* GLibScWindow::GetCommand() { return m_command.c_str(); }

bool GLibScWindow::IsCommandRunning() { return !m_command.empty(); }

HRESULT GLibScWindow::StopCommand(int32_t) {
  m_stop = true;
  return S_OK;
}

// With this base, a command lasts a single Update.
void GLibScWindow::OnCommand(int32_t) { ResetCommand(); }

void GLibScWindow::ResetCommand() {
  m_stop = false;
  m_command.clear();
  m_timer.Set(0, 0);
}

void GLibScWindow::Update() {
  GLibUISprite::Update();
  if (!IsCommandRunning()) {
    m_timer.Set(0, 0);
  } else if (m_timer.GetState() == 0) {
    m_timer.Set(0, 1);
  }
  OnCommand(m_timer.Get());
}

GLibScMenuWindow::~GLibScMenuWindow() = default;
