#include "game/assets/game_assets.h"

namespace game_assets {
namespace {

using L = LayerSpec;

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
PictureSpec Button(const char* path, int w, int h) { return {path, 4 * w, h, 4, {Box("%parts", 0, 0, 0, w, h)}}; }

// Ten digit cells, 0 to 9.
PictureSpec Digits(const char* path, int w, int h) { return {path, 10 * w, h, 10, {}}; }

std::vector<PictureSpec> MakeTable() {
  std::vector<PictureSpec> t;
  // Picture glyphs: exactly the font size, drawn in place of one character.
  t.push_back({kGaijiHeart12, 12, 12, 0, {}});
  t.push_back({kGaijiHeart16, 16, 16, 0, {}});
  t.push_back({"parts/gaiji/heart24.pgx", 24, 24, 0, {}});
  t.push_back({"parts/gaiji/dash.pgx", 24, 24, 0, {}});
  t.push_back({"parts/gaiji/dot.pgx", 24, 24, 0, {}});
  for (const char* emo :
       {"parts/gaiji/emo_1.pgx", "parts/gaiji/emo_2.pgx", "parts/gaiji/emo_3.pgx", "parts/gaiji/emo_4.pgx",
        "parts/gaiji/emo_5.pgx", "parts/gaiji/emo_6.pgx", "parts/gaiji/emo_7.pgx"})
    t.push_back({emo, 24, 24, 0, {}});

  // Brand logo, title and staff roll.
  t.push_back({kBrandLogo, 800, 600, 0, {}});
  t.push_back(
      {"pic/parts/title/title.pgx",
       800,
       600,
       1,
       {Box("%frame", 0, 20, 20, 760, 560), Box("%logo", 0, 420, 50, 360, 140), Box("%st", 0, 40, 80, 300, 500),
        Box("%sts", 0, 180, 120, 280, 460), Box("%hana1", 0, 100, 40, 64, 64), Box("%hana2", 0, 300, 90, 64, 64),
        Box("%hana3", 0, 520, 220, 64, 64), Box("%hana4", 0, 680, 140, 64, 64), Box("%sakura", 0, 480, 0, 320, 180),
        Box("%hamon", 0, 300, 500, 400, 80), Box("%btn", 0, 560, 280, 200, 36), Box("%btn", 1, 560, 324, 200, 36),
        Box("%cursor", 0, 520, 280, 32, 36)}});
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
               {Box("%text", 0, 24, 24, 312, 72), Box("%zoom", 0, 20, 20, 320, 80), Box("%yes", 0, 100, 112, 72, 28),
                Box("%no", 0, 188, 112, 72, 28)}});
  t.push_back({"pic/parts/common/cmn_buttons.pgx", 4 * 72, 9 * 32, 4, Stack(9, 72, 28)});

  // Save and load.
  {
    std::vector<L> l = {Box("%close", 0, 740, 20, 40, 40),        Box("%grid", 0, 40, 120, 340, 84),
                        Box("%list", 0, 40, 120, 690, 440),       Box("%info", 0, 420, 120, 340, 420),
                        Box("%info_num", 0, 440, 130, 80, 24),    Box("%info_thumb", 0, 440, 160, 300, 225),
                        Box("%info_title", 0, 440, 392, 300, 24), Box("%info_text", 0, 440, 420, 300, 80),
                        Box("%exec", 0, 620, 504, 120, 32)};
    for (int i = 0; i < 7; ++i) l.push_back(Box("%page", i, 40 + i * 52, 70, 48, 32));
    t.push_back({"pic/parts/save/load.pgx", 1600, 600, 2, l});
  }
  t.push_back({"pic/parts/save/btn_close.pgx", 4 * 40, 84, 4, Stack(2, 40, 40)});
  t.push_back({"pic/parts/save/btn_page.pgx", 4 * 48, 12 * 36, 4, Stack(12, 48, 32)});
  t.push_back({"pic/parts/save/btn_exec.pgx", 4 * 120, 68, 4, Stack(2, 120, 32)});
  for (const char* slot : {"pic/parts/save/data.pgx", "pic/parts/save/data_non.pgx"}) {
    t.push_back(
        {slot,
         4 * 340,
         2 * 84,
         4,
         {Box("%parts", 0, 0, 0, 340, 80), Box("%parts", 1, 0, 84, 340, 80), Box("%thumb", 0, 4, 4, 96, 72),
          Box("%info", 0, 108, 8, 220, 20), Box("%info", 1, 108, 32, 220, 40), Box("%num", 0, 280, 4, 52, 20)}});
  }
  t.push_back(Digits("pic/parts/save/dig_l.pgx", 20, 28));
  t.push_back(Digits("pic/parts/save/dig_l_save.pgx", 20, 28));
  t.push_back(Digits("pic/parts/save/dig_s.pgx", 12, 18));
  t.push_back(Digits("pic/parts/save/dig_s_save.pgx", 12, 18));
  t.push_back({"pic/parts/save/info_frm.pgx", 2 * 340, 420, 2, {}});

