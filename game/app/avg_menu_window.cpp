/*
 * Builds a choice window from a menu node and animates it. SetMenu turns each shown
 * "menu_item/<n>", in the order given by "menu_info/order", into a push button. Each button draws
 * an AVGMenuParts: the base picture's pattern cells are stretched to fit the text, and the
 * stretched pictures are cached in m_pictures so the next menu can reuse them. OnCommand is called
 * with the elapsed time of the current command. It slides and fades the buttons for "open" and
 * "close", and when no command is running it records the pressed item's id in "result/id".
 * OnAttach tries to focus the default item, and OnCommand keeps retrying until that button is in
 * the tree.
 */
#include "game/app/avg_menu_window.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_cdb.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_tween.h"
#include "game/app/avg_styles.h"
#include "game/app/screen_pictures.h"

namespace {

constexpr const char* kBasePicture = "pic/parts/frame/win_menu_base.pgx";
constexpr int kScreenW = 800;
constexpr int kScreenH = 600;
constexpr int kOpenMs = 500;
constexpr int kCloseMs = 1200;

void PlaySe(int32_t id) {
  // An id of -1 means no sound; nothing plays either when no sound manager service is registered.
  if (id == -1) return;
  if (IGSeMngEx* se = GLibScFindService<IGSeMngEx>(OBJID_IGSeMng)) se->PlaySound(id, false, nullptr);
}

}  // namespace

void AvgBasicButtonBase::OnFocus() {
  // The base focus handling runs before the sound, so a focus change is applied even when
  // m_focusSe is -1.
  GLibBasicButton::OnFocus();
  PlaySe(m_focusSe);
}

void AvgBasicButtonBase::OnActivate() {
  GLibBasicButton::OnActivate();
  PlaySe(m_decideSe);
}

// ---- AVGMenuParts -----------------------------------------------------------------

AVGMenuParts::AVGMenuParts(int positionIndex, const char* text, int minTextWidth, bool jumpflag,
                           std::vector<AVGMenuPictures>* shared)
    : m_positionIndex(positionIndex) {
  m_background = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  ref_ptr<IGBg> base = LoadScreenPicture(kBasePicture);
  m_text = ref_ptr<GLibTextSprite>(new GLibTextSprite());
  GLibTextStyle style;
  // jumpflag only switches the text style; the base picture and its stretching stay the same.
  style.Set(jumpflag ? STYLEID_ChoiceAlt : STYLEID_Choice, STYLEID_DefaultRuby, 0, 10);
  m_text->SetFont(&style);
  m_text->SetMargins(0, 0, 0, 0);
  m_text->SetAutoSize(true, false);
  m_text->StoreDefaultAttrib();
  // Without a valid base picture, m_textRect keeps its zero initialiser, so the text is placed at
  // the origin with zero height and no state pictures are made.
  if (base.IsValid()) GLibGetBgLayerRect(base.Get(), "%text", 0, &m_textRect);
  // textW is the width the base picture reserves for text. Each stretched cell grows by the
  // difference between w and textW.
  const int textW = m_textRect.right - m_textRect.left;
  m_text->SetSize(minTextWidth, m_textRect.bottom - m_textRect.top);
  m_text->SetPosition(m_textRect.left, m_textRect.top);
  m_text->AddText(text != nullptr ? text : "");
  if (base.IsValid()) {
    m_text->Layout();
    // w is at least minTextWidth (400 from SetMenu), so short choices still get the full-width
    // picture and can share it.
    const int w = std::max(minTextWidth, m_text->GetTextWidth());
    AVGMenuPictures* made = nullptr;
    if (shared != nullptr) {
      // Matching is by base picture pointer identity and exact width. The loop has no break, so
      // the last matching entry wins.
      for (AVGMenuPictures& p : *shared) {
        if (p.base.Get() == base.Get() && p.textWidth == w) made = &p;
      }
    }
    if (made != nullptr) {
      // The entry's picture refs are copied, and it is flagged used so SetMenu's erase keeps it
      // for the next menu.
      m_statePictures = made->states;
      made->used = true;
    } else {
      GLibBgInfo info(base.Get());
      const int patterns = info.GetPatternNum();
      for (int n = 0; n < patterns; ++n) {
        RECT cell{};
        info.GetPatternRect(n, &cell);
        // Each cell keeps its height and is widened by the text's overflow. For example, a
        // 500-wide cell with textW 300 and w 420 becomes 620 wide.
        const int width = (cell.right - cell.left) - textW + w;
        m_statePictures.push_back(GLibMakeZoomBgPtr(base.Get(), &cell, width, cell.bottom - cell.top));
      }
      // The new entry is marked used straight away, so it survives the pruning at the end of the
      // current SetMenu.
      if (shared != nullptr) shared->push_back(AVGMenuPictures{base, w, m_statePictures, true});
    }
  }
  // The off picture has to be set before the size is read, because this sprite's size is taken
  // from the background sprite.
  Show(0);
  const int32_t* size = m_background->GetSizeV();
  SetSize(size[0], size[1]);
  AddChild(m_background.Get(), 0);
  AddChild(m_text.Get(), 0);
}

