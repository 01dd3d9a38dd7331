// Image and box sprites: source selection from a picture's layout info, the
// change test of what is drawn, and which surface operation draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/surface/glib_bg.h"

namespace {

// A surface that records the drawing calls made on it and serves a layout
// info node set by the test.
class RecordingBg : public GLibBg {
 public:
  // One record per drawing call; fields the operation does not take keep their zero defaults.
  struct Call {
    std::string op;
    RECT rect{0, 0, 0, 0};  // source rect of blits, filled rect of FillRect
    POINT at{0, 0};
    SIZE size{0, 0};
    int opacity = 0;
    uint32_t color = 0;
    RECT clip{0, 0, 0, 0};
    int type = 0;
    std::vector<POINT> points;
  };

  // Counts reads so a test can tell whether SetImage went back to the layout info.
  IGCDBNode* GetInfo() override {
    ++infoReads;
    return info.Get();
  }
  HRESULT Blt(IGBg*, int x, int y, int opacity, const RECT* src, const SIZE* size, const RECT* clip,
              int type) override {
    // Blt keeps the destination point and the drawn size.
    calls.push_back(Call{"Blt", *src, {x, y}, *size, opacity, 0, *clip, type, {}});
    return S_OK;
  }
  HRESULT BltQuad(IGBg*, const POINT* srcPts, const POINT* dst, int opacity, const RECT* clip, bool,
                  int type) override {
    // The quad's source is recorded as a rect spanning its first and fourth source points.
    const RECT src{srcPts[0].x, srcPts[0].y, srcPts[3].x, srcPts[3].y};
    calls.push_back(Call{"BltQuad", src, {}, {}, opacity, 0, *clip, type, {dst, dst + 4}});
    return S_OK;
  }
  HRESULT BltParallelogram(IGBg*, const RECT* src, const POINT* dst, int opacity, const RECT* clip,
                           int type) override {
    calls.push_back(Call{"BltParallelogram", *src, {}, {}, opacity, 0, *clip, type, {dst, dst + 4}});
    return S_OK;
  }
  HRESULT FillRect(uint32_t color, int opacity, const RECT* rect, const RECT* clip, int type) override {
    calls.push_back(Call{"FillRect", *rect, {}, {}, opacity, color, *clip, type, {}});
    return S_OK;
  }
  HRESULT FillQuad(const POINT* pts, uint32_t color, int opacity, const RECT* clip, int type) override {
    calls.push_back(Call{"FillQuad", {}, {}, {}, opacity, color, *clip, type, {pts, pts + 4}});
    return S_OK;
  }

