/*
 * Builds the save and load screen's preview pane and the sprites it uses. RegisterPreviewStyles
 * makes the 10-pixel page-text and ruby fonts, shrinking the message window's mark and dot
 * pictures into them with an alpha-weighted box filter. SaveDataPreview places its frame, slot
 * number, thumbnail, title, page text and execute button from named layers of a layout picture.
 * SetInfo fills and attaches these parts for each chosen slot and starts the button's pulse and
 * ghosts. ThumbSprite shows a shrunk thumbnail; when the mouse rests on it, a full-size view with
 * dim margins fades in on the root job's kViewLayer.
 */
#include "game/screens/save_preview.h"

#include <algorithm>
#include <cmath>

#include "engine/core/glib_input.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_text_style.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/avg_message_markup.h"
#include "game/app/avg_styles.h"
#include "game/assets/game_assets.h"
#include "game/screens/save_screen_host.h"

namespace {

constexpr const char* kFrame = "pic/parts/save/info_frm.pgx";
constexpr const char* kDigitsLoad = "pic/parts/save/dig_l.pgx";
constexpr const char* kDigitsSave = "pic/parts/save/dig_l_save.pgx";
constexpr const char* kExec = "pic/parts/save/btn_exec.pgx";
constexpr int kExecPatterns[6] = {0, 1, 2, 2, -1, -1};
constexpr float kPi = 3.141592f;
constexpr int32_t kViewLayer = 1010;
// Height of the page text's ruby row: the size of its ruby style.
constexpr int32_t kPreviewRubyRow = 10;
// The emphasis dot (code 0x819C), and the text sizes the glyph pictures are
// drawn for: the message window's, and the preview's.
constexpr uint16_t kEmphasisDot = 0x819C;
constexpr int32_t kMessageTextSize = game_assets::kGaijiMarkSize;
constexpr int32_t kPreviewTextSize = 10;
// A full-width character of the preview's face: its cell gives the marks'.
constexpr uint16_t kFullWidthSpace = 0x8140;

// A null layout gives an all-zero rectangle, so each part then sits at the origin with no size.
RECT Layer(IGBg* picture, const char* name) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, 0, &r);
  return r;
}

// Hiding also detaches, so a hidden part leaves the pane until SetInfo attaches it again through
// AttachOnce.
void Hide(GLibSprite* s) {
  if (s == nullptr) return;
  s->SetVisible(false);
  if (s->HasParent()) s->Detach();
}

// Adds only a child with no parent, so SetInfo can call this for every slot without adding
// anything twice; a child under another parent stays there.
void AttachOnce(GLibJob* parent, GLibJob* child, int32_t key) {
  if (child != nullptr && !child->HasParent()) parent->AddChild(child, key);
}

// A side of a message-window glyph picture at the preview's text size.
int PreviewSide(int side) {
  // Rounded to the nearest pixel: a side of 24 at a message size of 20 would give lround(12.0) =
  // 12.
  return static_cast<int>(std::lround(double(side) * kPreviewTextSize / kMessageTextSize));
}

// Shrinks `from` into the w x h area of `to` at (left, top): each pixel the
// mean of the ones it covers, their colours weighted by alpha, so that thin
// strokes fade rather than vanish or break up.
void ShrinkGlyphPicture(IGBg* from, IGBg* to, int left, int top, int w, int h) {
  int fw = 0, fh = 0;
  from->GetSize(&fw, &fh);
  const uint32_t* const* src = from->GetLines();
  uint32_t* const* dst = to->GetLines();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The source pixels under this one.
      const int x0 = x * fw / w, x1 = std::max(x0 + 1, (x + 1) * fw / w);
      const int y0 = y * fh / h, y1 = std::max(y0 + 1, (y + 1) * fh / h);
      // Alpha is summed plainly and colours weighted by alpha: one opaque red pixel among three
      // clear ones gives alpha 255/4 = 63 and full red, not a darkened red.
      uint64_t a = 0, r = 0, g = 0, b = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint32_t p = src[sy][sx];
          const uint32_t pa = p >> 24;
          a += pa;
          r += pa * ((p >> 16) & 0xFF);
          g += pa * ((p >> 8) & 0xFF);
          b += pa * (p & 0xFF);
        }
      }
      const uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
      // Boxes with no alpha leave the target pixel as it was (callers fill with 0 first), which
      // also keeps r / a from dividing by zero.
      if (a == 0) continue;
      // The caller must make left + w and top + h fit inside `to`; the 24, 16 and 8 shifts take
      // each pixel as alpha, red, green, blue from high byte to low.
      dst[top + y][left + x] = uint32_t(a / n) << 24 | uint32_t(r / a) << 16 | uint32_t(g / a) << 8 | uint32_t(b / a);
    }
  }
}

