/*
 * Tests the question window that AskNameEntryQuery opens. SetUp caches a 360x160 window picture
 * and an empty button picture; the window picture's "info" data lists text, zoom, yes and no
 * rectangles. In each test, the app->beforeFrame hook finds the live window every frame, reads its
 * geometry and presses a button, and AskNameEntryQuery returns that button's index. TearDown
 * clears the hook because it captures locals of a test that has already ended.
 */
#include "game/screens/name_entry_query.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_ui_button.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/tests/avg_text_window_env.h"
#include "game/screens/name_entry.h"

namespace {

// Stores r at path as a four-value long array, in the order left, top, right, bottom.
void Rect(IGCDBNode* n, const std::string& path, RECT r) {
  IGCDBDataLongArray* a = n->GetLongArray(path.c_str());
  a->SetValue(r.left, 0);
  a->SetValue(r.top, 1);
  a->SetValue(r.right, 2);
  a->SetValue(r.bottom, 3);
}

// Caches a blank w by h picture under name, with the layer rectangles serialized into its "info"
// data; an empty list gives info with no rectangles.
void CachePicture(const char* name, int w, int h, std::initializer_list<std::pair<const char*, RECT>> layers) {
  ref_ptr<IGBg> bg = GLibCreateBg(w, h, true, false);
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  for (const auto& [layer, r] : layers) Rect(info.Get(), std::string("LayerInfo/") + layer, r);
  ref_ptr<IGBuffer> buffer;
  info->SaveToBuffer(buffer.PutRef());
  bg->SetData("info", buffer.Get());
  GLibIfSingleton<IGBgMng>::Get(OBJID_IGBgMng)->AddToCache(name, bg.Get(), 5);
}

// Searches only the root job's direct children and returns the last match, or null while no window
// is open.
NameEnteryQueryWindow* FindWindow() {
  GLibJob* root = GLibScRootJob();
  GLibJobEnumHandle* h = root->EnumChildrenBegin();
  NameEnteryQueryWindow* found = nullptr;
  while (GLibJob* j = root->EnumChildrenNext(h))
    if (auto* w = dynamic_cast<NameEnteryQueryWindow*>(j)) found = w;
  root->EnumChildrenEnd(h);
  return found;
}

class NameQueryTest : public director_test::DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    CachePicture("pic/parts/common/cmn_window_yesno.pgx", 360, 160,
                 {{"%text/0/rect", RECT{24, 24, 336, 96}},
                  {"%zoom/0/rect", RECT{20, 20, 340, 100}},
                  {"%yes/0/rect", RECT{100, 112, 172, 140}},
                  {"%no/0/rect", RECT{188, 112, 260, 140}}});
    std::initializer_list<std::pair<const char*, RECT>> parts = {};
    CachePicture("pic/parts/common/cmn_buttons.pgx", 288, 288, parts);
    avg_test::RegisterGameStyles();
  }
  void TearDown() override {
    app->beforeFrame = nullptr;
    DirectorTest::TearDown();
  }
};

TEST_F(NameQueryTest, ACentredWindowTakesAClickWhileFadingIn) {
  int frames = 0;
  int32_t x = -1, y = -1, w = 0, h = 0;
  std::vector<std::pair<int32_t, int32_t>> buttons;
  app->beforeFrame = [&] {
    NameEnteryQueryWindow* window = FindWindow();
    if (window == nullptr) return;
    // Counting starts at the first frame the window exists. On the third frame the window is still
    // opening, so the click on button 1 shows that input is taken during the fade-in.
    if (++frames == 3) {
      const float* p = window->GetPositionV();
      x = static_cast<int32_t>(p[0]);
      y = static_cast<int32_t>(p[1]);
      window->GetSize(&w, &h);
      for (int i = 0; i < 3; ++i) {
        const float* b = window->GetButton(i)->GetPositionV();
        buttons.emplace_back(static_cast<int32_t>(b[0]), static_cast<int32_t>(b[1]));
      }
      EXPECT_TRUE(window->IsCommandRunning());  // still opening
      window->GetButton(1)->SetOn(true);
    }
  };
  EXPECT_EQ(AskNameEntryQuery("\x96\xBC\x91O", 100000, nullptr), 1);
  Frames(1);
  EXPECT_GT(h, 160 - 72);  // the frame around the text's height
  EXPECT_GE(w, 360);
  // One row where the picture puts yes and no (72 wide, 16 apart), centred:
  // OK, a new name, the default name.
  ASSERT_EQ(buttons.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Yes sits at 112 in the 160-high picture, so the row stays 48 pixels above the bottom edge
    // and moves down by h - 160 in a taller window.
    EXPECT_EQ(buttons[i].second, 112 + h - 160) << i;
    EXPECT_EQ(buttons[i].first, buttons[0].first + i * (72 + 16)) << i;
  }
  // The margins are equal: at w = 360 the row is 3 * 72 + 2 * 16 = 248 wide, so it starts at 56
  // and leaves 56 on the right.
  EXPECT_NEAR(buttons[0].first, w - (buttons[2].first + 72), 1);
  EXPECT_EQ(x, (800 - w) / 2);
  EXPECT_EQ(y, (600 - h) / 2);
  EXPECT_EQ(FindWindow(), nullptr);
  EXPECT_LT(frames, 80);
}

TEST_F(NameQueryTest, LongQuestionsWidenTheWindowAtTheGivenPlace) {
  std::string longText;
  // 80 bytes of one repeated double-byte character, so the window has to grow past the picture's
  // 360 pixels.
  for (int i = 0; i < 40; ++i) longText += "\x96\xBC";
  const int32_t at[2] = {10, 20};
  int32_t w = 0, x = -1;
  app->beforeFrame = [&] {
    if (NameEnteryQueryWindow* window = FindWindow()) {
      int h = 0;
      window->GetSize(&w, &h);
      x = static_cast<int32_t>(window->GetPositionV()[0]);
      window->GetButton(2)->SetOn(true);
    }
  };
  EXPECT_EQ(AskNameEntryQuery(longText.c_str(), 100000, at), 2);
  EXPECT_GT(w, 360);
  EXPECT_EQ(x, 10);
}

}  // namespace