AVGMenuParts::~AVGMenuParts() = default;

void AVGMenuParts::Show(int state) {
  // m_shownState is updated even when no picture exists for the state, so asking again for that
  // same state will not retry.
  if (state == m_shownState) return;
  m_shownState = state;
  if (state < 0 || static_cast<size_t>(state) >= m_statePictures.size() || !m_statePictures[state].IsValid()) return;
  IGBg* picture = m_statePictures[state].Get();
  m_background->SetImage(picture);
}

void AVGMenuParts::Update() {
  GLibSpriteParts::Update();
  // Disabled takes priority over on and focus. If the base picture has fewer than six patterns,
  // state 5 is recorded but the image does not change.
  if (HasPart("disable")) {
    Show(5);
    return;
  }
  m_text->SetAlpha(255);
  const bool on = HasPart("on");
  const bool focus = HasPart("focus");
  // The mapping is neither → 0, on → 1, focus → 2, on and focus → 3, matching the pattern order
  // made in the constructor.
  Show(on ? (focus ? 3 : 1) : (focus ? 2 : 0));
}

// ---- AVG_MenuWindow ---------------------------------------------------------------

AVG_MenuWindow::AVG_MenuWindow(GLibScDirector* owner) : m_owner(owner) {}

AVG_MenuWindow::~AVG_MenuWindow() { ClearItems(); }

IGScPlayer* AVG_MenuWindow::Player() { return m_owner != nullptr ? m_owner->GetPlayer() : nullptr; }

void AVG_MenuWindow::ClearItems() {
  for (Item& item : m_items) {
    // Only buttons that still have a parent are detached before the list releases its refs.
    if (item.button->GetParent() != nullptr) item.button->Detach();
  }
  m_items.clear();
}

// A show value of 0 skips the item and 2 adds it disabled. The position index is the number of
// items already added, so skipped items leave no gap.
void AVG_MenuWindow::SetMenu(IGCDBNode* menu) {
  ClearItems();
  m_menu = ref_ptr<IGCDBNode>(menu);
  m_decided = false;
  m_reportedEmpty = false;
  if (menu == nullptr) return;
  IGCDBDataLongArray* order = menu->GetLongArray("menu_info/order");
  const int32_t count = order != nullptr ? order->GetCount() : 0;
  // The used flags are cleared so that the erase below keeps only the cached pictures that this
  // menu takes or makes.
  for (AVGMenuPictures& p : m_pictures) p.used = false;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t n = order->GetValue(k);
    char path[32];
    // The 32-byte buffer holds "menu_item/" followed by any int32 value.
    std::snprintf(path, sizeof path, "menu_item/%d", n);
    IGCDBNode* node = menu->CreateNode(path);
    if (node == nullptr) continue;
    const int32_t show = GLibScReadLong(node, "show");
    if (show == 0) continue;
    const bool jump = GLibScReadLong(node, "jumpflag") == 1;
    ref_ptr<AVGMenuParts> parts(
        new AVGMenuParts(static_cast<int>(m_items.size()), GLibScReadString(node, "text"), 400, jump, &m_pictures));
    Item item;
    item.isDefault = GLibScReadLong(node, "default") != 0;
    item.id = n;
    // The template arguments give focus sound id 0 and decide sound id 1.
    item.button = ref_ptr<AvgBasicButton<0, 1>>(new AvgBasicButton<0, 1>(parts.Get(), GLIB_BUTTON_PUSH, false));
    const int32_t* size = parts->GetSizeV();
    item.button->SetSize(size[0], size[1]);
    // Buttons stay hidden until "open" first places them.
    item.button->SetVisible(false);
    GLibUISprite::KeyNavigation nav;
    nav.left = nav.right = nav.up = nav.down = -1;
    nav.flag = 0;
    item.button->SetKeyNavigation(&nav);
    if (show == 2) item.button->SetEnabled(false);
    AddChild(item.button.Get(), 0);
    m_items.push_back(item);
  }
  // Only what this menu shows is kept for the next.
  m_pictures.erase(std::remove_if(m_pictures.begin(), m_pictures.end(), [](const AVGMenuPictures& p) { return !p.used; }),
                   m_pictures.end());
  m_decided = false;
}

void AVG_MenuWindow::OnAttach() {
  GLibScMenuWindow::OnAttach();
  // The flag is set before the attempt. GiveInitialFocus clears it only if it does not leave
  // early.
  m_focusPending = true;
  GiveInitialFocus();
}

void AVG_MenuWindow::GiveInitialFocus() {
  // The buttons join the tree with the window's commit; until then the focus waits.
  for (Item& item : m_items) {
    if (!item.isDefault) continue;
    // If the default button is not yet in the tree, this returns with m_focusPending still true,
    // and OnCommand retries on every call. When there is no default item, the flag is cleared
    // without focusing anything.
    if (item.button->GetRoot() == nullptr) return;
    item.button->SetFocus();
    break;
  }
  m_focusPending = false;
}

void AVG_MenuWindow::BlockItems(bool blocked) {
  for (Item& item : m_items) item.button->SetInputBlocked(blocked);
}

