/*
 * Plays a run with no one at the keys. Each frame it injects the scripted key events and takes the
 * screen dumps whose time has come, logs changes in music, voices and the text window, and asks
 * the application to quit at the stop time. The inputs and dump times are sorted at construction
 * so that Update can walk each list with a cursor. Every event goes into the log as "<ms> <what>".
 */
#include "engine/director/glib_page_runner.h"

#include <algorithm>

#include "engine/core/glib_app.h"
#include "engine/core/glib_string.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/glib_sc_window.h"
#include "engine/display/glib_display.h"
#include "engine/sound/ig_pcm.h"
#include "engine/sound/ig_sound_mng.h"
#include "platform/file.h"
#include "platform/window.h"

namespace {

// Little-endian, as the BMP header needs; Put32 writes the low half first.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

bool WriteWhole(const char* path, const void* data, size_t size) {
  platform::FileHandle* f = platform::FileOpen(path, "wb");
  if (f == nullptr) return false;
  // True only when every byte is written and the flush succeeds; the file is closed either way.
  const bool ok = platform::FileWrite(f, data, size) == size && platform::FileFlush(f);
  platform::FileClose(f);
  return ok;
}

}  // namespace

GLibPageRunner::GLibPageRunner(const Options& options, GLibScDirector* director)
    : m_options(options), m_director(ref_ptr<GLibScDirector>(director)) {
  // The sort is stable, so events at the same time keep their given order, such as a key down
  // before its up.
  std::stable_sort(m_options.inputs.begin(), m_options.inputs.end(),
                   [](const Input& a, const Input& b) { return a.atMs < b.atMs; });
  std::sort(m_options.dumpAtMs.begin(), m_options.dumpAtMs.end());
  SetKeepAlive();
}

GLibPageRunner::~GLibPageRunner() = default;

void GLibPageRunner::Note(int32_t t, const std::string& what) { m_log.push_back(std::to_string(t) + " " + what); }

bool GLibPageRunner::DumpScreen(const char* path) {
  auto* display = GLibScFindService<GLibDisplayDx9>(OBJID_IGDisplay);
  if (display == nullptr || path == nullptr) return false;
  int32_t w = 0, h = 0;
  display->GetViewSize(&w, &h, nullptr);
  const std::vector<uint32_t>& pixels = display->GetScreenPixels();
  if (w <= 0 || h <= 0 || pixels.size() < size_t(w) * size_t(h)) return false;
  // BMP rows are padded to four bytes: a width of 641 gives 1923 bytes, rounded up to 1924.
  const uint32_t row = (uint32_t(w) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b{'B', 'M'};
  // 54 bytes of headers, the 14-byte file header and the 40-byte info header, come before the
  // pixels.
  Put32(b, 54 + row * uint32_t(h));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(h));
  Put16(b, 1);
  Put16(b, 24);
  // Six more header fields follow; the second is the size of the pixel data and the rest are 0.
  for (int i = 0; i < 6; ++i) Put32(b, i == 1 ? row * uint32_t(h) : 0);
  // Sized once: a frame is a megabyte and more.
  const size_t head = b.size();
  b.resize(head + size_t(row) * size_t(h), 0);
  // The height is written positive, so the file holds the bottom row first: screen row h - 1 goes
  // to file row 0.
  for (int32_t y = h - 1; y >= 0; --y) {
    uint8_t* out = b.data() + head + size_t(h - 1 - y) * row;
    const uint32_t* in = pixels.data() + size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x, out += 3) {
      // The lowest byte goes first, which BMP reads as blue.
      out[0] = uint8_t(in[x]);
      out[1] = uint8_t(in[x] >> 8);
      out[2] = uint8_t(in[x] >> 16);
    }
  }
  return WriteWhole(path, b.data(), b.size());
}

bool GLibPageRunner::SaveLog(const char* path) const {
  std::string text;
  for (const std::string& line : m_log) text += line + "\n";
  return WriteWhole(path, text.data(), text.size());
}

void GLibPageRunner::WatchSound(int32_t t) {
  std::string music = "music stopped";
  if (IGMusicMngEx* m = GLibScMusic(); m != nullptr && m->IsPlaying()) {
    music = GLibFormatString("music playing volume %d sub %d", m->GetVolume(), m->GetSubVolume());
  }
  // Only changes are logged, so a steady state gives a single line.
  if (music != m_music) Note(t, music);
  m_music = music;

  std::string voices = "voices none";
  if (GLibScVoiceMng* v = m_director != nullptr ? m_director->GetVoiceMng() : nullptr; v != nullptr) {
    std::string playing;
    for (size_t i = 0; i < v->GetStreamCount(); ++i) {
      if (!v->GetStream(i)->IsPlaying()) continue;
      playing += GLibFormatString(" %d", v->GetStream(i)->GetVolume());
    }
    if (!playing.empty()) voices = "voices at" + playing;
  }
  if (voices != m_voices) Note(t, voices);
  m_voices = voices;
}

void GLibPageRunner::WatchText(int32_t t) {
  GLibScTextWindow* w = m_director != nullptr ? m_director->GetTextWindow() : nullptr;
  std::string text = "text window none";
  if (w != nullptr) {
    text = std::string("text ") + (w->IsCommandRunning() ? w->GetCommand() : "idle") +
           (w->GetWaitMark() ? " waiting" : "");
  }
  if (text != m_text) Note(t, text);
  m_text = text;
}

void GLibPageRunner::Update() {
  GLibJob::Update();
  if (!m_started) {
    m_clock.Set(0, 0);
    m_started = true;
  }
  const int32_t t = m_clock.Get();
  // All inputs due by now go in this frame, so a long frame can inject several at once, each
  // logged with the frame's time.
  while (m_nextInput < m_options.inputs.size() && m_options.inputs[m_nextInput].atMs <= t) {
    const Input& in = m_options.inputs[m_nextInput++];
    platform::InjectKey(in.vk, in.down);
    Note(t, GLibFormatString("key %d %s", in.vk, in.down ? "down" : "up"));
  }
  while (m_nextDump < m_options.dumpAtMs.size() && m_options.dumpAtMs[m_nextDump] <= t) {
    ++m_nextDump;
    // Without an output directory a due dump is still consumed, but no file is written.
    if (m_options.outDir.empty()) continue;
    platform::MakeDirectory(m_options.outDir.c_str());
    // The file name uses the frame time, which can be later than the time asked for.
    const std::string path = GLibFormatString("%s/frame_%06d.bmp", m_options.outDir.c_str(), t);
    if (DumpScreen(path.c_str())) {
      m_dumps.push_back(path);
      Note(t, "dump " + path);
    }
  }
  WatchSound(t);
  WatchText(t);
  // Quit is asked for only once; a stopAtMs of 0 never stops.
  if (!m_stopped && m_options.stopAtMs != 0 && t >= m_options.stopAtMs) {
    m_stopped = true;
    Note(t, "stop");
    if (IGApp* app = GLibGetApp()) app->RequestQuit(0);
  }
}