// The message window's dot shrunk by the ratio of the text sizes, in the
// middle of a cell of the ruby row: a glyph as wide as the kanji it marks,
// standing wholly above the line.
ref_ptr<IGBg> PreviewDot() {
  ref_ptr<IGBg> dot = GLibLoadBg(game_assets::kGaijiDot, 5);
  int w = 0, h = 0;
  if (dot) dot->GetSize(&w, &h);
  // A picture with no size or no alpha yields no glyph, and the caller then skips setting one.
  if (w < 1 || h < 1 || !dot->HasAlpha()) return {};
  // The longer side, scaled but at least 2, goes into a square ruby-row cell, centred across and
  // one pixel above centre: side 4 in a row of 10 starts at (3, 2).
  const int side = std::max(2, PreviewSide(std::max(w, h)));
  ref_ptr<IGBg> cell = GLibCreateBg(kPreviewRubyRow, kPreviewRubyRow, true, false);
  if (!cell) return {};
  cell->Fill(0, nullptr);
  ShrinkGlyphPicture(dot.Get(), cell.Get(), (kPreviewRubyRow - side) / 2, (kPreviewRubyRow - side) / 2 - 1, side,
                     side);
  return cell;
}

// A mark's picture of the message window at the preview's text size: one
// em (the dash two) a side.
ref_ptr<IGBg> PreviewMark(const char* path) {
  ref_ptr<IGBg> picture = GLibLoadBg(path, 5);
  int w = 0, h = 0;
  if (picture) picture->GetSize(&w, &h);
  if (w < 1 || h < 1 || !picture->HasAlpha()) return {};
  // Each side is scaled on its own to at least 1 pixel, so the glyph is exactly as large as the
  // shrunk picture.
  const int pw = std::max(1, PreviewSide(w)), ph = std::max(1, PreviewSide(h));
  ref_ptr<IGBg> glyph = GLibCreateBg(pw, ph, true, false);
  if (!glyph) return {};
  glyph->Fill(0, nullptr);
  ShrinkGlyphPicture(picture.Get(), glyph.Get(), 0, 0, pw, ph);
  return glyph;
}

}  // namespace