  // Memory (gallery and replay).
  t.push_back(
      {"pic/parts/memory/memory.pgx",
       800,
       600,
       1,
       {Box("win", 0, 0, 0, 800, 600), Box("%btn_common", 0, 40, 40, 100, 32), Box("%btn_common", 1, 150, 40, 100, 32),
        Box("%btn_common", 2, 260, 40, 100, 32), Box("%btn_common", 3, 370, 40, 100, 32),
        Box("%btn_common", 4, 480, 40, 100, 32), Box("%btn_common", 5, 590, 40, 100, 32),
        Box("%btn_close", 0, 740, 36, 40, 40), Box("%percent", 0, 660, 548, 80, 28),
        Box("%comp_win", 0, 560, 540, 220, 44), Box("%list", 0, 40, 100, 720, 430)}});
  t.push_back({"pic/parts/memory/btn_memories.pgx", 4 * 100, 6 * 36, 4, Stack(6, 100, 32)});
  t.push_back(Button("pic/parts/memory/btn_memory_return.pgx", 40, 40));
  t.push_back({"pic/parts/memory/btn_light.pgx", 100, 32, 0, {}});
  t.push_back({"pic/parts/memory/thumb.pgx", 4 * 136, 80, 4, {Box("%thumb", 0, 4, 4, 128, 72)}});
  t.push_back({"pic/parts/memory/thumb_full.pgx", 4 * 136, 80, 4, {Box("%thumb", 0, 4, 4, 128, 72)}});
  t.push_back({"pic/parts/memory/win_comp.pgx", 220, 44, 0, {}});
  t.push_back(Digits("pic/parts/memory/digit.pgx", 18, 28));
  t.push_back({kMemoryBlack, 800, 600, 0, {}});
  t.push_back({kMemoryWhite, 800, 600, 0, {}});

  // Backlog list.
  t.push_back({"pic/parts/history/history_base.pgx",
               800,
               600,
               1,
               {Box("%text", 0, 60, 40, 640, 520), Box("%up", 0, 720, 40, 40, 40), Box("%down", 0, 720, 520, 40, 40),
                Box("%exit", 0, 720, 560, 40, 32), Box("%play", 0, 20, 40, 32, 32),
                Box("%pick_up", 0, 724, 84, 32, 200), Box("%pick_down", 0, 724, 284, 32, 232)}});
  t.push_back(Button("pic/parts/history/history_btn_up.pgx", 40, 40));
  t.push_back(Button("pic/parts/history/history_btn_down.pgx", 40, 40));
  t.push_back(Button("pic/parts/history/history_btn_exit.pgx", 40, 32));
  t.push_back(Button("pic/parts/history/history_btn_play.pgx", 32, 32));
  t.push_back({"pic/parts/history/history_slider_pick.pgx", 4 * 32, 24, 4, {}});
  t.push_back({"pic/parts/history/history_select.pgx", 200, 40, 1, {Box("%zoom", 0, 8, 8, 184, 24)}});

  // Colour tables of the tint planes: 256 entries in row order.
  t.push_back({kSepiaTable, 256, 1, 0, {}});
  t.push_back({kMonoTable, 256, 1, 0, {}});
  return t;
}

}  // namespace

const std::vector<PictureSpec>& FixedPictures() {
  static const std::vector<PictureSpec> table = MakeTable();
  return table;
}

const std::vector<SoundSpec>& FixedSounds() {
  static const std::vector<SoundSpec> table = {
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