  ref_ptr<IGCDBNode> info;
  int infoReads = 0;
  std::vector<Call> calls;
};

ref_ptr<RecordingBg> Picture(int w, int h) {
  ref_ptr<RecordingBg> bg(new RecordingBg());
  bg->Create(w, h, true, false);
  return bg;
}

// Layout info for a picture cut into num cells, each width x height.
ref_ptr<IGCDBNode> PatternInfo(int width, int height, int num) {
  ref_ptr<IGCDBNode> node(new GLibCDBNode());
  node->GetLong("PgxInfo/width")->SetValue(width);
  node->GetLong("PgxInfo/height")->SetValue(height);
  node->GetLong("PgxInfo/num")->SetValue(num);
  return node;
}

// Starts at -1 everywhere, so a GetSourceRect that writes nothing shows up in the comparison.
RECT Source(GLibSpriteBg* s) {
  RECT r{-1, -1, -1, -1};
  s->GetSourceRect(&r);
  return r;
}

SIZE SpriteSize(GLibSprite* s) {
  SIZE z{-1, -1};
  s->GetSize(&z.cx, &z.cy);
  return z;
}

TEST(SpriteBg, PatternCells) {
  auto pic = Picture(128, 40);
  // Four cells 32 wide across 128, so cell n starts at x = 32 n.
  pic->info = PatternInfo(32, 40, 4);
  ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
  EXPECT_EQ(s->GetFlags() & 0x3u, 0x3u);
  ASSERT_EQ(s->SetImage(pic.Get()), S_OK);
  EXPECT_EQ(Source(s.Get()), (RECT{0, 0, 32, 40}));
  EXPECT_EQ(SpriteSize(s.Get()).cx, 32);
  s->SelectPattern(9);  // past the last cell: the last one
  // Cell 3 starts at 3 x 32 = 96.
  EXPECT_EQ(Source(s.Get()), (RECT{96, 0, 128, 40}));
  // Reading a path that was never set gives null rather than a value.
  EXPECT_EQ(pic->info->GetData("PgxInfo/missing"), nullptr);

  // Without info (or with one cell) the whole picture.
  auto plain = Picture(50, 60);
  s->SetImage(plain.Get());
  EXPECT_EQ(Source(s.Get()), (RECT{0, 0, 50, 60}));
  EXPECT_EQ(SpriteSize(s.Get()).cy, 60);
  // With a single cell the info is ignored and the whole 70 x 10 picture is used, not the 10-wide
  // cell.
  auto one = Picture(70, 10);
  one->info = PatternInfo(10, 10, 1);
  s->SetImage(one.Get());
  EXPECT_EQ(Source(s.Get()), (RECT{0, 0, 70, 10}));
}

TEST(SpriteBg, Layers) {
  auto pic = Picture(200, 100);
  pic->info = ref_ptr<IGCDBNode>(new GLibCDBNode());
  // The four values are left, top, right and bottom.
  IGCDBDataLongArray* rect = pic->info->GetLongArray("LayerInfo/face/2/rect");
  const int32_t v[4] = {10, 20, 60, 90};
  for (int i = 0; i < 4; ++i) rect->SetValue(v[i], i);
  // A short array reads its missing elements as 0 and is not grown.
  pic->info->GetLongArray("LayerInfo/short/0/rect")->SetValue(5, 0);

  ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
  s->SetImageLayer(pic.Get(), "face", 2);
  EXPECT_EQ(Source(s.Get()), (RECT{10, 20, 60, 90}));
  // The width is right minus left, 60 - 10 = 50.
  EXPECT_EQ(SpriteSize(s.Get()).cx, 50);
  s->SelectLayer("short", 0);
  EXPECT_EQ(Source(s.Get()), (RECT{5, 0, 0, 0}));
  EXPECT_EQ(pic->info->GetLongArray("LayerInfo/short/0/rect")->GetCount(), 1);
  // An unknown layer gives an empty rect and a size of 0 x 0.
  s->SelectLayer("nobody", 0);
  EXPECT_EQ(Source(s.Get()), (RECT{0, 0, 0, 0}));
  EXPECT_EQ(SpriteSize(s.Get()).cx, 0);
  EXPECT_EQ(SpriteSize(s.Get()).cy, 0);
}

TEST(SpriteBg, ImageSetters) {
  ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
  // With no image set, the rect and image getters and setters fail.
  EXPECT_EQ(s->SetSourceRect(nullptr), E_FAIL);
  EXPECT_EQ(s->GetImage(nullptr, nullptr), E_FAIL);
  RECT r;
  EXPECT_EQ(s->GetSourceRect(&r), E_FAIL);

  auto pic = Picture(40, 30);
  pic->info = PatternInfo(20, 30, 2);
  s->SetImage(pic.Get());
  // The first update after a new image reports a change; the next one does not.
  EXPECT_TRUE(s->UpdateDrawState(nullptr, nullptr));
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));
  // The same image again: info kept, no change.
  const int reads = pic->infoReads;
  s->SetImage(pic.Get());
  EXPECT_EQ(pic->infoReads, reads);
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));
  // A new rect, a new blend mode: changes even at an unchanged size.
  s->SelectPattern(1);
  EXPECT_TRUE(s->UpdateDrawState(nullptr, nullptr));
  s->SetBlendMode(1);
  EXPECT_TRUE(s->UpdateDrawState(nullptr, nullptr));
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));

  // Size set after the rect stretches; SetSourceRect resets it.
  s->SetSize(100, 100);
  const RECT part{1, 2, 11, 12};
  s->SetSourceRect(&part);
  // The new rect is 10 wide, so the stretch to 100 is dropped and the width is 10.
  EXPECT_EQ(SpriteSize(s.Get()).cx, 10);

  IGBg* got = nullptr;
  EXPECT_EQ(s->GetImage(&got, &r), S_OK);
  EXPECT_EQ(got, pic.Get());
  EXPECT_EQ(r, part);
  // GetImage handed back a reference, which the test releases.
  got->Release();

  // Null: image dropped, rect and size left alone, nothing drawn.
  EXPECT_EQ(s->SetImage(nullptr), S_OK);
  EXPECT_EQ(SpriteSize(s.Get()).cx, 10);
  EXPECT_EQ(s->GetImage(nullptr, nullptr), E_FAIL);
  // Dropping the image counts as a change of what is drawn.
  EXPECT_TRUE(s->UpdateDrawState(nullptr, nullptr));
  auto screen = Picture(800, 600);
  const RECT all{0, 0, 800, 600};
  s->Draw(screen.Get(), s->GetDrawState(), &all);
  EXPECT_TRUE(screen->calls.empty());
}