// The two fonts are built and registered independently. A failed text font still lets the ruby
// style register, while a failed ruby font returns without registering it.
void RegisterPreviewStyles(const char* face, const char* decoration) {
  // The page text: the face with the marks and the long dash, each in the
  // cell of a full-width character (the dash two cells wide). A font of its
  // own: other 10-pixel texts share no glyph of it.
  ref_ptr<IGFont> text = GLibNewFont();
  if (text && SUCCEEDED(text->CreateFromFace(kPreviewTextSize, face, 4))) {
    GLibGlyphMetrics cell{};
    const bool hasCell = SUCCEEDED(text->GetGlyph(kFullWidthSpace, nullptr, &cell));
    for (int k = 0; k < game_assets::kGaijiMarkCount; ++k) {
      ref_ptr<IGBg> mark = PreviewMark(game_assets::kGaijiMarks[k]);
      if (!mark) continue;
      int w = 0, h = 0;
      mark->GetSize(&w, &h);
      // Each mark is as large as its shrunk picture; its ascent is the full-width space's if that
      // glyph was found, else the mark's height less 2.
      const GLibGlyphMetrics metrics{static_cast<int16_t>(w), static_cast<int16_t>(h),
                                     static_cast<int16_t>(hasCell ? cell.ascent : h - 2), 0,
                                     static_cast<int16_t>(w)};
      // Marks take consecutive codes from AVG_EMOTION_FIRST in kGaijiMarks order; a mark that
      // fails to load is skipped, and its code gets no glyph here.
      text->SetGlyph(static_cast<uint16_t>(AVG_EMOTION_FIRST + k), mark.Get(), &metrics);
    }
    GLibRegisterTextStyle(&STYLEID_PreviewText, text.Get(), decoration);
  }

  ref_ptr<IGFont> ruby = GLibNewFont();
  if (!ruby || FAILED(ruby->CreateFromFace(kPreviewTextSize, face, 4))) return;
  if (ref_ptr<IGBg> dot = PreviewDot()) {
    // Its whole cell above the line: ascent and height the ruby row.
    const GLibGlyphMetrics metrics{kPreviewRubyRow, kPreviewRubyRow, kPreviewRubyRow, 0, kPreviewRubyRow};
    ruby->SetGlyph(kEmphasisDot, dot.Get(), &metrics);
  }
  GLibRegisterTextStyle(&STYLEID_PreviewRuby, ruby.Get(), decoration);
}

// ---------------------------------------------------------------------------

SaveExecButton::SaveExecButton(bool loadFlag)
    : PatternButtonEx(GLibLoadBg(kExec, 5).Get(), loadFlag ? 0 : 1, kExecPatterns, true, GLIB_BUTTON_ONESHOT, true),
      m_loadFlag(loadFlag ? 1 : 0) {
  // Pulse state 0 makes OnStateChanged hide the button, so the button stays hidden until
  // StartPulse.
  m_pulse.Set(0, 0);
}

SaveExecButton::~SaveExecButton() = default;

// Each call adds two new ghosts to the button's parent at the button's position, the second with
// its clock 250 ticks behind, and restarts the pulse in state 1. Without a parent, the ghosts are
// not added.
void SaveExecButton::StartPulse() {
  GLibJob* pane = GetParent();
  for (int32_t offset : {0, -250}) {
    ref_ptr<doublesp> ghost(new doublesp(nullptr, m_loadFlag != 0));
    if (pane != nullptr) pane->AddChild(ghost.Get(), 0);
    ghost->SetPositionV(GetPositionV());
    ghost->Clock().Set(offset, 1);
  }
  m_pulse.Set(0, 1);
}

// State 1 drives the pulse from m_pulse's time, and state 0 hides the button. Any other state
// shows it at full alpha and leaves its matrix unchanged.
void SaveExecButton::OnStateChanged() {
  PatternButtonEx::OnStateChanged();
  const int32_t t = m_pulse.Get();
  const int32_t s = m_pulse.GetState();
  SetVisible(true);
  if (s == 0) {
    SetVisible(false);
    return;
  }
  if (s != 1) {
    SetAlpha(255);
    return;
  }
  const float tf = static_cast<float>(t);
  // The wobble's period is 200 ticks. Its amplitude a = 0.3(1 - g), with g = 1 - ((t -
  // 800)/800)^2, falls from 0.3 at t = 0 toward 0 at 800; at t = 400, g = 0.75 and a = 0.075.
  const float w = std::sin(2.0f * kPi * tf / 200.0f);
  float a = 0.0f;
  if (t < 0) {
    a = 0.3f;
  } else if (t < 800) {
    const float g = 1.0f - (tf - 800.0f) * (tf - 800.0f) * 0.0000015625f;
    a = 0.3f * (1.0f - g);
  }
  float f = 1.0f + a * w;
  // For the first 80 ticks the scale also rises along a quarter sine, so the button grows in from
  // 0, and it stays at 0 before t = 0; at t = 40 the factor is sin(pi/4), about 0.71.
  if (f != 0.0f && t < 80) f = t < 0 ? 0.0f : f * std::sin((tf / 80.0f) * kPi * 0.5f);
  // After 600 ticks the pulse ends in state 2 at scale 1, and later calls take the full-alpha
  // branch.
  if (t > 600) {
    m_pulse.Set(0, 2);
    f = 1.0f;
  }
  m_scale = f;
  // The matrix is reset before scaling, so scales never build up across frames.
  GLibSpriteMatrix& m = GetSpriteMatrix();
  m = GLibSpriteMatrix();
  m.SetScale(f, f);
  m.Compose(this);
}

