#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/display/ig_root_job.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/sprite/tests/sprite_test_util.h"

namespace {

using namespace sprite_test;

class RootJobTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{800, 600};
    root->CreateDrawTarget(&screen);
  }
  void TearDown() override {
    root.Reset();
    EngineFixture::TearDown();
  }
  // Runs frames until the changed area has settled to nothing.
  void Settle() {
    for (int i = 0; i < 3; ++i) root->RunFrame();
    ASSERT_EQ(root->GetDirtyRects()->GetCount(), 0);
  }
  std::vector<RECT> Changed() {
    IGMultiRects* r = root->GetDirtyRects();
    const int n = r->GetCount();
    return std::vector<RECT>(r->GetRects(), r->GetRects() + n);
  }
  // What the frame drew, then the same drawn again in place sprite after
  // sprite, each over the whole screen.
  void ExpectSpriteAfterSprite(const std::vector<ref_ptr<GLibSprite>>& sprites, const char* when,
                               uint32_t mask = 0xFFFFFF) {
    IGBg* screen = root->GetDrawTarget()->GetBg();
    std::vector<uint32_t> got(screen->GetBitsConst(), screen->GetBitsConst() + 800 * 600);
    const RECT whole{0, 0, 800, 600};
    root->GetDrawTarget()->Clear(&whole);
    for (const ref_ptr<GLibSprite>& s : sprites) {
      if (s->GetDrawState()->visible) s->Draw(screen, s->GetDrawState(), &whole);
    }
    for (int i = 0; i < 800 * 600; ++i) {
      ASSERT_EQ(got[size_t(i)] & mask, screen->GetBitsConst()[i] & mask)
          << when << ": pixel " << i % 800 << "," << i / 800;
    }
  }
  ref_ptr<GLibRootJob> root;
};

TEST_F(RootJobTest, WithoutDrawingTheFrameOnlyWalksAndCommits) {
  ref_ptr<PaintSprite> s(new PaintSprite(0, 0, 10, 10));
  root->AddChild(s.Get(), 0);
  root->SetDrawEnable(0);
  root->RunFrame();
  root->RunFrame();
  EXPECT_EQ(s->frameUpdates, 2);
  EXPECT_EQ(s->updates, 0);
  EXPECT_EQ(s->begins, 0);
  EXPECT_EQ(root->GetDrawList().size(), 1u);

  // A root job without a draw target behaves the same.
  ref_ptr<GLibRootJob> bare(new GLibRootJob());
  ref_ptr<PaintSprite> t(new PaintSprite(0, 0, 10, 10));
  bare->AddChild(t.Get(), 0);
  bare->RunFrame();
  EXPECT_EQ(t->frameUpdates, 1);
  EXPECT_EQ(t->updates, 0);
  EXPECT_EQ(t->begins, 0);
  EXPECT_EQ(bare->GetCurrentDrawTarget(), nullptr);
}

TEST_F(RootJobTest, EffectorsOpenChainedLayers) {
  ref_ptr<GLibSpriteEffector> e1(new GLibSpriteEffector()), e2(new GLibSpriteEffector());
  ref_ptr<PaintSprite> s(new PaintSprite(0, 0, 10, 10)), t(new PaintSprite(0, 0, 10, 10));
  e1->SetEnabled(true);
  e2->SetEnabled(true);
  root->AddChild(e1.Get(), 0);
  root->AddChild(s.Get(), 1);
  root->AddChild(e2.Get(), 2);
  root->AddChild(t.Get(), 3);
  root->RunFrame();
  ASSERT_NE(e1->GetDrawTarget(), nullptr);
  EXPECT_EQ(*e1->GetDrawTarget()->GetSize(), (SIZE{800, 600}));
  const auto& layers = root->GetLayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].source, nullptr);  // the root layer is empty
  EXPECT_EQ(layers[0].first, -1);
  EXPECT_EQ(layers[0].last, -1);
  EXPECT_EQ(layers[1].source, e1.Get());
  EXPECT_EQ(layers[1].first, 0);
  EXPECT_EQ(layers[1].last, 1);
  EXPECT_EQ(layers[2].first, 2);
  EXPECT_EQ(layers[2].last, 3);
  EXPECT_EQ(e1->GetParentTarget(), root->GetDrawTarget());
  EXPECT_EQ(e2->GetParentTarget(), e1->GetDrawTarget());
  EXPECT_EQ(root->GetCurrentDrawTarget(), e2->GetDrawTarget());
  EXPECT_EQ(s->GetDrawState()->target, e1->GetDrawTarget());
  EXPECT_EQ(t->GetDrawState()->target, e2->GetDrawTarget());

  // A disabled effector opens no layer: everything goes to the root's.
  e1->SetEnabled(false);
  e2->SetEnabled(false);
  root->RunFrame();
  ASSERT_EQ(root->GetLayers().size(), 1u);
  EXPECT_EQ(root->GetLayers()[0].last, 3);
  EXPECT_EQ(root->GetCurrentDrawTarget(), root->GetDrawTarget());
}

