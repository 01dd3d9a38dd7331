/*
 * Builds and runs the settings property sheet while the game keeps drawing frames behind it. A
 * static table (ConfigRows) maps each control id to its kind, settings key and choices, and
 * ConfigPageDescs lays the same ids out on four pages. Run creates one control per id, sends every
 * control event through OnControl, and pumps dialogs and frames until the sheet reports page 0. It
 * then tears down and restores the save-folder mode on cancel. OnControl finds the page's node in
 * the player's config tree and loads, stores or applies by row kind. Radio, button and edit rows
 * go to OnSaveFolder, which works on the app config's save destination and the special-folder
 * object.
 */
#include "game/screens/config_dialog.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/core/glib_app.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/display/glib_display.h"
#include "engine/scenario/ig_sc_director.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_ui_sprite.h"
#include "engine/sprite/ig_font.h"
#include "game/app/avg_text_window.h"
#include "game/app/game_services.h"
#include "game/app_class.h"
#include "game/assets/game_assets.h"
#include "platform/clock.h"

namespace {

// The kind picks both the control class Run creates and the branch OnControl takes. Check and
// Radio both become check boxes, but Radio rows are routed to OnSaveFolder instead of the Check
// branch.
enum class ConfigRowKind { Combo, Track, Check, Radio, Button, Edit };

// One combo choice: value is written to the settings tree and matched against it on load, and text
// is what the combo shows.
struct ConfigItem {
  const char* value;
  const char* text;
};

// id ties the row to its control and its page item. key names the setting under the page's node
// and stays empty for save-folder rows, which never read it. on and off are the exact strings a
// check box stores for checked and unchecked.
struct ConfigRow {
  int32_t id;
  ConfigRowKind kind;
  const char* key;
  std::vector<ConfigItem> items;
  // Only track rows use these; for example, textwindow_alpha runs from 0 to 255 in steps of 16,
  // while the volume rows run from -10 to 0.
  int32_t min = 0, max = 0, step = 0;
  const char* on = nullptr;
  const char* off = nullptr;
};

// Index i is the page index in Run's start-page lookup and in OnControl, where the name also
// becomes the node created under the config tree. The order must match the pages built in
// ConfigPageDescs and the add() calls in Run.
constexpr const char* kPageNames[4] = {"view", "control", "system", "sound"};
// 設定
constexpr const char kSheetCaption[] = "\x90\xDD\x92\xE8";
// セーブデータの保存先フォルダの指定が無効または存在しないフォルダです。有効なフォルダを指定してください。\n\t%s
constexpr const char kBadFolder[] =
    "\x83Z\x81[\x83u\x83" "f\x81[\x83^\x82\xCC\x95\xDB\x91\xB6\x90\xE6\x83t\x83H\x83\x8B\x83_\x82\xCC\x8Ew\x92\xE8"
    "\x82\xAA\x96\xB3\x8C\xF8\x82\xDC\x82\xBD\x82\xCD\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x83t\x83H\x83\x8B\x83_"
    "\x82\xC5\x82\xB7\x81" "B\x97L\x8C\xF8\x82\xC8\x83t\x83H\x83\x8B\x83_\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD"
    "\x82\xBE\x82\xB3\x82\xA2\x81" "B\n\t%s";
// セーブデータを保存するフォルダを指定してください。
constexpr const char kBrowseTitle[] =
    "\x83Z\x81[\x83u\x83" "f\x81[\x83^\x82\xF0\x95\xDB\x91\xB6\x82\xB7\x82\xE9\x83t\x83H\x83\x8B\x83_\x82\xF0\x8Ew\x92\xE8"
    "\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B";
// エナ, ミナ
constexpr const char kSpeakerEna[] = "\x83G\x83i";
constexpr const char kSpeakerMina[] = "\x83~\x83i";
// Test voices for sliders 1403, 1411 and 1412; PlayTestVoice passes each file with the speaker
// constant of the same name.
constexpr const char kVoiceEna[] = "sys_ena_vol.wav";
constexpr const char kVoiceMina[] = "sys_mna_vol.wav";
// Byte limit for the save-folder edit text on store; CutWhole trims to it without splitting a
// two-byte character.
constexpr size_t kPathMaxBytes = 260;

// Set through SetConfigDialogPlayerSource and read only by the constructor, when no player is
// passed.
ConfigPlayerSource g_playerSource = nullptr;

// Item fills kind, id and text; Row reuses it with empty text and adds a label; Track adds the end
// labels and the tick flag on top of Row.
platform::DialogItemDesc Item(platform::DialogItemKind kind, int32_t id, const char* text) {
  platform::DialogItemDesc d;
  d.kind = kind;
  d.id = id;
  d.text = text;
  return d;
}

platform::DialogItemDesc Row(platform::DialogItemKind kind, int32_t id, const char* label) {
  platform::DialogItemDesc d = Item(kind, id, "");
  d.label = label;
  return d;
}

platform::DialogItemDesc Track(int32_t id, const char* label, const char* low, const char* high, bool ticks) {
  platform::DialogItemDesc d = Row(platform::DialogItemKind::TrackBar, id, label);
  d.low = low;
  d.high = high;
  d.ticks = ticks;
  return d;
}

// Built once on first call and searched linearly by FindRow. Each id passed to add() in Run must
// appear here, because add dereferences FindRow's result without a null check. Row 1104 has no
// items because its choices come from the font list at load time.
const std::vector<ConfigRow>& ConfigRows() {
  static const std::vector<ConfigRow> rows = {
      // ウィンドウモード / フルスクリーン
      {1100, ConfigRowKind::Combo, "screen", {{"window", "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x83\x82\x81[\x83h"}, {"full32", "\x83t\x83\x8B\x83X\x83N\x83\x8A\x81[\x83\x93"}}},
      // 高速 / 通常 / なし
      {1101, ConfigRowKind::Combo, "screen_effect", {{"high", "\x8D\x82\x91\xAC"}, {"normal", "\x92\xCA\x8F\xED"}, {"none", "\x82\xC8\x82\xB5"}}},
      // 高速 / 通常
      {1102, ConfigRowKind::Combo, "text_speed", {{"high", "\x8D\x82\x91\xAC"}, {"normal", "\x92\xCA\x8F\xED"}}},
      {1103, ConfigRowKind::Track, "textwindow_alpha", {}, 0, 255, 16},
      // textfont
      {1104, ConfigRowKind::Combo, "textfont", {}},
      {1105, ConfigRowKind::Track, "textsize_adj", {}, -5, 5, 1},
      {1200, ConfigRowKind::Check, "message_skip", {}, 0, 0, 0, "readonly", "all"},
      {1201, ConfigRowKind::Track, "autoplay_speed", {}, -5, 5, 1},
      {1202, ConfigRowKind::Check, "screen_replay", {}, 0, 0, 0, "enable", "disable"},
      {1203, ConfigRowKind::Check, "voice_auto_replay", {}, 0, 0, 0, "enable", "disable"},
      {1204, ConfigRowKind::Check, "mouse_move", {}, 0, 0, 0, "enable", "disable"},
      // 2秒 / 5秒 / 10秒 / 消去しない
      {1205, ConfigRowKind::Combo, "mouse_hide", {{"2sec", "2\x95" "b"}, {"5sec", "5\x95" "b"}, {"10sec", "10\x95" "b"}, {"disable", "\x8F\xC1\x8B\x8E\x82\xB5\x82\xC8\x82\xA2"}}},
      // メッセージスキップ / システムメニュー / ウィンドウ消去 / 次の選択肢までスキップ / オートプレイ / ミュート
      {1206, ConfigRowKind::Combo, "right_button", {{"message_skip", "\x83\x81\x83" "b\x83Z\x81[\x83W\x83X\x83L\x83" "b\x83v"}, {"system_menu", "\x83V\x83X\x83" "e\x83\x80\x83\x81\x83j\x83\x85\x81["}, {"window_hide", "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x8F\xC1\x8B\x8E"}, {"skip_to_menu", "\x8E\x9F\x82\xCC\x91I\x91\xF0\x8E\x88\x82\xDC\x82\xC5\x83X\x83L\x83" "b\x83v"}, {"autoplay", "\x83I\x81[\x83g\x83v\x83\x8C\x83" "C"}, {"mute_switch", "\x83~\x83\x85\x81[\x83g"}}},
      // メッセージスキップ / システムメニュー / ウィンドウ消去 / 次の選択肢までスキップ / オートプレイ / ミュート
      {1207, ConfigRowKind::Combo, "middle_button", {{"message_skip", "\x83\x81\x83" "b\x83Z\x81[\x83W\x83X\x83L\x83" "b\x83v"}, {"system_menu", "\x83V\x83X\x83" "e\x83\x80\x83\x81\x83j\x83\x85\x81["}, {"window_hide", "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x8F\xC1\x8B\x8E"}, {"skip_to_menu", "\x8E\x9F\x82\xCC\x91I\x91\xF0\x8E\x88\x82\xDC\x82\xC5\x83X\x83L\x83" "b\x83v"}, {"autoplay", "\x83I\x81[\x83g\x83v\x83\x8C\x83" "C"}, {"mute_switch", "\x83~\x83\x85\x81[\x83g"}}},
      // 低い / 低め / 通常 / 高め / 高い / MAX
      {1300, ConfigRowKind::Combo, "cpu_share", {{"-2", "\x92\xE1\x82\xA2"}, {"-1", "\x92\xE1\x82\xDF"}, {"0", "\x92\xCA\x8F\xED"}, {"1", "\x8D\x82\x82\xDF"}, {"2", "\x8D\x82\x82\xA2"}, {"max", "MAX"}}},
      {1303, ConfigRowKind::Radio, "", {}},
      {1304, ConfigRowKind::Radio, "", {}},
      {1305, ConfigRowKind::Radio, "", {}},
      {1306, ConfigRowKind::Button, "", {}},
      {1307, ConfigRowKind::Edit, "", {}},
      {1308, ConfigRowKind::Button, "", {}},
      // エコノミー / スタンダード / ファイン / スーパーファイン
      {1309, ConfigRowKind::Combo, "jpeg_quality", {{"economy", "\x83G\x83R\x83m\x83~\x81["}, {"standard", "\x83X\x83^\x83\x93\x83_\x81[\x83h"}, {"fine", "\x83t\x83@\x83" "C\x83\x93"}, {"s.fine", "\x83X\x81[\x83p\x81[\x83t\x83@\x83" "C\x83\x93"}}},
      {1310, ConfigRowKind::Button, "", {}},
      {1400, ConfigRowKind::Track, "master", {}, -10, 0, 1},
      {1401, ConfigRowKind::Track, "bgm", {}, -10, 0, 1},
      {1402, ConfigRowKind::Track, "se", {}, -10, 0, 1},
      {1403, ConfigRowKind::Track, "voice", {}, -10, 0, 1},
      // 大きく下げる / 下げる / 下げない
      {1404, ConfigRowKind::Combo, "music_over_voice", {{"down_more", "\x91\xE5\x82\xAB\x82\xAD\x89\xBA\x82\xB0\x82\xE9"}, {"down", "\x89\xBA\x82\xB0\x82\xE9"}, {"disable", "\x89\xBA\x82\xB0\x82\xC8\x82\xA2"}}},
      {1411, ConfigRowKind::Track, "name/\x83G\x83i", {}, -10, 0, 1},  // name/エナ
      {1412, ConfigRowKind::Track, "name/\x83~\x83i", {}, -10, 0, 1},  // name/ミナ
  };
  return rows;
}
// Page i here carries the same control ids that Run adds to page i, so a new setting needs an
// entry in both places and a row in ConfigRows.
std::vector<platform::DialogDesc> ConfigPageDescs() {
  using K = platform::DialogItemKind;
  std::vector<platform::DialogDesc> pages(4);
  // 表示
  pages[0].title = "\x95\\\x8E\xA6";
  pages[0].items = {
      Item(K::Group, 0, "\x89\xE6\x96\xCA\x95\\\x8E\xA6"),  // 画面表示
      Row(K::Combo, 1100, "\x83X\x83N\x83\x8A\x81[\x83\x93\x83\x82\x81[\x83h:"),  // スクリーンモード:
      Item(K::Group, 0, "\x95\\\x8E\xA6\x91\xAC\x93x"),  // 表示速度
      Row(K::Combo, 1101, "\x89\xE6\x96\xCA\x89\x89\x8Fo:"),  // 画面演出:
      Row(K::Combo, 1102, "\x95\xB6\x8E\x9A\x95`\x89\xE6:"),  // 文字描画:
      Item(K::Group, 0, "\x83" "e\x83L\x83X\x83g / \x83t\x83H\x83\x93\x83g"),  // テキスト / フォント
      Track(1103, "\x83" "e\x83L\x83X\x83g\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x94Z\x93x:", "\x94\x96\x82\xA2", "\x94Z\x82\xA2", false),  // テキストウィンドウ濃度: 薄い 濃い
      Row(K::Combo, 1104, "\x96{\x95\xB6\x82\xC5\x8Eg\x97p\x82\xB7\x82\xE9\x83t\x83H\x83\x93\x83g:"),  // 本文で使用するフォント:
      Track(1105, "\x95\xB6\x8E\x9A\x83T\x83" "C\x83Y\x94\xF7\x92\xB2\x90\xAE:", "\x81|", "\x81{", true),  // 文字サイズ微調整: － ＋
  };
  // 操作
  pages[1].title = "\x91\x80\x8D\xEC";
  pages[1].items = {
      Item(K::Group, 0, "\x83V\x83i\x83\x8A\x83I\x91\x80\x8D\xEC"),  // シナリオ操作
      Item(K::CheckBox, 1200, "\x96\xA2\x93\xC7\x82\xCC\x83" "e\x83L\x83X\x83g\x82\xCD\x83X\x83L\x83" "b\x83v\x82\xB5\x82\xC8\x82\xA2"),  // 未読のテキストはスキップしない
      Track(1201, "\x83I\x81[\x83g\x83v\x83\x8C\x83" "C\x8E\x9E\x82\xCC\x89\xFC\x8Ds\x91\xD2\x82\xBF\x8E\x9E\x8A\xD4:", "\x92Z\x82\xA2", "\x92\xB7\x82\xA2", false),  // オートプレイ時の改行待ち時間: 短い 長い
      Item(K::Group, 0, "\x83V\x83i\x83\x8A\x83I\x83\x8D\x83O"),  // シナリオログ
      Item(K::CheckBox, 1202, "\x89\xE6\x91\x9C\x82\xE0\x8D\xC4\x8C\xBB\x82\xB7\x82\xE9"),  // 画像も再現する
      Item(K::CheckBox, 1203, "\x89\xB9\x90\xBA\x82\xCC\x82\xA0\x82\xE9\x83y\x81[\x83W\x82\xC5\x82\xCD\x89\xB9\x90\xBA\x82\xF0\x8E\xA9\x93\xAE\x93I\x82\xC9\x8D\xC4\x90\xB6\x82\xB7\x82\xE9"),  // 音声のあるページでは音声を自動的に再生する
      Item(K::Group, 0, "\x83}\x83" "E\x83X"),  // マウス
      Item(K::CheckBox, 1204, "\x83t\x83H\x81[\x83J\x83X\x82\xCC\x8D\x87\x82\xC1\x82\xBD\x83{\x83^\x83\x93\x82\xC9\x83}\x83" "E\x83X\x83J\x81[\x83\\\x83\x8B\x82\xF0\x8E\xA9\x93\xAE\x93I\x82\xC9\x88\xDA\x93\xAE\x82\xB7\x82\xE9"),  // フォーカスの合ったボタンにマウスカーソルを自動的に移動する
      Row(K::Combo, 1205, "\x83}\x83" "E\x83X\x83J\x81[\x83\\\x83\x8B\x82\xCC\x8E\xA9\x93\xAE\x8F\xC1\x8B\x8E\x8E\x9E\x8A\xD4:"),  // マウスカーソルの自動消去時間:
      Row(K::Combo, 1206, "\x83}\x83" "E\x83X\x89" "E\x83{\x83^\x83\x93\x83J\x83X\x83^\x83}\x83" "C\x83Y:"),  // マウス右ボタンカスタマイズ:
      Row(K::Combo, 1207, "\x83}\x83" "E\x83X\x92\x86\x83{\x83^\x83\x93\x83J\x83X\x83^\x83}\x83" "C\x83Y:"),  // マウス中ボタンカスタマイズ:
  };
  // システム
  pages[2].title = "\x83V\x83X\x83" "e\x83\x80";
  pages[2].items = {
      Item(K::Group, 0, "\x83p\x83t\x83H\x81[\x83}\x83\x93\x83X"),  // パフォーマンス
      Row(K::Combo, 1300, "CPU\x8Eg\x97p\x97\xA6:"),  // CPU使用率:
      Item(K::Group, 0, "\x83Z\x81[\x83u"),  // セーブ
      Item(K::Label, 0, "\x83Z\x81[\x83u\x83" "f\x81[\x83^\x95\xDB\x91\xB6\x90\xE6:"),  // セーブデータ保存先:
      Item(K::Radio, 1303, "\x83}\x83" "C\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g"),  // マイドキュメント
      Item(K::Radio, 1304, "[\x95\xDB\x91\xB6\x82\xB5\x82\xBD\x83Q\x81[\x83\x80]\x83t\x83H\x83\x8B\x83_"),  // [保存したゲーム]フォルダ
      Item(K::Radio, 1305, "\x83t\x83H\x83\x8B\x83_\x82\xF0\x8Ew\x92\xE8\x82\xB7\x82\xE9"),  // フォルダを指定する
      Item(K::Button, 1306, "\x8EQ\x8F\xC6..."),  // 参照...
      Item(K::Edit, 1307, ""),
      Item(K::Label, 0, "\x81\xA6\x95\xDB\x91\xB6\x90\xE6\x82\xCC\x95\xCF\x8DX\x82\xF0\x8Ds\x82\xC1\x82\xC4\x82\xE0\x81" "A\x83Z\x81[\x83u\x83" "f\x81[\x83^\x82\xCD\x8E\xA9\x93\xAE\x82\xC5\x88\xDA\x93\xAE\x82\xB3\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x81" "B"),  // ※保存先の変更を行っても、セーブデータは自動で移動されません。
      Item(K::Button, 1308, "\x83Z\x81[\x83u\x83" "f\x81[\x83^\x82\xCC\x83t\x83H\x83\x8B\x83_\x82\xF0\x8AJ\x82\xAD"),  // セーブデータのフォルダを開く
      Item(K::Group, 0, "\x83X\x83N\x83\x8A\x81[\x83\x93\x83L\x83\x83\x83v\x83`\x83\x83"),  // スクリーンキャプチャ
      Row(K::Combo, 1309, "\x95\xDB\x91\xB6\x95i\x8E\xBF:"),  // 保存品質:
      Item(K::Button, 1310, "\x95\xDB\x91\xB6\x83t\x83H\x83\x8B\x83_\x82\xF0\x8AJ\x82\xAD"),  // 保存フォルダを開く
  };
  // サウンド
  pages[3].title = "\x83T\x83" "E\x83\x93\x83h";
  pages[3].items = {
      Item(K::Group, 0, "\x89\xB9\x97\xCA\x92\xB2\x90\xDF"),  // 音量調節
      Track(1400, "\x83}\x83X\x83^\x83{\x83\x8A\x83\x85\x81[\x83\x80:", "\x8F\xAC", "\x91\xE5", false),  // マスタボリューム: 小 大
      Track(1401, "\x89\xB9\x8Ay\x83{\x83\x8A\x83\x85\x81[\x83\x80:", "\x8F\xAC", "\x91\xE5", false),  // 音楽ボリューム: 小 大
      Track(1402, "\x8C\xF8\x89\xCA\x89\xB9\x83{\x83\x8A\x83\x85\x81[\x83\x80:", "\x8F\xAC", "\x91\xE5", false),  // 効果音ボリューム: 小 大
      Track(1403, "\x89\xB9\x90\xBA\x83{\x83\x8A\x83\x85\x81[\x83\x80:", "\x8F\xAC", "\x91\xE5", false),  // 音声ボリューム: 小 大
      Row(K::Combo, 1404, "\x89\xB9\x90\xBA\x8D\xC4\x90\xB6\x8E\x9E\x82\xC9\x89\xB9\x8Ay\x82\xCC\x89\xB9\x97\xCA\x82\xF0\x89\xBA\x82\xB0\x82\xE9:"),  // 音声再生時に音楽の音量を下げる:
      Item(K::Group, 0, "\x83L\x83\x83\x83\x89\x95\xCA\x89\xB9\x90\xBA\x92\xB2\x90\xDF"),  // キャラ別音声調節
      Track(1411, "\x83G\x83i:", "\x8F\xAC", "\x91\xE5", false),  // エナ: 小 大
      Track(1412, "\x83~\x83i:", "\x8F\xAC", "\x91\xE5", false),  // ミナ: 小 大
  };
  return pages;
}

// Returns nullptr for any id not in the table, such as group and label items with id 0; OnControl
// then does nothing for the control.
const ConfigRow* FindRow(int32_t id) {
  for (const ConfigRow& r : ConfigRows())
    if (r.id == id) return &r;
  return nullptr;
}

// Whole characters within `max` bytes.
std::string CutWhole(const std::string& text, size_t max) {
  // Steps one character at a time: two bytes for a lead byte with a byte after it, otherwise one.
  // Example: for 261 bytes with a lead byte at offset 259, n stops at 259 because 259 + 2 exceeds
  // 260, so 259 bytes are kept rather than half a character.
  size_t n = 0;
  while (n < text.size()) {
    size_t len = GLibIsLeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + len > max) break;
    n += len;
  }
  return text.substr(0, n);
}

