/*
 * Turns a page's scene_fade settings into a fader plugin and runs it on the display's scene fader.
 * GLibScChooseSceneFade reads the effect type, time and wait flag, applies the configured screen
 * effect, and builds the fader from its parameters, each clamped to the stage ranges.
 * GLibScHandOverFade starts the fader between frames and, when asked to, steps frames until it
 * stops. GLibScSceneFade chains the two, with an optional zero-time cut first and a few settling
 * frames after.
 */
#include "engine/director/glib_sc_scene_fade.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/director/fades/sf_block_fade.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/fades/sf_panel_fade.h"
#include "engine/director/fades/sf_raster_fade.h"
#include "engine/director/fades/sf_rotate_fade.h"
#include "engine/director/fades/sf_shading_off_fade.h"
#include "engine/director/fades/sf_wipe.h"
#include "engine/director/glib_sc_ranges.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_display.h"
#include "engine/sprite/glib_tween.h"
#include "engine/storage/glib_stream_mng.h"

namespace {

// Param appends "param/<key>" to this prefix.
constexpr const char kKeys[] = "page_setting/scene_fade/";

// A string datum at the path, or def (absent or of another type).
std::string ReadString(IGCDBNode* node, const char* path, const char* def) {
  IGCDBData* data = node != nullptr ? node->GetData(path) : nullptr;
  if (data == nullptr || data->GetType() != GLIB_CDB_STRING) return def;
  const char* text = static_cast<IGCDBDataString*>(data)->GetString();
  // A string datum with a null text reads as empty, not as def.
  return text != nullptr ? text : "";
}

int32_t ReadLong(IGCDBNode* node, const char* path) {
  IGCDBData* data = node != nullptr ? node->GetData(path) : nullptr;
  if (data == nullptr || data->GetType() != GLIB_CDB_LONG) return 0;
  return static_cast<IGCDBDataLong*>(data)->GetValue();
}

std::string Param(IGCDBNode* page, const char* key, const char* def) {
  return ReadString(page, (std::string(kKeys) + "param/" + key).c_str(), def);
}

// Decimal integer: leading blanks, an optional sign, digits; no digits is 0.
// Values beyond 32 bits saturate.
int32_t ParseInt(const std::string& text) {
  // Example: "  -12abc" gives -12. "-2147483648" accumulates 2147483648, and negating it gives
  // INT32_MIN exactly.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Growth stops once v passes 2^31, which keeps v within 64 bits however many digits follow.
    if (v <= 0x80000000LL) v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// Decimal fraction with the same rules (locale-free), finite.
double ParseFloat(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double v = 0;
  const char* begin = text.data() + i;
  // The sign is taken off beforehand, so "+1.5" reads as 1.5. The fixed format stops "1e3" at "1".
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v, std::chars_format::fixed);
  // "inf" and "nan" are no numbers here.
  if (ec != std::errc() || end == begin || !std::isfinite(v)) return 0;
  return negative ? -v : v;
}

// Which picture a letter names: p the old one, n the new one, b both.
int32_t PictureBits(const std::string& text, int32_t oldBit, int32_t newBit) {
  // Only the first letter matters, so "both" and "b" both mean old and new.
  if (text.empty()) return 0;
  switch (text[0]) {
    case 'p':
    case 'P':
      return oldBit;
    case 'n':
    case 'N':
      return newBit;
    case 'b':
    case 'B':
      return oldBit | newBit;
    default:
      return 0;
  }
}

// False when nothing runs frames (a wait could never end).
bool FrameStep(const GLibScSceneFadeEnv& env) {
  // A caller's frame step takes precedence over the application's.
  if (env.waitFrame) {
    env.waitFrame();
    return true;
  }
  IGApp* app = GLibGetApp();
  if (app == nullptr) return false;
  app->WaitFrame();
  return true;
}

// Fetched again before every use: a change of view replaces the fader.
IGSceneFader* FaderOf(const GLibScSceneFadeEnv& env) {
  if (env.sceneFader != nullptr) return env.sceneFader;
  auto* device = dynamic_cast<IGDisplayDevice*>(GLibIfSingleton<IGDisplay>::Get(OBJID_IGDisplay));
  return device != nullptr ? device->GetSceneFader() : nullptr;
}

// Missing or short arrays keep the defaults: position (0, 0) and zoom 4096, which becomes 1.0f. A
// zoom of 8192 becomes 2.0f.
void ReadPlaneInfo(IGCDBNode* page, const char* plane, SfZoomPlane* out) {
  const std::string base = std::string("plane/") + plane + "/plane_info/";
  auto pair = [&](const char* key, int32_t def, int32_t* a, int32_t* b) {
    *a = *b = def;
    IGCDBData* data = page->GetData((base + key).c_str());
    auto* array = data != nullptr && data->GetType() == GLIB_CDB_LONGARRAY
                      ? dynamic_cast<IGCDBDataLongArray*>(data)
                      : nullptr;
    // Only existing entries are read: reading past the end would grow the array.
    if (array == nullptr) return;
    if (array->GetCount() > 0) *a = array->GetValue(0);
    if (array->GetCount() > 1) *b = array->GetValue(1);
  };
  // Held to the ranges the director places the planes with.
  int32_t x, y, zx, zy;
  pair("pos", 0, &x, &y);
  pair("zoom", 4096, &zx, &zy);
  out->x = glib_sc_range::Pixels(x);
  out->y = glib_sc_range::Pixels(y);
  out->zoomX = float(glib_sc_range::Zoom(zx)) * (1.0f / 4096);
  out->zoomY = float(glib_sc_range::Zoom(zy)) * (1.0f / 4096);
}

// No loader means no image, and the plane keeps only its placement.
ref_ptr<IGBg> Load(const std::function<ref_ptr<IGBg>(int32_t)>& loader, int32_t no) {
  return loader ? loader(no) : ref_ptr<IGBg>();
}

}  // namespace