// Counts how often the sprite hands itself to the mask.
class CountingMask : public IGImage {
  GLIB_IUNKNOWN_IMPL
 public:
  void UpdateSprite(GLibSprite*) override { ++updates; }
  int updates = 0;
};

TEST(SpriteBg, MaskSeesEveryUpdateAndGoesWithANullImage) {
  ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
  ref_ptr<CountingMask> mask(new CountingMask());
  s->SetMask(mask.Get());
  EXPECT_EQ(s->GetMask(), mask.Get());
  s->UpdateDrawState(nullptr, nullptr);
  s->UpdateDrawState(nullptr, nullptr);
  // The mask is updated on both calls, even though the second one changes nothing.
  EXPECT_EQ(mask->updates, 2);
  s->SetImage(nullptr);
  EXPECT_EQ(s->GetMask(), nullptr);
}

// The sprite's state after one update, with a composed transform.
void Transform(GLibSprite* s, float scale, float angle, int projection, float tilt = 0) {
  // The pivot mode is set before Compose, which uses the sprite's pivot. The update then carries
  // the composed matrix into the draw state.
  GLibSpriteMatrix& m = s->GetSpriteMatrix();
  m.SetScale(scale, scale);
  m.SetRotation(angle, tilt, 0);
  m.stage[0].projection = projection;
  s->SetPivotMode(0x11);
  m.Compose(s);
  s->UpdateDrawState(nullptr, nullptr);
}

