// The small framed list that opens over the game (the system menu), run
// modally: items as buttons over rendered labels, a breathing highlight
// on the focused one, cancel by Escape, a right click or a click outside.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"
#include "engine/sprite/glib_ui_button.h"

class GLibSpriteBg;
class IGBg;
class IGScPlayer;

class AvgCommonMenu : public GLibScWindow {
 public:
  struct Item {
    ref_ptr<GLibBasicButton> button;
    ref_ptr<IGBg> label;
    std::string text;
    int32_t id = -1;
  };

  AvgCommonMenu();
  ~AvgCommonMenu() override;

  void OnAttach() override;
  void OnCommand(int32_t elapsedMs) override;

  HRESULT SetItemStyles(const GUID& text, const GUID& ruby);
  HRESULT ClearItems();
  HRESULT AddItem(int32_t id, const char* label);
  HRESULT SetInitialFocus(int32_t id);
  // Moves the focus to the item at once (-1 takes it away).
  HRESULT SetFocusItem(int32_t id);
  int32_t GetChosenItem() const { return m_chosen; }
  int32_t GetFocusedItem() const { return m_focused; }
  bool IsCancelled() const { return m_cancelled; }
  void Layout();

  const std::list<Item>& GetItems() const { return m_items; }
  GLibSpriteBg* GetHighlight() { return m_highlight.Get(); }

 private:
  void UpdateHighlight(int32_t t);

  std::list<std::pair<int32_t, std::string>> m_requests;
  std::list<Item> m_items;
  std::map<int32_t, Item*> m_itemMap;
  ref_ptr<GLibSpriteBg> m_frame;
  ref_ptr<GLibSpriteBg> m_highlight;
  ref_ptr<IGBg> m_framePicture;
  ref_ptr<IGBg> m_selectPicture;
  int32_t m_openCounter = 0;
  int32_t m_initialFocus = -1;
  int32_t m_focused = -1;
  int32_t m_chosen = -1;
  GUID m_textStyle;
  GUID m_rubyStyle;
  GLibTimeCounter m_stopwatch;
  bool m_cancelled = false;
  int32_t m_highlightW = -1;
  int32_t m_highlightH = -1;
};

// Runs the system menu until it has closed and performs the chosen item.
// askYesNo is the game's modal question (true for yes).
void RunSystemMenu(IGScPlayer* player, bool atCorner, const std::function<bool(const char*)>& askYesNo);