SaveExecButton::doublesp::doublesp(IGBg*, bool loadFlag) {
  // Its own copy, so that additive drawing never shares state with the button.
  ref_ptr<IGBg> source = GLibLoadBg(kExec, 5);
  ref_ptr<IGBg> copy;
  if (source.IsValid()) {
    int w = 0, h = 0;
    source->GetSize(&w, &h);
    copy = GLibCreateBg(w, h, source->HasAlpha(), false);
    if (copy.IsValid() && SUCCEEDED(copy->Copy(source.Get()))) {
      // The %parts layer is picked by the same load or save index the button uses; if the copy
      // fails, the ghost has no image.
      SetImageLayer(copy.Get(), "%parts", loadFlag ? 0 : 1);
    }
  }
  SetPivotMode(GLIB_PIVOT_CENTER | GLIB_PIVOT_MIDDLE);
  SetBlendMode(1);
  m_clock.Set(0, 0);
  SetKeepAlive();
}

SaveExecButton::doublesp::~doublesp() = default;

// In state 1 the ghost scales from 1 to 1.8 over 700 ticks, its alpha rising to 30 in the first
// 140 ticks and falling back to 0 over the next 560, and it detaches after 700. State 0 hides it;
// other states show it at alpha 0 and scale 1.
void SaveExecButton::doublesp::Update() {
  GLibSpriteBg::Update();
  const int32_t t = m_clock.Get();
  const int32_t s = m_clock.GetState();
  float scale = 1.0f;
  uint8_t alpha = 0;
  SetVisible(true);
  if (s == 0) {
    SetVisible(false);
  } else if (s == 1) {
    scale = GLibTween<float>(1, 700, t, 1.0f, 1.8f);
    alpha = t < 140 ? GLibTween<uint8_t>(3, 140, t, 0, 30) : GLibTween<uint8_t>(1, 560, t - 140, 30, 0);
    if (t > 700) {
      Detach();
      return;
    }
  }
  SetAlpha(alpha);
  GLibSpriteMatrix& m = GetSpriteMatrix();
  m = GLibSpriteMatrix();
  m.SetScale(scale, scale);
  m.Compose(this);
}

// ---------------------------------------------------------------------------

SaveDataPreview::ThumbSprite::ThumbSprite() {
  // The view starts in phase 3, hidden, and the hover clock in state 1, which Update treats as the
  // mouse being away.
  m_viewClock.Set(0, 3);
  m_hoverClock.Set(0, 1);
}

SaveDataPreview::ThumbSprite::~ThumbSprite() { DropView(); }

// The hover rectangle comes from the current position, so SetPosition must come first; a later
// move leaves the rectangle behind.
void SaveDataPreview::ThumbSprite::SetHitArea(int width, int height) {
  const float* p = GetPositionV();
  const int x = static_cast<int>(p[0]), y = static_cast<int>(p[1]);
  m_hover = RECT{x, y, x + width, y + height};
  m_hoverSize[0] = width;
  m_hoverSize[1] = height;
}

// Parts that were never made are skipped.
void SaveDataPreview::ThumbSprite::DropView() {
  for (auto& m : m_margins) {
    if (m.IsValid() && m->HasParent()) m->Detach();
    m.Reset();
  }
  if (m_view.IsValid() && m_view->HasParent()) m_view->Detach();
  m_view.Reset();
}