TEST(SpriteBg, DrawPicksTheBlit) {
  auto pic = Picture(320, 160);
  const RECT dirty{0, 0, 800, 600};
  struct Case {
    float scale, angle;
    int projection;
    float tilt;  // about x: gives depth for the projection
    const char* op;
  } cases[] = {{1, 0, 0, 0, "Blt"},
               {2, 0, 0, 0, "Blt"},
               {1, 0.1f, 0, 0, "BltParallelogram"},
               {1, 0.1f, 1, 0, "BltParallelogram"},
               {1, 0, 1, 1.0f, "BltQuad"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
    s->SetImage(pic.Get());
    s->SetPosition(100, 50);
    s->SetOrigin(4, 2);
    s->SetAlpha(200);
    s->SetBlendMode(2);
    // The plain case skips the matrix entirely, so it checks the Blt path of an untransformed
    // sprite.
    if (c.scale != 1 || c.angle != 0 || c.projection != 0 || c.tilt != 0) {
      Transform(s.Get(), c.scale, c.angle, c.projection, c.tilt);
    } else {
      s->UpdateDrawState(nullptr, nullptr);
    }
    auto screen = Picture(800, 600);
    s->Draw(screen.Get(), s->GetDrawState(), &dirty);
    ASSERT_EQ(screen->calls.size(), 1u);
    const auto& call = screen->calls[0];
    EXPECT_EQ(call.op, c.op);
    // Whichever operation is chosen, the source is the whole 320 x 160 picture.
    EXPECT_EQ(call.rect, (RECT{0, 0, 320, 160}));
    EXPECT_EQ(call.opacity, 200);
    EXPECT_EQ(call.type, 2);
    EXPECT_EQ(call.clip, dirty);
    if (c.op == std::string("Blt")) {
      // The point is position minus origin: 100 - 4 = 96 and 50 - 2 = 48. At scale 2 the origin
      // doubles too, giving 100 - 8 = 92 and 50 - 4 = 46.
      EXPECT_EQ(call.at.x, c.scale == 1 ? 96 : 92);
      EXPECT_EQ(call.at.y, c.scale == 1 ? 48 : 46);
      EXPECT_EQ(call.size.cx, int(320 * c.scale));
      EXPECT_EQ(call.size.cy, int(160 * c.scale));
    }
  }
}

TEST(SpriteBg, DrawClipsToTheStateClip) {
  auto pic = Picture(32, 16);
  ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
  s->SetImage(pic.Get());
  const RECT clip{10, 10, 20, 20};
  s->SetClipRect(&clip);
  s->UpdateDrawState(nullptr, nullptr);
  auto screen = Picture(800, 600);
  const RECT dirty{15, 0, 100, 100}, away{30, 30, 40, 40};
  s->Draw(screen.Get(), s->GetDrawState(), &dirty);
  s->Draw(screen.Get(), s->GetDrawState(), &away);
  ASSERT_EQ(screen->calls.size(), 1u);
  // The clip is the dirty rect cut to the state clip: {15, 0, 100, 100} with {10, 10, 20, 20}. The
  // second dirty rect misses the clip, so nothing is drawn for it.
  EXPECT_EQ(screen->calls[0].clip, (RECT{15, 10, 20, 20}));
}

TEST(SpriteBox, ColourOpacityAndChanges) {
  ref_ptr<GLibSpriteBox> b(new GLibSpriteBox());
  uint32_t c = 0;
  b->GetColor(&c);
  // A new box is opaque white.
  EXPECT_EQ(c, 0xFFFFFFFFu);
  b->SetColor(GLibBoxColor(255, 230, 240, 255));
  b->SetAlpha(128);
  b->SetPosition(10, 20);
  b->SetOrigin(5, 5);
  b->SetSize(30, 40);
  EXPECT_TRUE(b->UpdateDrawState(nullptr, nullptr));
  EXPECT_FALSE(b->UpdateDrawState(nullptr, nullptr));
  // Only the fourth colour argument differs, and that alone counts as a change.
  b->SetColor(GLibBoxColor(255, 230, 240, 254));
  EXPECT_TRUE(b->UpdateDrawState(nullptr, nullptr));
  b->SetBlendMode(1);
  EXPECT_TRUE(b->UpdateDrawState(nullptr, nullptr));
  b->SetColor(GLibBoxColor(255, 230, 240, 255));
  b->UpdateDrawState(nullptr, nullptr);

  auto screen = Picture(800, 600);
  const RECT dirty{0, 0, 800, 600};
  b->Draw(screen.Get(), b->GetDrawState(), &dirty);
  ASSERT_EQ(screen->calls.size(), 1u);
  const auto& call = screen->calls[0];
  EXPECT_EQ(call.op, "FillRect");
  // The first three arguments land in the colour as 0xFF, 0xE6 and 0xF0, while the opacity comes
  // from SetAlpha.
  EXPECT_EQ(call.color, 0xFFE6F0u);
  EXPECT_EQ(call.opacity, 128);
  // Position minus origin gives 5, 15, and adding the 30 x 40 size gives 35, 55.
  EXPECT_EQ(call.rect, (RECT{5, 15, 35, 55}));
  EXPECT_EQ(call.type, 1);

  // A scale with no turn still fills a rect: 10 - 2 x 5 = 0, 20 - 2 x 5 = 10, then 0 + 2 x 30 = 60
  // and 10 + 2 x 40 = 90.
  Transform(b.Get(), 2, 0, 0);
  b->Draw(screen.Get(), b->GetDrawState(), &dirty);
  // A turned box is drawn as a quad.
  Transform(b.Get(), 1, 0.2f, 0);
  b->Draw(screen.Get(), b->GetDrawState(), &dirty);
  ASSERT_EQ(screen->calls.size(), 3u);
  EXPECT_EQ(screen->calls[1].op, "FillRect");
  EXPECT_EQ(screen->calls[1].rect, (RECT{0, 10, 60, 90}));
  EXPECT_EQ(screen->calls[2].op, "FillQuad");
}

TEST(SpriteFactories, NewHelpersGoThroughTheInterfaceManager) {
  ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
  // Before its factory is registered, the helper gives back an empty pointer.
  EXPECT_FALSE(GLibNewSpriteBg().IsValid());
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  mng->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
  mng->RegisterFactory(CLSID_GLibSpriteBox, new GLibFactory<GLibSpriteBox>());
  EXPECT_TRUE(GLibNewSpriteBg().IsValid());
  EXPECT_TRUE(GLibNewSpriteBox().IsValid());
  GLibReleaseInterfaceMng();
}

}  // namespace