TEST_F(RootJobTest, FrozenEffectorSkipsTheLayersBelow) {
  ref_ptr<PaintSprite> below(new PaintSprite(0, 0, 16, 32));
  ref_ptr<GLibSpriteEffector> e(new GLibSpriteEffector());
  e->SetEnabled(true);
  root->AddChild(below.Get(), 0);
  root->AddChild(e.Get(), 1);
  root->RunFrame();
  e->SetFreeze(true);
  root->RunFrame();  // one more frame goes through
  EXPECT_FALSE(root->GetLayers()[0].frozen);
  const int updates = below->updates;
  root->RunFrame();
  EXPECT_TRUE(root->GetLayers()[0].frozen);
  below->SetPosition(100, 0);
  root->RunFrame();
  EXPECT_EQ(below->updates, updates);  // neither refreshed nor drawn
  below->draws.clear();
  e->SetFreeze(false);
  root->RunFrame();  // what changed meanwhile is drawn now
  EXPECT_EQ(below->updates, updates + 1);
  EXPECT_EQ(below->draws, (std::vector<RECT>{{100, 0, 116, 32}}));
}

TEST_F(RootJobTest, MovedSpriteDirtiesOldAndNewAreaAndStillOneNothing) {
  ref_ptr<PaintSprite> s(new PaintSprite(0, 0, 16, 32));
  ref_ptr<PaintSprite> still(new PaintSprite(200, 200, 16, 32));
  root->AddChild(s.Get(), 0);
  root->AddChild(still.Get(), 1);
  root->RunFrame();
  EXPECT_EQ(s->draws, (std::vector<RECT>{{0, 0, 800, 600}}));  // a new target starts all dirty
  Settle();
  s->draws.clear();
  still->draws.clear();
  const int stillBegins = still->begins;

  s->SetPosition(32, 0);
  root->RunFrame();
  const std::vector<RECT> expected{{0, 0, 16, 32}, {32, 0, 48, 32}};
  EXPECT_EQ(Changed(), expected);
  EXPECT_EQ(s->draws, (std::vector<RECT>{{32, 0, 48, 32}}));  // only where it lies
  EXPECT_TRUE(still->draws.empty());
  EXPECT_EQ(still->begins, stillBegins + 1);  // the hooks around drawing still run
  root->RunFrame();
  EXPECT_EQ(Changed(), expected);  // this frame's area and the one before
  root->RunFrame();
  EXPECT_TRUE(Changed().empty());
}

TEST_F(RootJobTest, SpritesDrawTheDirtyRectanglesThatMeetThem) {
  ref_ptr<PaintSprite> wide(new PaintSprite(0, 100, 800, 40));  // rows 3 and 4
  ref_ptr<PaintSprite> clipped(new PaintSprite(0, 100, 800, 40));
  const RECT clip{0, 0, 800, 120};
  clipped->SetClipRect(&clip);
  ref_ptr<PaintSprite> sizeless(new PaintSprite(0, 0, 0, 0));
  root->AddChild(wide.Get(), 0);
  root->AddChild(clipped.Get(), 1);
  root->AddChild(sizeless.Get(), 2);
  Settle();
  for (PaintSprite* p : {wide.Get(), clipped.Get(), sizeless.Get()}) p->draws.clear();
  // Ten dirty rectangles, one per cell row, plus one in the middle of the sprites.
  for (int row = 0; row < 10; ++row) {
    const RECT r{row * 48, row * 32 + 1, row * 48 + 5, row * 32 + 5};
    root->GetDrawTarget()->GetDirtyRects()->AddRect(&r);
  }
  root->RunFrame();
  EXPECT_EQ(wide->draws, (std::vector<RECT>{{144, 97, 149, 101}, {192, 129, 197, 133}}));
  EXPECT_EQ(clipped->draws, (std::vector<RECT>{{144, 97, 149, 101}}));
  EXPECT_EQ(sizeless->draws.size(), 10u);  // no area known: every rectangle
}