int32_t AVG_MenuWindow::TargetY(size_t k) {
  // All items are assumed to share the first item's height.
  if (m_items.empty()) return 0;
  const int32_t h = m_items.front().button->GetSizeV()[1];
  int32_t m = 0;
  if (m_owner != nullptr) {
    if (GLibScTextWindow* text = m_owner->GetTextWindow()) m = text->GetSizeV()[1];
  }
  // a is the usable height: 80% of the screen area above the text window, minus one item. The step
  // between items is 1.6 × h, shrunk to a / count when that is smaller. For example, with h 60, a
  // text window of 150 and three items: a = 300, fit = 100, the step stays 96, and y = 156, 252,
  // 348. With five items the step is 60 and the first y is 150. When a ≤ 0 the step is 0 and every
  // item sits at y 300.
  const int32_t a = static_cast<int32_t>((kScreenH - m) * 0.8 - h);
  const uint32_t c = static_cast<uint32_t>(m_items.size());
  double step = 1.6 * h;
  const uint32_t fit = a > 0 ? static_cast<uint32_t>(a) / c : 0;
  if (fit < step) step = fit;
  const int32_t s = static_cast<int32_t>(step);
  return (kScreenH - s * static_cast<int32_t>(c)) / 2 + static_cast<int32_t>(k) * s;
}

void AVG_MenuWindow::OnCommand(int32_t t) {
  // This retries the initial focus left pending by OnAttach.
  if (m_focusPending) GiveInitialFocus();
  const std::string command = GetCommand();
  if (command.empty()) {
    // While no command runs, the items are unblocked for the check below. They are then blocked
    // again only if the player has a request running.
    BlockItems(false);
    if (!m_decided) {
      for (Item& item : m_items) {
        if (item.button->IsOn()) {
          m_decided = true;
          // m_decided makes only the first pressed button found be recorded, once per SetMenu.
          if (m_menu.IsValid()) m_menu->GetLong("result/id")->SetValue(item.id);
          break;
        }
      }
    }
    IGScPlayer* player = Player();
    BlockItems(player != nullptr && player->IsRequestRunning());
    return;
  }
  BlockItems(true);
  // An empty menu ends "open" or "close" at once and writes the log line only once per SetMenu.
  if ((command == "open" || command == "close") && m_items.empty()) {
    // Nothing to lay out: the command has no animation to run.
    if (!m_reportedEmpty) {
      m_reportedEmpty = true;
      if (IGScPlayer* player = Player()) player->WriteLog("choice window: the menu has no shown item");
    }
    ResetCommand();
    return;
  }
  if (command == "open") {
    for (size_t k = 0; k < m_items.size(); ++k) {
      AvgBasicButton<0, 1>* button = m_items[k].button.Get();
      const int32_t target = TargetY(k);
      int32_t y = target;
      // Before the start the items sit at y 0. Over 500 ms they ease out to the target: y = target
      // × (1 − (t−500)²/500²). At t 250 that gives 0.75 × target.
      if (t < 0) {
        y = 0;
      } else if (t < kOpenMs) {
        const double d = double(t - kOpenMs);
        y = static_cast<int32_t>(target * (1.0 - d * d / (double(kOpenMs) * kOpenMs)));
      }
      button->SetVisible(true);
      button->SetPosition(kScreenW / 2 - button->GetSizeV()[0] / 2, y);
      button->SetAlpha(static_cast<uint8_t>(GLibTween<int32_t>(1, kOpenMs, t, 0, 255)));
    }
    // The command ends on the first call after 500 ms, or early on a stop request.
    if (t > kOpenMs || IsStopRequested()) ResetCommand();
    return;
  }
  if (command == "close") {
    // With no menu, chosen is -1, so every item moves away.
    const int32_t chosen = m_menu.IsValid() ? GLibScReadLong(m_menu.Get(), "result/id") : -1;
    double e = 1.0;
    if (t < 0) {
      e = 0.0;
    } else if (t < kCloseMs) {
      const double d = double(t - kCloseMs);
      e = 1.0 - d * d / (double(kCloseMs) * kCloseMs);
    }
    for (size_t k = 0; k < m_items.size(); ++k) {
      AvgBasicButton<0, 1>* button = m_items[k].button.Get();
      const int32_t target = TargetY(k);
      // The chosen item stays at its target. Others move from the target towards −100. For
      // example, a target of 200 at e 0.75 gives 50 − 75 = −25.
      const int32_t y = m_items[k].id == chosen ? target : static_cast<int32_t>((1.0 - e) * target - e * 100.0);
      button->SetVisible(true);
      button->SetPosition(kScreenW / 2 - button->GetSizeV()[0] / 2, y);
      // Every item fades, the chosen one included, and alpha is 0 from 1200 ms on.
      button->SetAlpha(t < kCloseMs ? static_cast<uint8_t>(255.0 * (1.0 - e)) : 0);
    }
    if (t > kCloseMs || IsStopRequested()) ResetCommand();
    return;
  }
  // Any other command is ended at once, with the items left blocked.
  ResetCommand();
}
