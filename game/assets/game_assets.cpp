#include "game/assets/game_assets.h"

namespace game_assets {
namespace {

using L = LayerDef;

// Layer rectangle by position and size.
L Box(const char* layer, int index, int x, int y, int w, int h, const char* option = nullptr) {
  return {layer, index, x, y, x + w, y + h, option};
}

// "%parts" regions stacked down one cell, `count` of them, each w x h with a gap.
std::vector<L> Stack(int count, int w, int h, int gap = 4) {
  std::vector<L> out;
  for (int i = 0; i < count; ++i) out.push_back(Box("%parts", i, 0, i * (h + gap), w, h));
  return out;
}

// A button of four patterns (off, on, focus, disabled) with one region.
PictureDef Button(const char* path, int w, int h) { return {path, 4 * w, h, 4, {Box("%parts", 0, 0, 0, w, h)}}; }

// Ten digit cells, 0 to 9.
PictureDef Digits(const char* path, int w, int h) { return {path, 10 * w, h, 10, {}}; }

// Widths of the save screen's page buttons: the five numbered pages, then
// "クイック" and "オート".
constexpr int kPageWidths[7] = {52, 52, 52, 52, 52, 84, 68};

std::vector<PictureDef> MakeTable() {
  std::vector<PictureDef> t;
  // Picture glyphs: exactly the font size, drawn in place of one character.
  t.push_back({kGaijiHeart12, 12, 12, 0, {}});
  t.push_back({kGaijiHeart16, 16, 16, 0, {}});
  t.push_back({kGaijiHeart24, kGaijiMarkSize, kGaijiMarkSize, 0, {}});
  // The long dash is one glyph two ems wide.
  t.push_back({kGaijiMarks[kGaijiMarkCount - 1], 2 * kGaijiMarkSize, kGaijiMarkSize, 0, {}});
  // The emphasis dot sits on the 10-pixel ruby line.
  t.push_back({kGaijiDot, 10, 10, 0, {}});
  for (int k = 0; k < kGaijiMarkCount - 1; ++k) t.push_back({kGaijiMarks[k], kGaijiMarkSize, kGaijiMarkSize, 0, {}});

  // Brand logo, title and staff roll.
  t.push_back({kBrandLogo, 800, 600, 0, {}});
  t.push_back(
      {"pic/parts/title/title.pgx",
       800,
       600,
       1,
       // The figures stand on the left, the logo and the buttons on the right.
       {Box("%frame", 0, 20, 20, 760, 560), Box("%logo", 0, 400, 52, 360, 140), Box("%st", 0, 50, 110, 300, 490),
        Box("%sts", 0, 186, 150, 280, 450), Box("%hana1", 0, 336, 26, 64, 64), Box("%hana2", 0, 392, 232, 64, 64),
        Box("%hana3", 0, 714, 330, 64, 64), Box("%hana4", 0, 380, 470, 64, 64), Box("%sakura", 0, 0, 0, 320, 180),
        Box("%hamon", 0, 380, 516, 400, 80), Box("%btn", 0, 510, 236, 200, 36), Box("%btn", 1, 510, 284, 200, 36),
        Box("%cursor", 0, 472, 236, 32, 36)}});
  t.push_back({"pic/parts/title/btn.pgx", 400, 260, 2, Stack(6, 200, 36, 8)});
  t.push_back({"pic/parts/title/focus.pgx", 96, 36, 3, {}});
  t.push_back({"pic/parts/title/logo.pgx", 360, 140, 0, {}});
  t.push_back({"pic/parts/title/st.pgx", 300, 500, 0, {}});
  t.push_back({"pic/parts/title/sts.pgx", 280, 460, 0, {}});
  t.push_back({"pic/parts/title/frame.pgx", 760, 560, 0, {}});
  for (const char* hana : {"pic/parts/title/hana1.pgx", "pic/parts/title/hana2.pgx", "pic/parts/title/hana3.pgx",
                           "pic/parts/title/hana4.pgx"})
    t.push_back({hana, 64, 64, 0, {}});
  t.push_back({"pic/parts/title/sakura.pgx", 320, 180, 0, {}});
  t.push_back({"pic/parts/title/hamon.pgx", 400, 80, 0, {}});
  t.push_back({kStaffRoll, 800, 1800, 0, {}});

  // Message window, its controls and the choice window.
  t.push_back({"pic/parts/frame/textframe.pgx",
               800,
               600,
               1,
               {Box("%name", 0, 116, 424, 200, 24), Box("%text", 0, 100, 464, 600, 116),
                Box("%namewin_pos", 0, 100, 420, 240, 32), Box("%textwin_pos", 0, 0, 440, 800, 160),
                Box("%menubtn", 0, 520, 444, 56, 24), Box("%menubtn", 1, 580, 444, 56, 24),
                Box("%menubtn", 2, 640, 444, 56, 24), Box("%menubtn", 3, 700, 444, 56, 24),
                Box("%auto_win", 0, 640, 404, 160, 32), Box("%log_win", 0, 560, 404, 240, 32)}});
  t.push_back({"pic/parts/frame/textwin.pgx", 1600, 160, 2, {}});
  t.push_back({"pic/parts/frame/namewin.pgx", 480, 32, 2, {}});
  for (const char* b : {"pic/parts/frame/btn_menu.pgx", "pic/parts/frame/btn_auto.pgx", "pic/parts/frame/btn_skip.pgx",
                        "pic/parts/frame/btn_log.pgx"})
    t.push_back(Button(b, 56, 24));
  t.push_back({"pic/parts/frame/auto_win.pgx", 160, 32, 1, {Box("%btn", 0, 120, 4, 28, 24, "stop")}});
  t.push_back({"pic/parts/frame/log_win.pgx",
               240,
               32,
               1,
               {Box("%btn", 0, 80, 4, 28, 24, "stop"), Box("%btn", 1, 116, 4, 28, 24, "prev"),
                Box("%btn", 2, 152, 4, 28, 24, "next"), Box("%btn", 3, 188, 4, 28, 24, "play")}});
  for (const char* b : {"pic/parts/frame/btn_stop.pgx", "pic/parts/frame/btn_left.pgx", "pic/parts/frame/btn_right.pgx",
                        "pic/parts/frame/btn_play.pgx"})
    t.push_back(Button(b, 28, 24));
  t.push_back({"parts/frame/waitcur.pgx", 72, 24, 3, {}});
  t.push_back({"pic/parts/frame/win_menu_base.pgx",
               2400,
               40,
               6,
               {Box("%text", 0, 32, 8, 352, 24), Box("%zoom", 0, 16, 4, 368, 32), Box("%num", 0, 8, 8, 20, 24)}});
  t.push_back({"pic/parts/frame/his_gray.pgx", 800, 600, 0, {}});

  // System menu and popups.
  t.push_back({"pic/parts/common/cmn_window.pgx",
               240,
               160,
               1,
               {Box("%text", 0, 20, 20, 200, 120), Box("%zoom", 0, 16, 16, 208, 128)}});
  t.push_back({"pic/parts/common/cmn_select.pgx",
               200,
               28,
               1,
               {Box("%text", 0, 8, 2, 184, 24), Box("%zoom", 0, 8, 4, 184, 20)}});
  t.push_back({"pic/parts/common/cmn_window2.pgx",
               320,
               120,
               1,
               {Box("%text", 0, 24, 24, 272, 72), Box("%zoom", 0, 20, 20, 280, 80)}});
  t.push_back({"pic/parts/common/cmn_window_yesno.pgx",
               360,
               160,
               1,
               {Box("%text", 0, 24, 24, 312, 72), Box("%zoom", 0, 20, 20, 320, 80), Box("%yes", 0, 68, 112, 104, 30),
                Box("%no", 0, 188, 112, 104, 30)}});
  t.push_back({"pic/parts/common/cmn_buttons.pgx", 4 * 104, 9 * 34, 4, Stack(9, 104, 30)});

  // Save and load: two columns of slots on the left, the chosen slot's pane
  // on the right, all inside 800 pixels; "back" at the bottom right, where
  // the notes that slide in at the top never cover it.
  {
    std::vector<L> l = {Box("%close", 0, 680, 562, 100, 32),     Box("%grid", 0, 20, 116, 246, 88),
                        Box("%list", 0, 20, 116, 492, 440),       Box("%info", 0, 520, 116, 260, 440),
                        Box("%info_num", 0, 560, 128, 60, 28),    Box("%info_thumb", 0, 530, 164, 240, 180),
                        Box("%info_title", 0, 530, 350, 240, 28), Box("%info_text", 0, 530, 382, 240, 116),
                        Box("%exec", 0, 590, 508, 120, 34)};
    for (int i = 0, x = 20; i < 7; x += kPageWidths[i] + 4, ++i) l.push_back(Box("%page", i, x, 74, kPageWidths[i], 30));
    t.push_back({"pic/parts/save/load.pgx", 1600, 600, 2, l});
  }
  t.push_back({"pic/parts/save/btn_close.pgx", 4 * 100, 2 * 36, 4, Stack(2, 100, 32)});
  {
    // The load screen's seven page buttons, then the save screen's five;
    // each as wide as its label needs.
    std::vector<L> l;
    for (int i = 0; i < 12; ++i) l.push_back(Box("%parts", i, 0, i * 34, kPageWidths[i < 7 ? i : i - 7], 30));
    t.push_back({"pic/parts/save/btn_page.pgx", 4 * kPageWidths[5], 12 * 34, 4, l});
  }
  t.push_back({"pic/parts/save/btn_exec.pgx", 4 * 120, 2 * 38, 4, Stack(2, 120, 34)});
  for (const char* slot : {"pic/parts/save/data.pgx", "pic/parts/save/data_non.pgx"}) {
    t.push_back(
        {slot,
         4 * 242,
         84,
         4,
         // Both looks start at the cell origin: the slot's own rectangles are slot-local.
         {Box("%parts", 0, 0, 0, 242, 84), Box("%parts", 1, 0, 0, 242, 84), Box("%thumb", 0, 8, 8, 72, 54),
          Box("%info", 0, 90, 10, 146, 20), Box("%info", 1, 90, 36, 146, 40), Box("%num", 0, 8, 64, 72, 18)}});
  }
  t.push_back(Digits("pic/parts/save/dig_l.pgx", 20, 28));
  t.push_back(Digits("pic/parts/save/dig_l_save.pgx", 20, 28));
  t.push_back(Digits("pic/parts/save/dig_s.pgx", 12, 18));
  t.push_back(Digits("pic/parts/save/dig_s_save.pgx", 12, 18));
  t.push_back({"pic/parts/save/info_frm.pgx", 2 * 260, 440, 2, {}});

  // Memory (gallery and replay): page buttons along the top, the grid, the
  // completion plate at the bottom left and "back" at the bottom right.
  t.push_back(
      {"pic/parts/memory/memory.pgx",
       800,
       600,
       1,
       {Box("win", 0, 0, 0, 800, 600), Box("%btn_common", 0, 40, 26, 100, 32), Box("%btn_common", 1, 148, 26, 100, 32),
        Box("%btn_common", 2, 256, 26, 100, 32), Box("%btn_common", 3, 364, 26, 100, 32),
        Box("%btn_common", 4, 472, 26, 100, 32), Box("%btn_common", 5, 580, 26, 100, 32),
        Box("%btn_close", 0, 680, 556, 100, 32), Box("%percent", 0, 130, 558, 80, 28),
        Box("%comp_win", 0, 20, 552, 220, 40), Box("%list", 0, 40, 84, 720, 440)}});
  t.push_back({"pic/parts/memory/btn_memories.pgx", 4 * 100, 6 * 36, 4, Stack(6, 100, 32)});
  t.push_back(Button("pic/parts/memory/btn_memory_return.pgx", 100, 32));
  t.push_back({"pic/parts/memory/btn_light.pgx", 100, 32, 0, {}});
  t.push_back({"pic/parts/memory/thumb.pgx", 4 * 136, 80, 4, {Box("%thumb", 0, 4, 4, 128, 72)}});
  t.push_back({"pic/parts/memory/thumb_full.pgx", 4 * 136, 80, 4, {Box("%thumb", 0, 4, 4, 128, 72)}});
  t.push_back({"pic/parts/memory/win_comp.pgx", 220, 40, 0, {}});
  t.push_back(Digits("pic/parts/memory/digit.pgx", 18, 28));
  t.push_back({kMemoryBlack, 800, 600, 0, {}});
  t.push_back({kMemoryWhite, 800, 600, 0, {}});

  // Backlog list.
  t.push_back({"pic/parts/history/history_base.pgx",
               800,
               600,
               1,
               {Box("%text", 0, 64, 48, 632, 504), Box("%up", 0, 720, 36, 40, 40), Box("%down", 0, 720, 476, 40, 40),
                Box("%exit", 0, 712, 548, 56, 32), Box("%play", 0, 12, 48, 32, 32),
                Box("%pick_up", 0, 724, 80, 32, 196), Box("%pick_down", 0, 724, 276, 32, 196)}});
  t.push_back(Button("pic/parts/history/history_btn_up.pgx", 40, 40));
  t.push_back(Button("pic/parts/history/history_btn_down.pgx", 40, 40));
  t.push_back(Button("pic/parts/history/history_btn_exit.pgx", 56, 32));
  t.push_back(Button("pic/parts/history/history_btn_play.pgx", 32, 32));
  t.push_back({"pic/parts/history/history_slider_pick.pgx", 4 * 32, 24, 4, {}});
  t.push_back({"pic/parts/history/history_select.pgx", 200, 40, 1, {Box("%zoom", 0, 8, 8, 184, 24)}});

  // Colour tables of the tint planes: 256 entries in row order.
  t.push_back({kSepiaTable, 256, 1, 0, {}});
  t.push_back({kMonoTable, 256, 1, 0, {}});
  return t;
}

}  // namespace

const std::vector<const char*>* ButtonCaptions(const std::string& path) {
  static const std::vector<const char*> title = {"はじめから", "つづきから", "ロード", "思い出", "設定", "終了"};
  static const std::vector<const char*> common = {"はい", "いいえ", "OK", "", "", "", "元の名前", "", "名前を入力"};
  if (path == "pic/parts/title/btn.pgx") return &title;
  if (path == "pic/parts/common/cmn_buttons.pgx") return &common;
  return nullptr;
}

const std::vector<CellLook>* StandInCellLooks(const std::string& path) {
  using C = CellLook;
  // The title's buttons: normal (also under the pointer, where the focus
  // lantern shows), disabled.
  static const std::vector<C> title = {C::kNormal, C::kDimmed};
  // Off, on, off under the pointer, on under the pointer.
  static const std::vector<C> common = {C::kNormal, C::kLit, C::kLit, C::kLit};
  // The choice plate: the same, an unused cell, disabled.
  static const std::vector<C> choice = {C::kNormal, C::kLit, C::kLit, C::kLit, C::kNormal, C::kDimmed};
  if (path == "pic/parts/title/btn.pgx") return &title;
  if (path == "pic/parts/common/cmn_buttons.pgx") return &common;
  if (path == "pic/parts/frame/win_menu_base.pgx") return &choice;
  return nullptr;
}

const std::vector<PictureDef>& FixedPictures() {
  static const std::vector<PictureDef> table = MakeTable();
  return table;
}

const std::vector<SoundDef>& FixedSounds() {
  static const std::vector<SoundDef> table = {
      {kSeSelect, SoundFormat::kPcm16, 22050, 1, 120, -1},
      {kSeConfirm, SoundFormat::kPcm16, 22050, 1, 180, -1},
      {kSeChime, SoundFormat::kPcm16, 22050, 1, 600, -1},
      // The six system voices: brand logo, title, settings test.
      {"voice/sys_ena_brand.wav", SoundFormat::kPcm16, 22050, 1, 1200, -1},
      {"voice/sys_mna_brand.wav", SoundFormat::kPcm16, 22050, 1, 1200, -1},
      {"voice/sys_ena_title.wav", SoundFormat::kPcm16, 22050, 1, 1000, -1},
      {"voice/sys_mna_title.wav", SoundFormat::kPcm16, 22050, 1, 1000, -1},
      {"voice/sys_ena_vol.wav", SoundFormat::kImaAdpcm, 22050, 1, 800, -1},
      {"voice/sys_mna_vol.wav", SoundFormat::kVorbis, 22050, 1, 800, -1},
  };
  return table;
}

bool SplitAssetPath(const std::string& path, std::string* group, std::string* member) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string first = path.substr(0, slash);
  if (first == "parts") {
    *group = "pic";
    *member = path;
    return true;
  }
  for (const char* g : kGroups) {
    if (first == g) {
      *group = first;
      *member = path.substr(slash + 1);
      return !member->empty();
    }
  }
  return false;
}

}  // namespace game_assets