// Null when there is no app or it is not a GLibApp; every caller in this file checks for that.
GLibApp* App() { return dynamic_cast<GLibApp*>(GLibGetApp()); }

// The game's message window follows new text settings; without one they are only stored.
void RefreshTextWindow(IGScDirector* director, bool style) {
  // With style true (font or size changes), ApplyTextStyle runs before the font is reapplied; with
  // false (window alpha), only ApplyTextFont runs.
  if (director == nullptr) return;
  auto* window = dynamic_cast<AVG_TextWindow*>(director->GetTextWindow());
  if (window == nullptr) return;
  if (style) director->ApplyTextStyle();
  window->ApplyTextFont();
}

// Null without an app, so folder-mode changes and path display are skipped.
GLibSpecialFolder* Folders() {
  GLibApp* app = App();
  return app != nullptr ? app->GetSpecialFolder() : nullptr;
}

// Holds "<mygame>", "<savedgame>" or an explicit folder path, as OnSaveFolder writes it; returns
// an empty string without an app.
std::string SaveChoice() {
  GLibApp* app = App();
  return app != nullptr ? app->GetConfig().GetString("config/savedest") : std::string();
}

// Does nothing without an app; otherwise writes the value to config/savedest.
void SetSaveChoice(const std::string& value) {
  if (GLibApp* app = App()) {
    ConfigInfo config = app->GetConfig();
    config.SetString("config/savedest", value);
  }
}