ref_ptr<IGAlphaMap> GLibScLoadRuleImage(const char* path) {
  ref_ptr<IGAlphaMap> map;
  ref_ptr<IGStream> stream = GLibOpenStream(path);
  if (!stream) return map;
  ref_ptr<IGAlphaMap> made(new GLibAlphaMap());
  // A rule image counts only if it loads and has pixel bits; otherwise the result is null.
  if (SUCCEEDED(made->Load(stream.Get())) && made->GetBits() != nullptr) map = made;
  return map;
}

// from describes the previous page's shown plane and to the current one, each the event picture
// when its number is non-zero and the background otherwise.
void GLibScMakeZoomPlanes(const GLibScSceneFadeEnv& env, SfZoomPlane* from, SfZoomPlane* to) {
  *from = SfZoomPlane();
  *to = SfZoomPlane();
  IGCDBNode* cur = env.page;
  IGCDBNode* prev = env.prevPage;
  const int32_t curCg = ReadLong(cur, "plane/cg/no");
  const int32_t curBg = ReadLong(cur, "plane/bg/no");
  if (prev != nullptr) {
    const int32_t prevCg = ReadLong(prev, "plane/cg/no");
    const int32_t prevBg = ReadLong(prev, "plane/bg/no");
    if (prevCg != 0) {
      ReadPlaneInfo(prev, "cg", from);
      // The same event picture on both pages loads no old image.
      if (curCg != prevCg) from->image = Load(env.loadCgImage, prevCg);
    } else {
      ReadPlaneInfo(prev, "bg", from);
      // The old background image is skipped only when the background is unchanged and no event
      // picture covers it.
      if (!(prevBg == curBg && curCg == 0)) from->image = Load(env.loadBgImage, prevBg);
    }
  }
  // A missing current page leaves to at its defaults.
  if (cur == nullptr) return;
  if (curCg != 0) {
    ReadPlaneInfo(cur, "cg", to);
    to->image = Load(env.loadCgImage, curCg);
  } else {
    ReadPlaneInfo(cur, "bg", to);
    to->image = Load(env.loadBgImage, curBg);
  }
}

