// The game's choice window: one centred button per shown choice, stacked
// vertically, each a base picture stretched to the width of its text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_ui_button.h"

class GLibScDirector;
class GLibSpriteBg;
class GLibTextSprite;
class IGBg;
class IGScPlayer;

// A basic button that plays a focus and a decide sound effect (-1 silent).
class AvgBasicButtonBase : public GLibBasicButton {
 public:
  AvgBasicButtonBase(GLibSpriteParts* parts, int type, bool activateOnRelease, int32_t focusSe, int32_t decideSe)
      : GLibBasicButton(parts, type, activateOnRelease), m_focusSe(focusSe), m_decideSe(decideSe) {}
  void OnFocus() override;
  void OnActivate() override;

 protected:
  int32_t m_focusSe;
  int32_t m_decideSe;
};

template <int FocusSe, int DecideSe>
class AvgBasicButton : public AvgBasicButtonBase {
 public:
  AvgBasicButton(GLibSpriteParts* parts, int type, bool activateOnRelease)
      : AvgBasicButtonBase(parts, type, activateOnRelease, FocusSe, DecideSe) {}
};

// A choice's stretched state pictures, for one base picture and text width:
// they hold no text, so the items of a menu, and of the next, share them.
struct AVGMenuPictures {
  ref_ptr<IGBg> base;
  int textWidth = 0;
  std::vector<ref_ptr<IGBg>> states;
  bool used = false;
};

// The picture of one choice: the stretched base picture and the text.
// Pictures already made for its width are taken from `shared`, and those it
// makes are added there.
class AVGMenuParts : public GLibSpriteParts {
 public:
  AVGMenuParts(int positionIndex, const char* text, int minTextWidth, bool jumpflag,
               std::vector<AVGMenuPictures>* shared = nullptr);
  ~AVGMenuParts() override;
  void Update() override;

  int GetPositionIndex() const { return m_positionIndex; }
  // The state picture shown (0 off, 1 on, 2 off|focus, 3 on|focus, 5 disabled).
  int GetShownState() const { return m_shownState; }
  GLibTextSprite* GetText() { return m_text.Get(); }

 private:
  void Show(int state);

  std::vector<ref_ptr<IGBg>> m_statePictures;
  ref_ptr<GLibSpriteBg> m_background;
  ref_ptr<GLibTextSprite> m_text;
  int m_positionIndex;
  RECT m_textRect{0, 0, 0, 0};
  int m_shownState = -1;
};

class AVG_MenuWindow : public GLibScMenuWindow {
 public:
  struct Item {
    bool isDefault = false;
    ref_ptr<AvgBasicButton<0, 1>> button;
    int32_t id = 0;
  };

  // The owner's text window height enters the layout.
  explicit AVG_MenuWindow(GLibScDirector* owner);
  ~AVG_MenuWindow() override;

  void OnAttach() override;
  void OnCommand(int32_t elapsedMs) override;
  void SetMenu(IGCDBNode* menu) override;
  bool IsDecided() override { return m_decided; }

  const std::vector<Item>& GetItems() const { return m_items; }
  // The resting y of item k, as "open" and "close" lay it out.
  int32_t TargetY(size_t k);

 private:
  IGScPlayer* Player();
  void ClearItems();
  void BlockItems(bool blocked);
  void GiveInitialFocus();

  GLibScDirector* m_owner;
  bool m_decided = false;
  std::vector<Item> m_items;
  // The last menu's state pictures: most menus of a game draw the same ones,
  // and making them (fresh memory, faulted in) took most of a menu's frame.
  std::vector<AVGMenuPictures> m_pictures;
  bool m_reportedEmpty = false;
  bool m_focusPending = false;
};