// Uses dynamic_cast, so a control of another class yields null and the handlers return early.
template <class T>
T* As(AVGCCBase* control) {
  return dynamic_cast<T*>(control);
}

// Binds the control to the page's window before enabling it; does nothing if the page has no
// control with that id.
void EnableControl(AVGConfigPropPage* page, int32_t id, bool on) {
  if (AVGCCBase* c = page->FindControl(id)) {
    c->SetPageWindow(page->GetPageWindow());
    c->Enable(on);
  }
}

// Writes the special folder's current path, passed through GLibSlashPath, into edit box 1307; does
// nothing if the box or the folder object is missing.
void ShowSaveFolder(AVGConfigPropPage* page) {
  AVGCCEditBox* edit = page->FindEditBox(1307);
  GLibSpecialFolder* folders = Folders();
  if (edit == nullptr || folders == nullptr) return;
  edit->SetPageWindow(page->GetPageWindow());
  edit->SetText(GLibSlashPath(folders->GetPath("")).c_str());
}

}  // namespace

// Affects only dialogs constructed after the call with a null player.
void SetConfigDialogPlayerSource(ConfigPlayerSource source) { g_playerSource = source; }

std::vector<platform::DialogDesc> AVGConfigDlg::PageDescs() { return ConfigPageDescs(); }