GLibScSceneFadeChoice GLibScChooseSceneFade(const GLibScSceneFadeEnv& env, int32_t changeMask) {
  GLibScSceneFadeChoice choice;
  IGCDBNode* page = env.page;
  const std::string type = ReadString(page, "page_setting/scene_fade/type", "");
  choice.wait = ReadLong(page, "page_setting/scene_fade/nonwait") == 0;
  int32_t ms = ReadLong(page, "page_setting/scene_fade/time");
  // An unset time defaults to 1000 ms for an event picture or background change, 400 ms for a
  // standing picture change alone, and 1000 ms otherwise.
  if (ms == 0) ms = (changeMask & (GLIB_SC_PLANE_CG | GLIB_SC_PLANE_BG)) != 0 ? 1000
                    : (changeMask & GLIB_SC_PLANE_STAND) != 0                  ? 400
                                                                                : 1000;
  ms = glib_sc_range::Ms(ms);  // 0 .. one hour
  const std::string effect = ReadString(env.config, "view/screen_effect", "");
  if (effect == "none") {
    choice.cut = true;
  } else if (effect == "high") {
    // "high" halves the time: 1000 ms becomes 500 ms.
    ms /= 2;
  }

  IGFaderPlugin* fader = nullptr;
  if (type == "cross") {
    const std::string file = Param(page, "file", "");
    const int curve = ParseInt(Param(page, "trans", "1"));
    if (file.empty()) {
      fader = new SfCrossFade(curve);
    } else {
      const std::string path = "pic/" + file;
      // A negative range reverses the rule and its absolute value is cut to 8 bits: -32 gives a
      // reversed width of 32, and 300 gives 44.
      const int64_t range = ParseInt(Param(page, "range", "32"));
      const bool reverse = range < 0;
      const int width = int(uint8_t(reverse ? -range : range));
      // The file is tried first as an alpha map and then as a picture. If both fail, a plain sine
      // cross fade is used.
      ref_ptr<IGAlphaMap> map = env.loadRuleImage ? env.loadRuleImage(path.c_str())
                                                  : GLibScLoadRuleImage(path.c_str());
      if (map) {
        fader = new SfCrossFade(map.Get(), width, reverse, nullptr, curve);
      } else {
        ref_ptr<IGBg> picture = env.loadPicture ? env.loadPicture(path.c_str()) : GLibLoadBg(path.c_str(), 5);
        fader = picture ? static_cast<IGFaderPlugin*>(new SfCrossFade(picture.Get(), width, reverse, nullptr, curve))
                        : new SfCrossFade(GLIB_TWEEN_SINE_INOUT);
      }
    }
  } else if (type == "shadeoff") {
    const std::string mode = Param(page, "type", "normal");
    const char c = mode.empty() ? 0 : mode[0];
    // n selects mode 0 (the default "normal"), r selects 1, and anything else, empty included,
    // selects 2.
    fader = new SfShadingOffFade(c == 'n' || c == 'N' ? 0 : c == 'r' || c == 'R' ? 1 : 2, 0);
    // A non-waiting shade-off is given three extra frames after hand-over.
    if (!choice.wait) choice.settle = 3;
  } else if (type == "rotate") {
    // By default both letters are "n", so only the new picture zooms and turns.
    int32_t flags = PictureBits(Param(page, "zoom", "n"), SfRotateFade::kZoomOld, SfRotateFade::kZoomNew);
    flags |= PictureBits(Param(page, "rotate", "n"), SfRotateFade::kTurnOld, SfRotateFade::kTurnNew);
    const std::string reverse = Param(page, "reverce", "f");
    if (!reverse.empty() && (reverse[0] == 't' || reverse[0] == 'T')) flags |= SfRotateFade::kReverse;
    const std::string round = Param(page, "round", "180");
    // At most a thousand turns either way: the angles stay finite.
    const double degrees = std::clamp(ParseFloat(round), -360000.0, 360000.0);
    // The default 180 degrees is 0.5 turns, and 720 is 2. A non-empty text that does not parse
    // gives 0 turns.
    const float turns = round.empty() ? 0.5f : float(degrees / 360);
    fader = new SfRotateFade(flags, turns);
  } else if (type == "zoom") {
    SfZoomPlane from, to;
    GLibScMakeZoomPlanes(env, &from, &to);
    fader = new SfZoomFade(&from, &to, 0);
  } else if (type == "panel") {
    fader = new SfPanelFade(ParseInt(Param(page, "type", "0")));
  } else if (type == "block") {
    // Blocks of 1 pixel to one picture side, travel and drift within one
    // picture side, a share of the time from 0 to 1.
    namespace r = glib_sc_range;
    // A ratio that does not parse is 0.
    const double ratio = std::clamp(ParseFloat(Param(page, "time_ratio", "0.5")), 0.0, 1.0);
    fader = new SfBlockFade(r::Clamp(ParseInt(Param(page, "size", "10")), 1, r::kMaxPixels),
                            r::Pixels(ParseInt(Param(page, "move", "100"))),
                            r::Pixels(ParseInt(Param(page, "float", "20"))), float(ratio),
                            Param(page, "rotate", "true") == "true", Param(page, "dir", "").c_str());
  } else if (type == "wipe") {
    // 1 line to one picture side fading at once, strips of 0 (none) up to one side.
    namespace r = glib_sc_range;
    fader = new SfWipe(r::Clamp(ParseInt(Param(page, "width", "800")), 1, r::kMaxPixels),
                       Param(page, "dir", "").c_str(), r::Clamp(ParseInt(Param(page, "sudare", "0")), 0, r::kMaxPixels));
  } else if (type == "raster") {
    // A period of 1 ms .. one hour, a wavelength of 1 row .. one picture
    // side, amplitudes within one picture side.
    namespace r = glib_sc_range;
    fader = new SfRasterFade(r::Clamp(ParseInt(Param(page, "t", "1500")), 1, r::kMaxMs),
                             r::Clamp(ParseInt(Param(page, "l", "150")), 1, r::kMaxPixels),
                             r::Pixels(ParseInt(Param(page, "as", "500"))), r::Pixels(ParseInt(Param(page, "ad", "800"))));
  } else {
    // A time clamped or halved down to 0, for example a negative setting, becomes 700 ms for the
    // default fade.
    if (ms == 0) ms = 700;
    fader = new SfCrossFade(GLIB_TWEEN_SINE_INOUT);
  }
  choice.fader = ref_ptr<IGFaderPlugin>(fader);
  choice.ms = ms;
  return choice;
}

