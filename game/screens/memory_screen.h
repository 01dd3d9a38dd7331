// The memory screen: six pages (three CG lists, three scene lists), the CG
// viewer and the replay of seen scenes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_ui_button.h"

class IGScDirector;
class GLibScWindow;
class GLibSpriteBg;
class MemoryCgWin;
class MemoryEventWin;
struct MemoryCgGroup;

// A page button with a light that pulses while its page is shown.
class AVGMemoryButton : public GLibBasicButton {
 public:
  AVGMemoryButton(GLibSpriteParts* parts);
  ~AVGMemoryButton() override;
  void Update() override;
  GLibSpriteBg* GetLight() { return m_light.Get(); }

 private:
  ref_ptr<GLibSpriteBg> m_light;
  GLibTimeCounter m_clock;
};

class AVGMemoryScreen : public GLibObject {
 public:
  AVGMemoryScreen();
  ~AVGMemoryScreen() override;
  virtual void Create(uint32_t startPage);
  virtual void Run();
  virtual void Destroy();
  void ShowScreen(bool show);

  // Makes the director of a replay (the game's director; tests give their own).
  static void SetDirectorMaker(std::function<ref_ptr<IGScDirector>()> maker);

  uint32_t GetCurrentPage() const { return m_currentPage; }
  // Null once the screen is destroyed.
  MemoryCgWin* GetCgList(size_t k) { return k < m_cgLists.size() ? m_cgLists[k].Get() : nullptr; }
  MemoryEventWin* GetEventList(size_t k) { return k < m_eventLists.size() ? m_eventLists[k].Get() : nullptr; }
  AVGMemoryButton* GetPageButton(size_t i) { return i < m_pageButtons.size() ? m_pageButtons[i].Get() : nullptr; }
  GLibBasicButton* GetCloseButton() { return m_closeButton.Get(); }
  GLibSpriteBg* GetViewer() { return m_viewer.Get(); }

 private:
  GLibScWindow* ListOfPage(uint32_t page);
  void RunViewer(const MemoryCgGroup& group);
  void RunReplay(int32_t event);
  void SwitchPage();

  ref_ptr<GLibSpriteBg> m_background;
  ref_ptr<GLibSpriteBg> m_window;
  std::vector<ref_ptr<AVGMemoryButton>> m_pageButtons;
  ref_ptr<GLibBasicButton> m_closeButton;
  std::vector<ref_ptr<MemoryCgWin>> m_cgLists;
  std::vector<ref_ptr<MemoryEventWin>> m_eventLists;
  GLibScWindow* m_hiding = nullptr;
  GLibScWindow* m_showing = nullptr;
  uint32_t m_currentPage = 0;
  ref_ptr<GLibSpriteBg> m_viewer;
};