// Used by the folder chooser for each candidate; returns true only when FolderProblems reports
// zero.
bool SaveFolderBrowseProc(const std::string& path) {
  // The problems only decide whether OK is on; a good folder turns it on again.
  return platform::FolderProblems(path.c_str()) == 0;
}

// The player is chosen in order: the argument, then the registered source, then
// AppClass::GetPlayer. The result can still be null, and Run checks for that.
AVGConfigDlg::AVGConfigDlg(IGScPlayer* player)
    : m_player(player != nullptr ? player
               : g_playerSource != nullptr ? g_playerSource()
                                           : AppClass::GetPlayer()) {
  m_voice = std::make_unique<GLibScVoiceMng>(m_player);
}

AVGConfigDlg::~AVGConfigDlg() = default;

// Always uses a default-constructed dialog, so the player comes from the source or from AppClass.
void AVGConfigDlg::DoModal(const char* startPage) {
  AVGConfigDlg dialog;
  dialog.Run(startPage);
}

void AVGConfigDlg::Run(const char* startPage) {
  // Without a player nothing is shown and BeginConfig is never called, so no EndConfig is owed.
  if (m_player == nullptr) return;
  m_player->BeginConfig();
  // A cancel puts the save folder back as it was.
  GLibSpecialFolder* folders = Folders();
  // Taken before any radio store can change the folder mode; finish restores it on cancel, and an
  // empty explicit path is restored as nullptr.
  const int32_t folderMode = folders != nullptr ? folders->GetMode() : 0;
  const std::string folderPath = folders != nullptr ? folders->GetExplicitFolder() : std::string();

  // A null or unknown name keeps page 0; for example, "system" selects 2.
  int32_t start = 0;
  for (int32_t i = 0; i < 4; ++i)
    if (startPage != nullptr && std::strcmp(startPage, kPageNames[i]) == 0) start = i;

  // One callback object binds OnControl to this dialog and is shared by every control; the ref_ptr
  // keeps it alive while Run blocks.
  ref_ptr<AVGConfigCallback> callback(
      new GLibClassCallBackProc_mr3<AVGConfigDlg, bool, HWND, AVGCCBase*, unsigned long>(this, &AVGConfigDlg::OnControl));
  AVGConfigCallback* cb = callback.Get();
  std::vector<std::unique_ptr<AVGConfigPropPage>> pages;
  for (int32_t i = 0; i < 4; ++i) pages.push_back(std::make_unique<AVGConfigPropPage>(i));
  // Creates one control per id with the class chosen by row kind and hands the raw pointer to the
  // page.
  auto add = [&](int32_t page, std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) {
      const ConfigRow* row = FindRow(id);
      AVGCCBase* control = nullptr;
      switch (row->kind) {
        case ConfigRowKind::Combo: control = new AVGCCComboBox(id, cb); break;
        case ConfigRowKind::Track: control = new AVGCCTrackBar(id, cb); break;
        case ConfigRowKind::Check:
        case ConfigRowKind::Radio: control = new AVGCCCheckBox(id, cb); break;
        case ConfigRowKind::Button: control = new AVGCCButton(id, cb); break;
        case ConfigRowKind::Edit: control = new AVGCCEditBox(id, cb); break;
      }
      pages[page]->AddControl(control);
    }
  };
  add(0, {1100, 1101, 1102, 1103, 1104, 1105});
  add(1, {1200, 1201, 1202, 1203, 1204, 1205, 1206, 1207});
  add(2, {1300, 1303, 1304, 1305, 1306, 1307, 1308, 1309, 1310});
  add(3, {1400, 1401, 1402, 1403, 1404, 1411, 1412});

  // One handler per page, each from ConfigPageHandler with the page index; the sheet is owned by
  // the main window and opens at the start page.
  std::vector<platform::DialogHandler> handlers;
  for (int32_t i = 0; i < 4; ++i) handlers.push_back(ConfigPageHandler(i));
  const HWND owner = GetMainWindowHandle();
  m_sheet = platform::CreatePropertySheet(owner, kSheetCaption, ConfigPageDescs(), handlers, start);

  // Main-window input and player requests stay off while the sheet is open; finish turns both back
  // on.
  platform::EnableWindowInput(owner, false);
  m_player->EnableRequests(false);
  // Game input stops here while the sheet is open; frames go on.
  ref_ptr<GLibUISprite> barrier(new GLibUISprite());
  // Keeps the sprite's existing flags and adds bit 0x2000, then attaches it under the root job at
  // order 100000 when a root job exists.
  barrier->SetFlags(barrier->GetFlags() | 0x2000);
  if (GLibJob* root = GLibScRootJob()) root->AddChild(barrier.Get(), 100000);

  // Shared by the normal and exception paths. The sheet is destroyed first, then requests are
  // re-enabled and the pending one cleared before window input returns. On cancel the folder mode
  // is restored before EndConfig, and the barrier sprite is detached last.
  auto finish = [&](bool cancelled) {
    platform::DestroyPropertySheet(m_sheet);
    m_sheet = 0;
    m_player->EnableRequests(true);
    m_player->ClearPendingRequest();
    platform::EnableWindowInput(owner, true);
    if (cancelled && folders != nullptr) folders->SetMode(folderMode, folderPath.empty() ? nullptr : folderPath.c_str());
    m_player->EndConfig(cancelled);
    barrier->Detach();
  };
  // Each pass pumps dialog messages and then waits one game frame, so the game keeps running. An
  // exception is handled like a cancel, so everything is restored, and is then rethrown.
  try {
    while (platform::GetSheetCurrentPage(m_sheet) != 0) {
      platform::PumpDialogs();
      GLibWaitFrame();
    }
  } catch (...) {
    finish(true);
    throw;
  }
  // Only result code 2 counts as cancel; any other code is treated as ok.
  const bool cancelled = GetConfigResultCode() == 2;
  finish(cancelled);
  AvgTrace("settings", cancelled ? "cancel" : "ok");
}