TEST_F(RootJobTest, EachSpriteDrawsExactlyTheRectanglesThatMeetIt) {
  // Many sprites, some over the edges, against many dirty rectangles with
  // several to a cell row: each sprite draws the rectangles that meet its
  // area, in the set's order, and no others.
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  std::vector<ref_ptr<PaintSprite>> sprites;
  for (int i = 0; i < 60; ++i) {
    sprites.emplace_back(new PaintSprite(next(880) - 40, next(680) - 40, 1 + next(90), 1 + next(70)));
    root->AddChild(sprites.back().Get(), i);
  }
  Settle();
  for (auto& sp : sprites) sp->draws.clear();
  IGMultiRects* dirty = root->GetDrawTarget()->GetDirtyRects();
  for (int i = 0; i < 80; ++i) {
    const int x = next(800), y = next(600);
    const RECT r{x, y, x + 1 + next(20), y + 1 + next(12)};
    dirty->AddRect(&r);
  }
  const std::vector<RECT> rects(dirty->GetRects(), dirty->GetRects() + dirty->GetCount());
  ASSERT_GE(rects.size(), 40u);
  root->RunFrame();
  for (auto& sp : sprites) {
    const GLibSprite::DrawState* st = sp->GetDrawState();
    const RECT area{int(st->x), int(st->y), int(st->x) + st->width, int(st->y) + st->height};
    std::vector<RECT> expected;
    for (const RECT& r : rects) {
      if (r.left < area.right && area.left < r.right && r.top < area.bottom && area.top < r.bottom) {
        expected.push_back(r);
      }
    }
    EXPECT_EQ(sp->draws, expected) << "sprite at " << area.left << "," << area.top;
  }
}

TEST_F(RootJobTest, PreviousStateIsTheLastFramesThroughRestsAndMoves) {
  ref_ptr<PaintSprite> s(new PaintSprite(0, 0, 16, 32));
  root->AddChild(s.Get(), 0);
  Settle();
  s->SetPosition(40, 0);
  root->RunFrame();
  EXPECT_EQ(s->GetPrevDrawState()->x, 0.0f);
  EXPECT_EQ(s->GetDrawState()->x, 40.0f);
  for (int i = 0; i < 2; ++i) {
    root->RunFrame();
    EXPECT_EQ(s->GetPrevDrawState()->x, 40.0f);
  }
  // Marked changed while at rest: redrawn although nothing moved.
  s->draws.clear();
  s->SetChanged();
  root->RunFrame();
  EXPECT_EQ(Changed(), (std::vector<RECT>{{40, 0, 56, 32}}));
  EXPECT_EQ(s->draws, (std::vector<RECT>{{40, 0, 56, 32}}));
  Settle();
  // A matrix at rest, then another one.
  float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  s->SetMatrix(m);
  Settle();
  m[0] = 3;
  s->SetMatrix(m);
  root->RunFrame();
  EXPECT_EQ(s->GetPrevDrawState()->matrix[0], 2.0f);
  EXPECT_EQ(s->GetDrawState()->matrix[0], 3.0f);
  EXPECT_FALSE(Changed().empty());
  root->RunFrame();
  EXPECT_EQ(s->GetPrevDrawState()->matrix[0], 3.0f);
}

TEST_F(RootJobTest, ChildStatesFollowTheirParent) {
  ref_ptr<PaintSprite> parent(new PaintSprite(100, 50, 16, 32));
  ref_ptr<PaintSprite> child(new PaintSprite(10, 0, 16, 32));
  parent->AddChild(child.Get(), 0);
  root->AddChild(parent.Get(), 0);
  Settle();
  EXPECT_EQ(child->GetDrawState()->x, 110.0f);
  parent->SetVisible(false);
  root->RunFrame();
  EXPECT_FALSE(child->GetDrawState()->visible);
}

TEST_F(RootJobTest, WithNothingDrawnTheWholeTargetIsClearedEveryFrame) {
  root->GetDrawTarget()->SetClearColor(0xFFFF0000u);
  for (int i = 0; i < 3; ++i) {
    root->RunFrame();
    EXPECT_EQ(Changed(), (std::vector<RECT>{{0, 0, 800, 600}}));
  }
  EXPECT_EQ(root->GetDrawTarget()->GetBg()->GetLines()[300][400] & 0x00FFFFFFu, 0xFF0000u);
}