void SaveDataPreview::ThumbSprite::ClearSaveImage() {
  DropView();
  SetImage(nullptr);
  m_viewClock.Set(0, 3);
}

// Rebuilds the view on every call. Four dim boxes frame a view of m_viewSize centred on a screen
// of m_screenSize, 80 pixels at each side and 60 at top and bottom with the defaults. All of them
// wait hidden on the root job's kViewLayer until Update shows them.
int SaveDataPreview::ThumbSprite::SetSaveImage(IGBg* thumbnail, int cgNumber) {
  DropView();
  GLibJob* root = GLibScRootJob();
  const int mx = (m_screenSize[0] - m_viewSize[0]) / 2;
  const int my = (m_screenSize[1] - m_viewSize[1]) / 2;
  const RECT bars[4] = {{0, 0, m_screenSize[0], my},
                        {0, m_screenSize[1] - my, m_screenSize[0], m_screenSize[1]},
                        {0, my, mx, my + m_viewSize[1]},
                        {m_screenSize[0] - mx, my, m_screenSize[0], my + m_viewSize[1]}};
  for (int i = 0; i < 4; ++i) {
    m_margins[i] = ref_ptr<GLibSpriteBox>(new GLibSpriteBox());
    m_margins[i]->SetColor(0x50000000u);
    m_margins[i]->SetSize(bars[i].right - bars[i].left, bars[i].bottom - bars[i].top);
    m_margins[i]->SetPosition(bars[i].left, bars[i].top);
    m_margins[i]->SetVisible(false);
    if (root != nullptr) root->AddChild(m_margins[i].Get(), kViewLayer);
  }
  ref_ptr<IGBg> view = GLibCreateBg(m_viewSize[0], m_viewSize[1], false, false);
  if (view.IsValid() && thumbnail != nullptr) {
    const SIZE size{m_viewSize[0], m_viewSize[1]};
    // The thumbnail is scaled bilinearly to the view size; without a thumbnail, the view stays as
    // GLibCreateBg made it.
    view->Blt(thumbnail, 0, 0, 255, nullptr, &size, nullptr, GLIB_BLT_BILINEAR);
  }
  m_view = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  m_view->SetImage(view.Get());
  m_view->SetPosition(mx, my);
  m_view->SetVisible(false);
  if (root != nullptr) root->AddChild(m_view.Get(), kViewLayer);

  // The small hover picture is SaveConcealCg's result for this thumbnail and CG number, shrunk to
  // the hit area; the return value is SetImage's.
  ref_ptr<IGBg> source = SaveConcealCg(thumbnail, cgNumber);
  ref_ptr<IGBg> small = GLibCreateBg(m_hoverSize[0], m_hoverSize[1], false, false);
  if (small.IsValid()) SaveScreenShrink(source.Get(), small.Get());
  return SetImage(small.Get());
}

