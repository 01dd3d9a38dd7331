// Popups of the whole game: notes that slide in at the top right and stack
// (AvgPopupMng, AvgPopupWindow), the modal message box (ShowMsgBox) and the
// modal yes/no question (AskYesNo).
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"
#include "engine/sprite/glib_sprite.h"

class GLibSpriteBg;
class GLibBasicButton;
class IGBg;

constexpr GUID OBJID_AvgPopupMng = GuidFromText("{4C1C3B0E-8A7F-4E61-9D0B-2F8E57A4C6D1}");

struct AvgPopupNote {
  std::string text;
  int32_t durationMs = 0;
  int32_t layer = 0;
};

// Posts a note when the popup manager is published; returns at once.
void PostPopupNote(const AvgPopupNote& note);

// Modal. buttonMode 0: closes on any key; 1: on its OK button. A duration
// above 0 also closes it after that time.
void ShowMsgBox(const char* text, int32_t buttonMode, int32_t durationMs, int32_t layer);

// Modal question; true for yes. initialFocus 0 the no button, 1 yes.
bool AskYesNo(const char* question, int32_t initialFocus, int32_t layer, const int32_t* position);

class AvgCommonYesNo;
// The question standing open, or null.
AvgCommonYesNo* AvgOpenQuestion();

class AvgPopupWindow : public GLibSprite {
 public:
  AvgPopupWindow(const char* text, int32_t durationMs);
  ~AvgPopupWindow() override;
  void Update() override;

  int32_t GetPhase() const { return m_phase.GetState(); }
  int32_t GetHeight() const { return m_height; }
  int32_t GetY() const { return m_y; }
  int32_t GetTargetY() const { return m_targetY; }
  bool IsDone() const { return m_done; }
  // Called by the manager.
  void StartLeaving();
  void Relay(int32_t y);

 private:
  ref_ptr<GLibSprite> m_frame;
  ref_ptr<GLibSprite> m_text;
  int32_t m_bw = 0;
  int32_t m_durationMs;
  int32_t m_height = 0;
  GLibTimeCounter m_phase;
  int32_t m_targetY = 0;
  int32_t m_startY = 0;
  int32_t m_width = 0;
  bool m_done = false;
  int32_t m_y = 0;
};

class AvgPopupMng : public GLibJob {
 public:
  AvgPopupMng();
  ~AvgPopupMng() override;
  void Update() override;
  void AddNote(const AvgPopupNote& note);
  const std::list<ref_ptr<AvgPopupWindow>>& GetNotes() const { return m_notes; }

 private:
  void Relay();
  std::list<ref_ptr<AvgPopupWindow>> m_notes;
};

// The message box of ShowMsgBox.
class AvgCommonMsgBox : public GLibScWindow {
 public:
  AvgCommonMsgBox();
  ~AvgCommonMsgBox() override;
  void OnAttach() override;
  void OnCommand(int32_t elapsedMs) override;

  void SetText(const char* text);
  void SetButtonMode(int32_t mode);
  void SetDuration(int32_t ms) { m_duration = ms; }
  bool IsDone();
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  // The frame picture in use (tests).
  const char* GetFramePicture() const { return m_picture; }
  GLibBasicButton* GetOkButton() { return m_ok.Get(); }

 private:
  void LayoutBox();

  ref_ptr<GLibSpriteBg> m_frame;
  int32_t m_width = 0;
  int32_t m_height = 0;
  ref_ptr<GLibSpriteBg> m_text;
  int32_t m_mode = 0;
  ref_ptr<GLibBasicButton> m_ok;
  int32_t m_duration = 0;
  GLibTimeCounter m_timer;
  const char* m_picture = "";
};

// The question of AskYesNo.
class AvgCommonYesNo : public GLibScWindow {
 public:
  AvgCommonYesNo(const char* question, int32_t initialFocus);
  ~AvgCommonYesNo() override;
  void OnAttach() override;
  void OnCommand(int32_t elapsedMs) override;

  // -1 until chosen, 0 no, 1 yes.
  int32_t GetAnswer() const { return m_answer; }
  GLibBasicButton* GetYesButton() { return m_yes.Get(); }
  GLibBasicButton* GetNoButton() { return m_no.Get(); }

 private:
  int32_t m_initialFocus;
  int32_t m_answer = -1;
  ref_ptr<GLibSpriteBg> m_frame;
  ref_ptr<GLibBasicButton> m_yes;
  ref_ptr<GLibBasicButton> m_no;
  ref_ptr<GLibSpriteBg> m_text;
  std::string m_question;
  bool m_built = false;
};