// Where a picture sprite covers a dirty rectangle or part of it opaquely
// the clear is needless; every other case still shows the clear colour
// beneath: the frame always equals the clear followed by the picture.
TEST_F(RootJobTest, FramesEqualTheClearUnderThePictureWhereverItIsSkipped) {
  struct Case {
    const char* name;
    bool alpha;
    int x, y, opacity;
    RECT clip;  // all zero: none
    int w = 64, h = 48;
  };
  const Case cases[] = {
      {"opaque, whole screen", false, 0, 0, 255, {}},
      {"moved off the edge", false, 7, -3, 255, {}},
      {"with alpha", true, 0, 0, 255, {}},
      {"translucent", false, 0, 0, 128, {}},
      {"clipped", false, 0, 0, 255, {10, 20, 700, 500}},
      {"inside, the clear around it", false, 9, 5, 255, {}, 40, 30},
      {"inside, with alpha", true, 9, 5, 255, {}, 40, 30},
      {"inside, translucent", false, 9, 5, 200, {}, 40, 30},
      {"inside, clipped", false, 9, 5, 255, {12, 0, 64, 30}, 40, 30},
  };
  for (const Case& c : cases) {
    ref_ptr<GLibRootJob> job(new GLibRootJob());
    const SIZE screen{64, 48};
    job->CreateDrawTarget(&screen);
    job->GetDrawTarget()->SetClearColor(0xFF204060u);
    ref_ptr<IGBg> picture(new GLibBg());
    picture->Create(c.w, c.h, c.alpha, false);
    for (int i = 0; i < c.w * c.h; ++i) picture->GetBits()[i] = uint32_t(i * 2654435761u) | (c.alpha ? 0u : 0xFF000000u);
    ref_ptr<GLibSpriteBg> bg(new GLibSpriteBg());
    bg->SetImage(picture.Get());
    bg->SetPosition(c.x, c.y);
    bg->SetAlpha(uint8_t(c.opacity));
    if (c.clip.right > 0) bg->SetClipRect(&c.clip);
    job->AddChild(bg.Get(), 0);
    job->RunFrame();
    ref_ptr<IGBg> want(new GLibBg());
    want->Create(64, 48, false, false);
    want->Fill(0xFF204060u, nullptr);
    RECT clip = c.clip.right > 0 ? c.clip : RECT{0, 0, 64, 48};
    GLibIntersectRect(&clip, &clip, want->GetRect());
    want->Blt(picture.Get(), c.x, c.y, c.opacity, nullptr, nullptr, &clip, 0);
    IGBg* got = job->GetDrawTarget()->GetBg();
    for (int i = 0; i < 64 * 48; ++i) {
      ASSERT_EQ(got->GetBits()[i] & 0xFFFFFF, want->GetBits()[i] & 0xFFFFFF) << c.name << " pixel " << i;
    }
  }
}

// A picture with transparent margins, a soft edge and an opaque body, or
// without alpha.
ref_ptr<IGBg> TestPicture(int w, int h, bool alpha, uint32_t seed) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      const uint32_t a = !alpha ? 0xFF : edge < 2 ? 0 : edge < 9 ? uint32_t(edge * 28) : 255;
      bg->GetLines()[y][x] = a << 24 | ((uint32_t(x * 7 + y * 13) * seed * 2654435761u) >> 8 & 0xFFFFFF);
    }
  }
  return bg;
}

// A box that counts the rectangles it is asked to draw.
class CountingBox : public GLibSpriteBox {
 public:
  void Draw(IGBg* surface, const DrawState* state, const RECT* dirty) override {
    ++draws;
    GLibSpriteBox::Draw(surface, state, dirty);
  }
  int draws = 0;
};

// A sprite that does not say it draws locally: it fills what it is given.
class FillSprite : public GLibSprite {
 public:
  FillSprite(int x, int y, int w, int h) {
    SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS);
    SetPosition(x, y);
    SetSize(w, h);
  }
  void Draw(IGBg* surface, const DrawState* state, const RECT* dirty) override {
    const RECT area{int(state->x), int(state->y), int(state->x) + state->width, int(state->y) + state->height};
    surface->FillRect(0x3060A0, 160, &area, dirty, 0);
  }
};