// Queues the file under the speaker on channel 0, then starts the voice list.
void AVGConfigDlg::PlayTestVoice(const char* voice, const char* speaker) {
  m_voice->Play(voice, speaker, 0);
  m_voice->PlayVoiceList();
}

// The last of the four pages whose window matches gives the index; an unknown window or a missing
// player returns false. The page's node is created under the config tree by page name. Unknown
// ids, or a missing tree, return true with no action. On load the control is bound to the page
// window before anything else.
bool AVGConfigDlg::OnControl(HWND pageWindow, AVGCCBase* control, unsigned long action) {
  int32_t index = -1;
  for (int32_t i = 0; i < 4; ++i) {
    AVGConfigPropPage* p = GetConfigPage(i);
    if (p != nullptr && p->GetPageWindow() == pageWindow) index = i;
  }
  if (index < 0 || m_player == nullptr) return false;
  AVGConfigPropPage* page = GetConfigPage(index);
  IGCDBNode* config = m_player->GetConfigCDB();
  IGCDBNode* node = config != nullptr ? config->CreateNode(kPageNames[index]) : nullptr;
  const int32_t id = control->GetControlId();
  const ConfigRow* row = FindRow(id);
  if (row == nullptr || node == nullptr) return true;
  if (action == kConfigActionLoad) control->SetPageWindow(pageWindow);

  // Save-folder rows have empty keys and work on the app config and special folder, not on the
  // page node.
  if (row->kind == ConfigRowKind::Radio || row->kind == ConfigRowKind::Button || row->kind == ConfigRowKind::Edit)
    return OnSaveFolder(page, control, action);

  IGScDirector* director = m_player->GetDirector();
  switch (row->kind) {
    case ConfigRowKind::Combo: {
      auto* combo = As<AVGCCComboBox>(control);
      if (combo == nullptr) return true;
      if (action == kConfigActionLoad) {
        std::vector<std::string> fonts;
        // The font combo lists the child names of the font maker's "fontlist" node, using each
        // name as both value and text. If the service or node is missing, the combo stays empty
        // and nothing is selected.
        if (id == 1104) {
          IGFontMaker* maker = GLibScFindService<IGFontMaker>(OBJID_IGFontMaker);
          IGCDBNode* tree = maker != nullptr ? maker->GetFontList() : nullptr;
          IGCDBNode* list = tree != nullptr ? tree->GetNode("fontlist") : nullptr;
          if (list != nullptr) {
            GLibCDBIter* it = list->BeginChild();
            while (IGCDBNode* child = list->NextChild(it)) fonts.push_back(child->GetName());
            list->EndChild(it);
          }
          std::sort(fonts.begin(), fonts.end());  // by byte value
          for (const std::string& f : fonts) combo->AddItem(f.c_str(), f.c_str());
        } else {
          for (const ConfigItem& item : row->items) combo->AddItem(item.value, item.text);
        }
        // Selects the first item whose value equals the stored string; with no match the selection
        // is left as it is.
        const std::string stored = node->GetString(row->key)->GetString();
        const int32_t count = combo->GetCount();
        for (int32_t i = 0; i < count; ++i) {
          if (combo->GetValue(i) == stored) {
            combo->SetCurSel(i);
            break;
          }
        }
      } else if (action == kConfigActionStore) {
        // Writes only when something is selected. A screen-mode store also calls SheetPageChanged,
        // and a font store refreshes the text window style.
        const int32_t sel = combo->GetCurSel();
        if (sel >= 0) node->GetString(row->key)->SetString(combo->GetValue(sel).c_str());
        if (id == 1100) platform::SheetPageChanged(m_sheet);
        if (id == 1104) RefreshTextWindow(director, true);
      } else if (action == kConfigActionApply && id == 1100) {
        IGDisplay* display = GLibScFindService<IGDisplay>(OBJID_IGDisplay);
        int32_t w = 0, h = 0, bpp = 0;
        bool full = false;
        if (display != nullptr && SUCCEEDED(display->GetScreenMode(&w, &h, &bpp, &full))) {
          const std::string stored = node->GetString(row->key)->GetString();
          if (stored == "window" && full) display->SetScreenMode(w, h, 0, false);
          else if (stored == "full32" && !full) display->SetScreenMode(w, h, 32, true);
        }
      }
      return true;
    }
    case ConfigRowKind::Track: {
      auto* track = As<AVGCCTrackBar>(control);
      if (track == nullptr) return true;
      if (action == kConfigActionLoad) {
        // Range is set before the stored position. The text-size slider (1105) gets ticks at -5, 0
        // and 5.
        track->SetRange(row->min, row->max, row->step);
        track->SetPos(node->GetLong(row->key)->GetValue());
        if (id == 1105) {
          track->AddTick(row->min);
          track->AddTick(0);
          track->AddTick(row->max);
        }
      } else if (action == kConfigActionStore) {
        // The position is written at once on each store; the text-size slider refreshes with style
        // and the alpha slider without.
        node->GetLong(row->key)->SetValue(track->GetPos());
        if (id == 1105) RefreshTextWindow(director, true);
        if (id == 1103) RefreshTextWindow(director, false);
      } else if (action == kConfigActionRelease) {
        if (id == 1402) {
          IGSeMngEx* se = GLibScFindService<IGSeMngEx>(OBJID_IGSeMng);
          if (se != nullptr && SUCCEEDED(se->PlayFile(game_assets::kSeChime, false, nullptr))) AvgTrace("se", game_assets::kSeChime);
        } else if (id == 1403) {
          // Picks the pair from the parity of ClockMilliseconds()/57; for example, 114 ms gives 2,
          // which is even, so the kVoiceEna pair plays.
          const bool ena = (platform::ClockMilliseconds() / 57) % 2 == 0;
          PlayTestVoice(ena ? kVoiceEna : kVoiceMina, ena ? kSpeakerEna : kSpeakerMina);
        } else if (id == 1411) {
          PlayTestVoice(kVoiceEna, kSpeakerEna);
        } else if (id == 1412) {
          PlayTestVoice(kVoiceMina, kSpeakerMina);
        }
      }
      return true;
    }
    case ConfigRowKind::Check: {
      auto* check = As<AVGCCCheckBox>(control);
      if (check == nullptr) return true;
      // Checked only when the stored string equals row->on exactly; any other value, including
      // row->off, leaves it unchecked.
      if (action == kConfigActionLoad)
        check->SetCheck(std::strcmp(node->GetString(row->key)->GetString(), row->on) == 0);
      else if (action == kConfigActionStore)
        node->GetString(row->key)->SetString(check->GetCheck() ? row->on : row->off);
      return true;
    }
    // Radio, Button and Edit never reach here, because they were routed to OnSaveFolder above.
    default:
      return true;
  }
}