void GLibScHandOverFade(const GLibScSceneFadeEnv& env, IGFaderPlugin* fader, int32_t ms, bool wait) {
  // One frame passes before the start and one after. If no frame can be run, or no wait is asked,
  // it returns there.
  FrameStep(env);
  if (IGSceneFader* sf = FaderOf(env)) sf->Start(fader, ms);
  if (!FrameStep(env) || !wait) return;
  for (;;) {
    IGSceneFader* sf = FaderOf(env);
    // The fader is fetched anew on each pass, and the wait ends when none is left, it stops
    // running or frames can no longer run.
    if (sf == nullptr || !sf->IsRunning() || !FrameStep(env)) break;
  }
}

int32_t GLibScSceneFade(const GLibScSceneFadeEnv& env, int32_t changeMask) {
  GLibScSceneFadeChoice choice = GLibScChooseSceneFade(env, changeMask);
  // A cut first runs a zero-time cross fade. The chosen fader then still runs for its own time.
  if (choice.cut) {
    ref_ptr<IGFaderPlugin> cut(new SfCrossFade(GLIB_TWEEN_SINE_INOUT));
    GLibScHandOverFade(env, cut.Get(), 0, choice.wait);
  }
  GLibScHandOverFade(env, choice.fader.Get(), choice.ms, choice.wait);
  for (int i = 0; i < choice.settle; ++i) FrameStep(env);
  // Always 0.
  return 0;
}