void SaveDataPreview::ThumbSprite::Update() {
  GLibSpriteBg::Update();
  auto apply = [this](bool visible, uint8_t alpha) {
    if (m_view.IsValid()) {
      m_view->SetVisible(visible);
      m_view->SetAlpha(alpha);
    }
    for (auto& m : m_margins) {
      if (!m.IsValid()) continue;
      m->SetVisible(visible);
      m->SetAlpha(alpha);
    }
  };
  // A hidden or detached thumbnail hides the view and margins at once and leaves both clocks
  // alone.
  if (!IsVisible() || !HasParent()) {
    apply(false, 255);
    return;
  }
  const int32_t t = m_viewClock.Get();
  const int32_t p = m_viewClock.GetState();
  IGInput* input = GLibScFindService<IGInput>(OBJID_IGInput);
  const POINT* mouse = input != nullptr ? input->GetMousePos() : nullptr;
  RECT probe{-1, -1, -1, -1};
  if (mouse != nullptr) probe = RECT{mouse->x, mouse->y, mouse->x + 1, mouse->y + 1};
  RECT hit;
  // m_hoverClock switches to 0 when the mouse enters and back to 1 when it leaves, so its time
  // counts how long the mouse has been in or out. Resting inside over 700 ticks opens a hidden
  // view, and staying out over 300 ticks closes a held one; a view that is fading is not
  // interrupted.
  if (mouse != nullptr && GLibIntersectRect(&hit, &probe, &m_hover)) {
    if (m_hoverClock.GetState() == 1) {
      m_hoverClock.Set(0, 0);
    } else if (m_hoverClock.Get() > 700 && p == 3) {
      m_viewClock.Set(0, 0);
    }
  } else {
    if (m_hoverClock.GetState() == 0) {
      m_hoverClock.Set(0, 1);
    } else if (m_hoverClock.Get() > 300 && p == 1) {
      m_viewClock.Set(0, 2);
    }
  }
  bool visible = true;
  uint8_t alpha = 255;
  // View phases: 0 fades in, 1 holds, 2 fades out, and 3 or any other value hides.
  switch (p) {
    case 0:
      if (t < 0) {
        alpha = 0;
      } else if (t < 500) {
        const float d = static_cast<float>(t) - 500.0f;
        // alpha = 255(1 - ((t - 500)/500)^2), rising from 0 at t = 0; at t = 250 it is 191, and
        // from t = 500 it is 255.
        alpha = static_cast<uint8_t>(static_cast<int>(255.0f * (1.0f - d * d * 0.000004f)));
      }
      if (t > 500) m_viewClock.Set(0, 1);
      break;
    case 1:
      break;
    case 2:
      // Fades out over 300 ticks, then returns to phase 3.
      alpha = static_cast<uint8_t>(GLibTween<int32_t>(1, 300, t, 255, 0));
      if (t > 300) m_viewClock.Set(0, 3);
      break;
    default:
      visible = false;
      break;
  }
  apply(visible, alpha);
}

// ---------------------------------------------------------------------------

SaveDataPreview::SaveDataPreview(IGBg* layout, bool loadFlag) : m_loadFlag(loadFlag) {
  RECT r = Layer(layout, "%info");
  // Parts are created here but attached only in SetInfo.
  m_frame = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  m_frame->SetImage(GLibLoadBg(kFrame, 5).Get());
  m_frame->SelectPattern(loadFlag ? 0 : 1);
  m_frame->SetPosition(r.left, r.top);

  r = Layer(layout, "%info_num");
  // Two right-aligned digits at a pitch of 20 with no grouping; SetDigitCount also caps the value
  // at 99.
  m_number = ref_ptr<NumberSprite>(new NumberSprite(new DigitFactory(), loadFlag ? kDigitsLoad : kDigitsSave, 0, 0));
  m_number->SetAlign(0);
  m_number->SetPitch(20, 0);
  m_number->SetDigitCount(2);
  m_number->SetSize(r.right - r.left, r.bottom - r.top);
  m_number->SetPositionF(static_cast<float>(r.left), static_cast<float>(r.top), 0.0f);

  // The pane stays at the screen's origin, so the hover area is in screen terms.
  r = Layer(layout, "%info_thumb");
  m_thumb = ref_ptr<ThumbSprite>(new ThumbSprite());
  m_thumb->SetPosition(r.left, r.top);
  // SetHitArea reads the position set on the previous line.
  m_thumb->SetHitArea(r.right - r.left, r.bottom - r.top);

  r = Layer(layout, "%info_title");
  m_title = ref_ptr<GLibTextSprite>(new GLibTextSprite());
  m_title->SetPosition(r.left, r.top);
  m_title->SetSize(r.right - r.left, r.bottom - r.top);
  GLibTextStyle titleStyle;
  titleStyle.Set(STYLEID_Preview16, STYLEID_Outline10, 0, 8);
  m_title->SetFont(&titleStyle);
  m_title->SetMargins(4, 4, 4, 4);
  m_title->StoreDefaultAttrib();

  r = Layer(layout, "%info_text");
  m_text = ref_ptr<GLibTextSprite>(new GLibTextSprite());
  m_text->SetPosition(r.left, r.top);
  m_text->SetSize(r.right - r.left, r.bottom - r.top);
  m_text->SetClipRect(&r);
  GLibTextStyle textStyle;
  textStyle.Set(STYLEID_PreviewText, STYLEID_PreviewRuby, 0, 8);
  m_text->SetFont(&textStyle);
  // The first line's ruby (emphasis dots among it) stands on the line's top
  // edge: the top margin holds that row, so the clip keeps it whole.
  m_text->SetMargins(4, 4 + kPreviewRubyRow, 4, 4);
  m_text->StoreDefaultAttrib();

  r = Layer(layout, "%exec");
  m_exec = ref_ptr<SaveExecButton>(new SaveExecButton(loadFlag));
  m_exec->SetPosition(r.left, r.top);
}