// Large dirty areas are drawn a band at a time, each band getting every
// sprite in turn. The picture must be the one of drawing each sprite whole,
// one after another, whatever the sprites are: stretched, translucent,
// additive, clipped, scaled by a matrix, boxes, a rotated one and one that
// does not draw locally (both drawn whole between the bands' runs), and a
// picture of the screen itself, which reads what the sprites before it drew.
TEST_F(RootJobTest, DrawingByBandsGivesThePictureOfDrawingSpriteAfterSprite) {
  IGBg* screen = root->GetDrawTarget()->GetBg();
  std::vector<ref_ptr<GLibSprite>> sprites;
  auto picture = [&](IGBg* image, int x, int y) {
    ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
    s->SetImage(image);
    s->SetPosition(x, y);
    sprites.push_back(ref_ptr<GLibSprite>(s.Get()));
    return s;
  };
  picture(TestPicture(700, 560, false, 1).Get(), 57, -9);  // the clear shows around it
  picture(TestPicture(300, 200, true, 2).Get(), -40, 50);
  picture(TestPicture(100, 60, true, 3).Get(), 200, 90)->SetSize(333, 171);
  ref_ptr<GLibSpriteBg> bilinear = picture(TestPicture(90, 70, false, 4).Get(), 420, 60);
  bilinear->SetSize(250, 199);
  bilinear->SetBlendMode(GLIB_BLT_BILINEAR);
  picture(TestPicture(200, 300, true, 5).Get(), 500, 250)->SetBlendMode(GLIB_BLT_ADD);
  picture(TestPicture(260, 240, true, 6).Get(), 150, 300)->SetAlpha(120);
  ref_ptr<GLibSpriteBg> mirror = picture(screen, 37, 45);  // the screen itself
  mirror->SetAlpha(140);
  ref_ptr<GLibSpriteBg> clipped = picture(TestPicture(400, 200, true, 7).Get(), 320, 380);
  const RECT clip{350, 390, 610, 555};
  clipped->SetClipRect(&clip);
  const float scale[16] = {1.5f, 0, 0, 0, 0, 1.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  picture(TestPicture(120, 90, true, 8).Get(), 30, 400)->SetMatrix(scale);
  const float turn[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  picture(TestPicture(150, 110, true, 9).Get(), 600, 60)->SetMatrix(turn);
  sprites.push_back(ref_ptr<GLibSprite>(new FillSprite(100, 150, 640, 90)));
  ref_ptr<CountingBox> box(new CountingBox());
  box->SetPosition(60, 20);
  box->SetSize(680, 520);
  box->SetColor(GLibBoxColor(200, 40, 90, 70));
  sprites.push_back(ref_ptr<GLibSprite>(box.Get()));
  for (int i = 0; i < 20; ++i) picture(TestPicture(48, 40, true, 20 + uint32_t(i)).Get(), i * 41 - 10, (i % 5) * 130);
  for (size_t i = 0; i < sprites.size(); ++i) root->AddChild(sprites[i].Get(), int32_t(i));

  auto expectSpriteAfterSprite = [&](const char* when) { ExpectSpriteAfterSprite(sprites, when); };
  root->RunFrame();
  EXPECT_GT(box->draws, 1);  // it was drawn by bands
  expectSpriteAfterSprite("everything new");

  // Part of the screen: the mirror goes (its picture reads what lies
  // outside the dirty area, which a full redraw would not match); then two
  // sprites apart move, so that the rows of a band bring several
  // rectangles each.
  mirror->SetVisible(false);
  sprites[2]->SetPosition(213, 95);
  root->RunFrame();
  expectSpriteAfterSprite("the mirror gone");
  // Small moves draw sprite by sprite, then large ones by bands again.
  for (size_t i = sprites.size() - 20; i < sprites.size() - 15; ++i) {
    const float* at = sprites[i]->GetPositionV();
    sprites[i]->SetPosition(int(at[0]) + 3, int(at[1]) + 2);
  }
  root->RunFrame();
  expectSpriteAfterSprite("five small sprites moved");
  sprites[1]->SetPosition(-20, 71);
  sprites[4]->SetPosition(507, 243);
  root->RunFrame();
  expectSpriteAfterSprite("two sprites moved");
}

// A picture sprite that keeps the rectangles it is asked to draw.
class RecordingPicture : public GLibSpriteBg {
 public:
  void Draw(IGBg* surface, const DrawState* state, const RECT* dirty) override {
    drawn.push_back(*dirty);
    GLibSpriteBg::Draw(surface, state, dirty);
  }
  std::vector<RECT> drawn;
};

// Where an unscaled picture at full opacity is opaque, the frame leaves out
// the sprites beneath it. The picture stays that of drawing every sprite
// whole, whatever covers what: a crowd of overlapping opaque pictures (more
// than the frame keeps track of in a band), translucent, scaled, clipped and
// half off-screen ones, one without alpha, and an opaque picture made
// transparent in place without its sprite being told.
TEST_F(RootJobTest, OpaquePicturesHideTheSpritesBeneath) {
  std::vector<ref_ptr<GLibSprite>> sprites;
  auto add = [&](GLibSpriteBg* s, const ref_ptr<IGBg>& image, int x, int y) {
    s->SetImage(image.Get());
    s->SetPosition(x, y);
    sprites.push_back(ref_ptr<GLibSprite>(s));
    return s;
  };
  GLibSpriteBg* bottom = add(new GLibSpriteBg(), TestPicture(800, 600, true, 1), 0, 0);
  for (int i = 0; i < 14; ++i) {
    add(new GLibSpriteBg(), TestPicture(180, 420, true, 10 + uint32_t(i)), -60 + i * 60, 120 + (i % 3) * 10);
  }
  ref_ptr<RecordingPicture> hidden(new RecordingPicture());
  add(hidden.Get(), TestPicture(200, 150, true, 2), 300, 200);
  // Opaque over 216..584 x 136..408: all of the hidden sprite.
  const ref_ptr<IGBg> coverPicture = TestPicture(400, 300, true, 3);
  add(new GLibSpriteBg(), coverPicture, 200, 120);
  add(new GLibSpriteBg(), TestPicture(300, 200, true, 4), 450, 380)->SetAlpha(200);
  add(new GLibSpriteBg(), TestPicture(150, 100, true, 5), 20, 20)->SetSize(300, 200);
  const RECT clip{540, 260, 700, 420};
  add(new GLibSpriteBg(), TestPicture(300, 300, true, 6), 520, 250)->SetClipRect(&clip);
  add(new GLibSpriteBg(), TestPicture(300, 300, true, 7), 650, 450);
  add(new GLibSpriteBg(), TestPicture(160, 160, false, 8), 100, 400);
  for (size_t i = 0; i < sprites.size(); ++i) root->AddChild(sprites[i].Get(), int32_t(i));

  root->RunFrame();
  EXPECT_TRUE(hidden->drawn.empty());
  ExpectSpriteAfterSprite(sprites, "first frame");

  // A hole in the cover, written behind its sprite's back; the bottom
  // picture nudged so that everything is drawn again.
  for (int y = 100; y < 140; ++y) {
    for (int x = 150; x < 250; ++x) coverPicture->GetLines()[y][x] &= 0x00FFFFFFu;
  }
  bottom->SetPosition(1, 0);
  hidden->drawn.clear();
  root->RunFrame();
  EXPECT_FALSE(hidden->drawn.empty());
  ExpectSpriteAfterSprite(sprites, "a hole in the cover");

  for (size_t i = 1; i < 15; i += 3) {
    const float* at = sprites[i]->GetPositionV();
    sprites[i]->SetPosition(int(at[0]) + 7, int(at[1]) - 5);
  }
  bottom->SetPosition(0, 0);
  root->RunFrame();
  ExpectSpriteAfterSprite(sprites, "the crowd moved");
}

// Where a picture without alpha is followed by a translucent one over part
// of it, the frame draws the two in one pass where they meet (the blend
// reading the lower picture). Every byte stays that of drawing one after
// the other: as either picture moves by a pixel, with a third picture over
// both, in a small area drawn sprite after sprite, and where the one pass
// does not apply (the upper picture at lower opacity, scaled or clipped).
TEST_F(RootJobTest, APictureAndTheBlendOverItInOnePassDrawWhatTheyDrawApart) {
  std::vector<ref_ptr<GLibSprite>> sprites;
  auto add = [&](const ref_ptr<IGBg>& image, int x, int y) {
    ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
    s->SetImage(image.Get());
    s->SetPosition(x, y);
    sprites.push_back(ref_ptr<GLibSprite>(s.Get()));
    return s;
  };
  // Alpha of every kind: runs of transparent and opaque pixels, and soft ones.
  ref_ptr<IGBg> soft(new GLibBg());
  soft->Create(500, 300, true, false);
  std::mt19937 rng(3);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 500; ++x) {
      const uint32_t kind = uint32_t((x / 8 + y / 5) % 4);
      const uint32_t a = kind == 0 ? 0u : kind == 1 ? 255u : uint32_t(rng() % 256);
      soft->GetLines()[y][x] = a << 24 | (uint32_t(rng()) & 0xFFFFFF);
    }
  }
  ref_ptr<GLibSpriteBg> bottom = add(TestPicture(800, 600, false, 1), 0, 0);
  ref_ptr<GLibSpriteBg> upper = add(soft, 130, 47);
  add(TestPicture(300, 200, true, 3), 400, 250);
  ref_ptr<GLibSpriteBg> small = add(TestPicture(40, 30, true, 4), 200, 100);
  for (size_t i = 0; i < sprites.size(); ++i) root->AddChild(sprites[i].Get(), int32_t(i));

  struct Step {
    const char* what;
    std::function<void()> change;
    bool oneJoinedPass;
  };
  const RECT clip{150, 60, 520, 300};
  const Step steps[] = {
      {"first frame", [] {}, true},
      {"bottom moved by a pixel", [&] { bottom->SetPosition(1, 0); }, true},
      {"upper moved by a pixel", [&] { upper->SetPosition(131, 48); }, true},
      {"upper translucent", [&] { upper->SetAlpha(200); }, false},
      {"upper scaled",
       [&] {
         upper->SetAlpha(255);
         upper->SetSize(520, 300);
       },
       false},
      {"upper clipped",
       [&] {
         upper->SetSize(500, 300);
         upper->SetClipRect(&clip);
       },
       false},
      {"upper plain again", [&] { upper->SetClipRect(nullptr); }, true},
      // Too small an area for bands: drawn sprite after sprite.
      {"a small picture moved by a pixel", [&] { small->SetPosition(201, 101); }, true},
  };
  for (const Step& step : steps) {
    step.change();
    root->RunFrame();
    EXPECT_EQ(root->GetFusedPixels() > 0, step.oneJoinedPass) << step.what;
    ExpectSpriteAfterSprite(sprites, step.what, 0xFFFFFFFFu);
  }
}