// named is true for the two fixed tokens; any other stored choice, including an empty one, counts
// as an explicit folder. Each branch checks both the control class and the id.
bool AVGConfigDlg::OnSaveFolder(AVGConfigPropPage* page, AVGCCBase* control, unsigned long action) {
  GLibSpecialFolder* folders = Folders();
  const int32_t id = control->GetControlId();
  const std::string choice = SaveChoice();
  const bool named = choice == "<mygame>" || choice == "<savedgame>";
  auto* check = As<AVGCCCheckBox>(control);
  auto* edit = As<AVGCCEditBox>(control);
  const bool button = As<AVGCCButton>(control) != nullptr;

  if (check != nullptr && (id == 1303 || id == 1304 || id == 1305)) {
    if (action == kConfigActionLoad) {
      // On load, 1303 is checked for "<mygame>", 1304 for "<savedgame>" and 1305 for anything
      // else. 1304 is disabled unless saved games are available.
      check->SetCheck(id == 1303 ? choice == "<mygame>" : id == 1304 ? choice == "<savedgame>" : !named);
      if (id == 1304) check->Enable(folders != nullptr && folders->IsSavedGamesAvailable());
    } else if (action == kConfigActionStore && check->GetCheck()) {
      EnableControl(page, 1307, id == 1305);
      EnableControl(page, 1306, id == 1305);
      if (id == 1305) {
        if (AVGCCEditBox* e = page->FindEditBox(1307)) e->SetReadOnly(false);
      }
      if (folders != nullptr) folders->SetMode(id == 1303 ? 1 : id == 1304 ? 2 : 3, nullptr);
      ShowSaveFolder(page);
    } else if (action == kConfigActionApply && check->GetCheck()) {
      // On apply, the fixed choices are stored as tokens. For 1305 the edit text is validated, and
      // on success it is stored and set as the mode-3 folder; otherwise an error box shows the
      // path and false is returned.
      if (id != 1305) {
        SetSaveChoice(id == 1303 ? "<mygame>" : "<savedgame>");
        return true;
      }
      AVGCCEditBox* e = page->FindEditBox(1307);
      std::string path;
      if (e != nullptr) {
        e->SetPageWindow(page->GetPageWindow());
        path = e->GetText();
      }
      // A path under 3 bytes fails before FolderProblems is called; for example, "C:" has 2 bytes.
      if (path.size() >= 3 && platform::FolderProblems(path.c_str()) == 0) {
        SetSaveChoice(path);
        if (folders != nullptr) folders->SetMode(3, path.c_str());
        return true;
      }
      GLibApp* app = App();
      GLibErrorBox box(true, app != nullptr ? app->GetAppInfo().title.c_str() : "");
      box.Printf(kBadFolder, path.c_str());
      return false;
    }
    return true;
  }
  // On load the box shows the current folder and is editable only in explicit mode. On store,
  // over-long text is cut back to whole characters. On apply, the global save file name becomes
  // gsave.dat under the folder's path, whatever the mode.
  if (edit != nullptr && id == 1307) {
    if (action == kConfigActionLoad) {
      ShowSaveFolder(page);
      edit->Enable(!named);
    } else if (action == kConfigActionStore) {
      const std::string text = edit->GetText();
      if (text.size() > kPathMaxBytes) edit->SetText(CutWhole(text, kPathMaxBytes).c_str());
    } else if (action == kConfigActionApply && folders != nullptr) {
      m_player->GetSystemCDB()->GetString("global_savedata/filename")->SetString(folders->GetPath("gsave.dat").c_str());
    }
    return true;
  }
  if (button) {
    // The browse button is disabled for the fixed choices on load. On store the chooser opens, and
    // the edit text changes only when a folder is chosen.
    if (id == 1306 && action == kConfigActionLoad) {
      control->Enable(!named);
    } else if (id == 1306 && action == kConfigActionStore) {
      // The chooser opens at the folder the setting names now.
      AVGCCEditBox* e = page->FindEditBox(1307);
      if (e != nullptr) e->SetPageWindow(page->GetPageWindow());
      const std::string start = e != nullptr ? e->GetText() : std::string();
      std::optional<std::string> chosen =
          platform::BrowseForFolder(GetMainWindowHandle(), kBrowseTitle, SaveFolderBrowseProc, start.c_str());
      if (chosen && e != nullptr) e->SetText(chosen->c_str());
    } else if (id == 1308 && action == kConfigActionStore) {
      AVGCCEditBox* e = page->FindEditBox(1307);
      if (e != nullptr) {
        e->SetPageWindow(page->GetPageWindow());
        platform::OpenFolderInFileManager(e->GetText().c_str());
      }
    } else if (id == 1310 && action == kConfigActionStore && folders != nullptr) {
      platform::OpenFolderInFileManager(folders->GetScreenshotPath("").c_str());
    }
  }
  // Any other id and action pairing is accepted with no effect.
  return true;
}