SaveDataPreview::~SaveDataPreview() = default;

void SaveDataPreview::SetInfo(const AVGSaveDataInfo* record) {
  // In load mode an empty slot is treated like a null record: every part is detached and the
  // thumbnail drops its view. In save mode an empty slot still shows the frame, number and button.
  // m_record keeps its earlier contents.
  if (record == nullptr || (m_loadFlag && !record->exists)) {
    Hide(m_frame.Get());
    Hide(m_number.Get());
    Hide(m_thumb.Get());
    Hide(m_title.Get());
    Hide(m_text.Get());
    Hide(m_exec.Get());
    m_thumb->ClearSaveImage();
    return;
  }
  m_record = *record;
  m_frame->SetVisible(true);
  // Slot number 0 hides the number rather than showing 0.
  m_number->SetVisible(m_record.number != 0);
  if (m_record.number != 0) m_number->SetValue(m_record.number, false);
  m_exec->SetVisible(true);
  AttachOnce(this, m_frame.Get(), 0);
  AttachOnce(this, m_number.Get(), 0);
  AttachOnce(this, m_exec.Get(), 0);
  // Every call with a record restarts the pulse and adds a new pair of ghosts.
  m_exec->StartPulse();

  if (m_record.exists && m_record.info.IsValid()) {
    int tw = 0, th = 0;
    if (m_record.thumbnail.IsValid()) m_record.thumbnail->GetSize(&tw, &th);
    if (tw > 0 && th > 0) {
      m_thumb->SetVisible(true);
      // The CG number read from the saved info goes with the thumbnail to build the small hover
      // picture.
      m_thumb->SetSaveImage(m_record.thumbnail.Get(), GLibScReadLong(m_record.info.Get(), "page/plane/cg/no"));
    } else {
      // No stale picture of an earlier slot.
      m_thumb->SetVisible(false);
      m_thumb->ClearSaveImage();
    }
    m_title->SetVisible(true);
    // Clearing first makes a new slot replace the text rather than add to it.
    m_title->Clear();
    m_title->AddTextF("%s", GLibScReadString(m_record.info.Get(), "game/chaptor/title"));
    m_text->SetVisible(true);
    m_text->Clear();
    AddMessageText(m_text.Get(), GLibScReadString(m_record.info.Get(), "page/text/text"), SaveScreenPlayer());
    // The thumbnail is attached with key 10, the other parts with 0.
    AttachOnce(this, m_thumb.Get(), 10);
    AttachOnce(this, m_title.Get(), 0);
    AttachOnce(this, m_text.Get(), 0);
  } else {
    // A slot without info keeps its frame, number and button; the other parts are hidden but stay
    // attached, unlike the empty case above.
    m_thumb->SetVisible(false);
    m_thumb->ClearSaveImage();
    m_title->SetVisible(false);
    m_text->SetVisible(false);
  }
}