// A draw target that records what the frame clears, and the dirty
// rectangles as the frame last asked for them (to draw them).
class ClearRecorder : public GLibDrawTarget2D {
 public:
  IGMultiRects* GetDirtyRects() override {
    IGMultiRects* rects = GLibDrawTarget2D::GetDirtyRects();
    dirty.assign(rects->GetRects(), rects->GetRects() + rects->GetCount());
    return rects;
  }
  HRESULT Clear(const RECT* rect) override {
    cleared.push_back(*rect);
    return GLibDrawTarget2D::Clear(rect);
  }
  std::vector<RECT> dirty, cleared;
};

// A sprite that says it paints over every pixel of its area (or not).
class CoverSprite : public PaintSprite {
 public:
  CoverSprite(int x, int y, int w, int h, bool covers) : PaintSprite(x, y, w, h), covers(covers) {}
  bool PaintsOver(const DrawState*, const RECT&) override { return covers; }
  bool covers;
};

// The clear a frame does is the one of looking up, for each dirty
// rectangle in turn, the first sprite of the draw list that may paint into
// it: where that one paints over, the rectangle is cleared around it only.
// Many moves (the rectangles indexed by cell rows) and few (read through).
TEST_F(RootJobTest, EachRectangleIsClearedAroundItsFirstPainterOnly) {
  for (const int moving : {40, 1}) {
    ref_ptr<GLibRootJob> job(new GLibRootJob());
    ref_ptr<ClearRecorder> target(new ClearRecorder());
    const SIZE size{800, 600};
    target->Create(&size);
    job->SetDrawTarget(target.Get(), 1);
    std::mt19937 rng(7);
    std::vector<ref_ptr<CoverSprite>> sprites, shown;
    ref_ptr<GLibSprite> group(new GLibSprite());
    job->AddChild(group.Get(), 0);
    for (int i = 0; i < 400; ++i) {
      const int w = 4 + int(rng() % 90), h = 4 + int(rng() % 70);
      ref_ptr<CoverSprite> s(new CoverSprite(int(rng() % 820) - 10, int(rng() % 620) - 10, w, h, rng() % 3 == 0));
      if (rng() % 11 == 0) {
        s->SetVisible(false);
      } else if (rng() % 13 == 0) {
        s->SetFlags(GLIB_JOB_DRAWN);  // drawn, paints nothing
      } else {
        shown.push_back(s);
      }
      // Some under a group, the rest on the root.
      if (i % 5 == 0) {
        group->AddChild(s.Get(), i);
      } else {
        job->AddChild(s.Get(), i + 1);
      }
      sprites.push_back(s);
    }
    for (int frame = 0; frame < 6; ++frame) {
      for (int k = 0; k < moving; ++k) {
        CoverSprite* s = shown[rng() % shown.size()].Get();
        const float* at = s->GetPositionV();
        s->SetPosition(int(at[0]) + int(rng() % 41) - 20, int(at[1]) + int(rng() % 41) - 20);
      }
      target->dirty.clear();
      target->cleared.clear();
      job->RunFrame();
      if (frame == 0) continue;  // the whole target, cleared before anything was drawn
      ASSERT_FALSE(target->dirty.empty()) << moving << " moving, frame " << frame;
      if (moving == 1) {
        EXPECT_LT(target->dirty.size(), 8u) << "frame " << frame;
      }
      // What a scan of the draw list for each rectangle leaves.
      std::vector<RECT> want;
      const std::vector<GLibRootJob::JobEntry>& list = job->GetDrawList();
      for (const RECT& r : target->dirty) {
        const GLibRootJob::JobEntry* first = nullptr;
        for (const GLibRootJob::JobEntry& e : list) {
          if (!(e.flags & GLIB_JOB_DRAWS) || e.reach == 2) continue;
          if (e.reach == 1 && !(r.left < e.area.right && e.area.left < r.right && r.top < e.area.bottom &&
                                e.area.top < r.bottom)) {
            continue;
          }
          first = &e;
          break;
        }
        RECT cover{0, 0, 0, 0};
        if (first != nullptr && static_cast<CoverSprite*>(first->sprite)->covers) {
          cover = first->reach == 1 ? RECT{std::max(r.left, first->area.left), std::max(r.top, first->area.top),
                                           std::min(r.right, first->area.right), std::min(r.bottom, first->area.bottom)}
                                    : r;
        }
        if (cover.left >= cover.right || cover.top >= cover.bottom) {
          want.push_back(r);
          continue;
        }
        for (const RECT& p : {RECT{r.left, r.top, r.right, cover.top}, RECT{r.left, cover.bottom, r.right, r.bottom},
                              RECT{r.left, cover.top, cover.left, cover.bottom},
                              RECT{cover.right, cover.top, r.right, cover.bottom}}) {
          if (p.left < p.right && p.top < p.bottom) want.push_back(p);
        }
      }
      EXPECT_EQ(target->cleared, want) << moving << " moving, frame " << frame << ", " << target->dirty.size()
                                       << " rectangles";
    }
    job->RemoveAllJobs();
  }
}

TEST_F(RootJobTest, NewDrawTargetIsRedrawnWhole) {
  ref_ptr<PaintSprite> s(new PaintSprite(0, 0, 16, 32));
  root->AddChild(s.Get(), 0);
  Settle();
  s->draws.clear();
  ref_ptr<GLibDrawTarget2D> other(new GLibDrawTarget2D());
  const SIZE size{320, 240};
  other->Create(&size);
  root->SetDrawTarget(other.Get(), 0);
  EXPECT_EQ(root->GetClearBeforeDrawing(), 0);
  root->RunFrame();
  EXPECT_EQ(s->draws, (std::vector<RECT>{{0, 0, 320, 240}}));
}

TEST_F(RootJobTest, RemoveAllJobsTakesKeepAliveChildrenAndRestoresDrawEnable) {
  ref_ptr<PaintSprite> a(new PaintSprite(0, 0, 1, 1)), b(new PaintSprite(0, 0, 1, 1));
  a->SetKeepAlive();
  root->AddChild(a.Get(), 0);
  root->AddChild(b.Get(), 1);
  root->RunFrame();
  root->SetDrawEnable(0);
  root->RemoveAllJobs();
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_EQ(a->GetRoot(), nullptr);
  EXPECT_EQ(root->IsDrawEnable(), 0);
  root->AddChild(a.Get(), 0);  // pending additions are committed, then removed
  root->SetDrawEnable(1);
  root->RemoveAllJobs();
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_EQ(root->IsDrawEnable(), 1);
}

TEST_F(RootJobTest, LeavingTheTreeClearsFocusLockAndScope) {
  ref_ptr<Button> button(new Button(0, 0, 20, 20));
  root->AddChild(button.Get(), 0);
  root->RunFrame();
  ASSERT_EQ(root->SetFocusLock(button.Get()), S_OK);
  root->SetFocusScope(button.Get());
  EXPECT_EQ(root->GetFocus(), button.Get());
  button->Detach();
  root->RunFrame();
  EXPECT_EQ(root->GetFocus(), nullptr);
  EXPECT_EQ(root->GetFocusLock(), nullptr);
  EXPECT_EQ(root->GetFocusScope(), nullptr);
  EXPECT_EQ(button->killFocus, 1);
}

TEST_F(RootJobTest, ScreenMappingReachesTheMouse) {
  ref_ptr<FakeMouse> mouse(new FakeMouse());
  root->SetInputDevices(mouse.Get(), nullptr);
  const RECT client{0, 0, 1600, 1200}, logical{0, 0, 800, 600};
  root->SetScreenMapping(&client, &logical);
  EXPECT_EQ(mouse->client, client);
  EXPECT_EQ(mouse->logical, logical);
  RECT c{}, l{};
  root->GetScreenMapping(&c, &l);
  EXPECT_EQ(c, client);
  EXPECT_EQ(l, logical);
  IGMouse* m = nullptr;
  IGInput* k = nullptr;
  root->GetInputDevices(&m, &k);
  EXPECT_EQ(m, mouse.Get());
  EXPECT_EQ(k, nullptr);
  m->Release();
}

TEST_F(RootJobTest, ReachableThroughTheFacesOfTheLowerLayers) {
  // As the display and the application see a root job made by class GUID.
  GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibRootJob, new GLibFactory<GLibRootJob>());
  IUnknown* made = nullptr;
  ASSERT_EQ(GLibGetInterfaceMng()->CreateInstance(CLSID_GLibRootJob, &made), S_OK);
  IGRootJob* face = GLibCastInterface<IGRootJob>(made);
  ASSERT_NE(face, nullptr);
  const SIZE size{64, 64};
  face->CreateDrawTarget(&size);
  EXPECT_EQ(face->RunFrame(), S_OK);
  EXPECT_EQ(face->GetCurrentDrawTarget(), face->GetDrawTarget());
  EXPECT_EQ(face->GetDirtyRects()->GetCount(), 1);
  GLibInstallSpriteServices();
  const GLibRootJobOps* ops = GLibGetRootJobOps();
  ASSERT_NE(ops, nullptr);
  GLibRootJob* typed = ops->fromUnknown(made);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(ops->asJob(typed)->GetRoot(), typed);
  made->Release();
}

}  // namespace
