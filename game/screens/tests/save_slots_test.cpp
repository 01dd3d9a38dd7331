// Save slots and their pages over a temporary save folder and a fake player.
#include "game/screens/save_slots.h"

#include "game/screens/tests/save_screen_env.h"

namespace {

using save_test::Info;
using save_test::Solid;

// TearDown detaches the list and runs a frame before dropping the fixture's reference and tearing
// down the save environment.
class SaveSlotsTest : public save_test::SaveTest {
 public:
  void TearDown() override {
    if (list.IsValid() && list->HasParent()) list->Detach();
    Frames(1);
    list.Reset();
    SaveTest::TearDown();
  }
  // Returns the ten slot paths of a page, numbered 10 * page + j + 1. Page 1 gives save11.sav to
  // save20.sav with the default format.
  std::vector<std::string> Paths(int page, const char* format = "save%02d.sav") {
    std::vector<std::string> paths;
    for (int j = 0; j < 10; ++j) {
      char name[32];
      std::snprintf(name, sizeof name, format, 10 * page + j + 1);
      paths.push_back(folder.File(name));
    }
    return paths;
  }
  // Ten slots in two columns and five rows of 300 x 80 cells. Two frames pass so the page can read
  // its files and lay out before the test looks.
  void Show(int page, int saveFlag, const std::vector<std::string>& paths) {
    list = ref_ptr<AVGSaveList>(new AVGSaveList(10, page, saveFlag));
    list->SetItems(paths, 2, 5, 300, 80);
    list->SetVisible(true);
    GLibScRootJob()->AddChild(list.Get(), 0);
    Frames(2);
  }
  // The slot belongs to the list and stays valid only while `list` holds it.
  AVGSaveDataItem* Slot(int i) { return list->GetSlots()[i].Get(); }
  ref_ptr<AVGSaveList> list;
};

TEST_F(SaveSlotsTest, PagesNumberTheirSlotsRowByRow) {
  Show(0, 1, Paths(0));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Slot(i)->GetRecord()->number, i + 1);
    // Row by row: slot 3 sits at x 300, y 80.
    EXPECT_EQ(Slot(i)->GetPositionV()[0], 300.0f * (i % 2));
    EXPECT_EQ(Slot(i)->GetPositionV()[1], 80.0f * (i / 2));
    ASSERT_NE(Slot(i)->GetNumberSprite(), nullptr);
    EXPECT_EQ(Slot(i)->GetNumberSprite()->GetValue(), i + 1);
    EXPECT_FALSE(Slot(i)->GetRecord()->exists);
  }
  // An empty slot places its number by the empty picture's rectangle.
  EXPECT_EQ(Slot(0)->GetNumberSprite()->GetPositionV()[0], 10.0f);
  list->Detach();
  Frames(1);

  // Page 5 numbers its slots 51 to 60 although the files are qsave01 to qsave10. The number
  // follows the page and slot, not the file name.
  Show(5, 0, Paths(0, "qsave%02d.sav"));
  EXPECT_EQ(Slot(0)->GetRecord()->number, 51);
  EXPECT_EQ(Slot(9)->GetRecord()->number, 60);
  EXPECT_NE(Slot(9)->GetRecord()->path.find("qsave10.sav"), std::string::npos);

  // A list given the wrong number of paths stays empty.
  for (size_t n : {9u, 11u}) {
    // Nine and eleven paths against ten slots.
    AVGSaveList odd(10, 0, 0);
    std::vector<std::string> paths(n, folder.File("x.sav"));
    odd.SetItems(paths, 2, 5, 300, 80);
    for (const auto& s : odd.GetSlots()) EXPECT_FALSE(s.IsValid()) << n;
  }
}

TEST_F(SaveSlotsTest, AFilledSlotShowsThumbnailDateAndTitle) {
  const std::vector<std::string> paths = Paths(0);
  folder.Touch("save01.sav", 2026, 3, 3, 9, 5);
  folder.Touch("save02.sav", 2026, 12, 24, 23, 59);
  // This file exists on disk but has no entry in `saves`, so reading its info fails.
  folder.Touch("save03.sav", 2026, 1, 1, 0, 0);  // unreadable
  savePlayer->saves[paths[0]] = {Solid(800, 600, 0xFF00FF00), Info("0123456789abcdef")};
  savePlayer->saves[paths[1]] = {Solid(0, 0, 0), Info("0123456789abcdefg")};
  Show(0, 0, paths);

  AVGSaveDataItem* a = Slot(0);
  EXPECT_TRUE(a->GetRecord()->exists);
  // The month is padded with a space to two characters ("3 " against "12"). Day, hour and minute
  // are zero-padded.
  EXPECT_EQ(a->GetDateLine(), "3 \x8C\x8E" "03\x93\xFA" "09\x8E\x9E" "05\x95\xAA");
  EXPECT_EQ(Slot(1)->GetDateLine(), "12\x8C\x8E" "24\x93\xFA" "23\x8E\x9E" "59\x95\xAA");
  ASSERT_NE(a->GetThumbnailSprite(), nullptr);
  EXPECT_EQ(a->GetThumbnailSprite()->GetPositionV()[0], 60.0f);
  EXPECT_EQ(a->GetThumbnailSprite()->GetSizeV()[0], 80);
  // A filled slot places its number by data.pgx's %num rectangle (x 12).
  EXPECT_EQ(a->GetNumberSprite()->GetPositionV()[0], 12.0f);
  // A save without a thumbnail shows date and title but no thumbnail.
  EXPECT_EQ(Slot(1)->GetThumbnailSprite(), nullptr);
  EXPECT_NE(Slot(1)->GetDateText(), nullptr);

  AVGSaveDataItem* bad = Slot(2);
  EXPECT_TRUE(bad->GetRecord()->exists);
  EXPECT_EQ(bad->GetThumbnailSprite(), nullptr);
  EXPECT_EQ(bad->GetDateText(), nullptr);
  EXPECT_EQ(bad->GetTitleText(), nullptr);
  // The unreadable slot keeps the filled layout. Its parts show data.pgx's fill 0xFF404040 rather
  // than the empty picture's 0xFF202020.
  EXPECT_EQ(bad->GetNumberSprite()->GetPositionV()[0], 12.0f);
  auto* look = static_cast<GLibSpritePatternEx*>(bad->GetParts());
  IGBg* shown = nullptr;
  look->GetImageSprite()->GetImage(&shown, nullptr);
  EXPECT_EQ(shown->GetBitsConst()[0], 0xFF404040u);
  if (shown != nullptr) shown->Release();
}

// Worked cases: 16 bytes give style 0 at y 35, 17 bytes give style 1 at y 37, and 23 bytes give
// style 2 at y 41.
TEST_F(SaveSlotsTest, TitleStyleFollowsItsLengthInBytes) {
  struct Case {
    const char* title;
    int style;
    float y;
  } cases[] = {
      {"0123456789abcdef", 0, 35},
      {"0123456789abcdefg", 1, 37},
      {"0123456789abcdef0123456", 2, 41},
      // Full-width characters count two bytes each: 8 of them are 16 bytes.
      {"\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0", 0, 35},
  };
  std::vector<std::string> paths = Paths(0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    // Only four cases exist, so the single-digit file names save01 to save04 match paths[0] to
    // paths[3].
    folder.Touch("save0" + std::to_string(k + 1) + ".sav", 2026, 5, 5, 5, 5);
    savePlayer->saves[paths[k]] = {nullptr, Info(cases[k].title)};
  }
  Show(0, 1, paths);
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(Slot(k)->GetTitleStyle(), cases[k].style) << k;
    EXPECT_EQ(Slot(k)->GetTitleText()->GetPositionV()[1], cases[k].y) << k;
  }
}

// Only save11.sav exists, and the test expects exactly one read. Nothing is read while hidden, and
// five more visible frames add none.
TEST_F(SaveSlotsTest, APageReadsItsFilesInItsFirstVisibleFrameOnly) {
  const std::vector<std::string> paths = Paths(1);
  folder.Touch("save11.sav", 2026, 5, 5, 5, 5);
  savePlayer->saves[paths[0]] = {nullptr, Info("t")};
  list = ref_ptr<AVGSaveList>(new AVGSaveList(10, 1, 0));
  list->SetItems(paths, 2, 5, 300, 80);
  list->SetVisible(false);
  GLibScRootJob()->AddChild(list.Get(), 0);
  Frames(3);
  EXPECT_TRUE(savePlayer->reads.empty());
  EXPECT_FALSE(Slot(0)->GetRecord()->loaded);
  list->SetVisible(true);
  Frames(1);
  EXPECT_EQ(savePlayer->reads.size(), 1u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Slot(i)->GetRecord()->loaded);
  Frames(5);
  EXPECT_EQ(savePlayer->reads.size(), 1u);
  // A refresh re-reads the one slot.
  EXPECT_EQ(list->RefreshItem(11), Slot(0)->GetRecord());
  EXPECT_EQ(list->RefreshItem(99), nullptr);
  EXPECT_EQ(savePlayer->reads.size(), 2u);
}

TEST_F(SaveSlotsTest, AutosavesShowNewestFirstWithoutNumbers) {
  const std::string a = folder.Touch("a.sav", 2026, 1, 1, 1, 0);
  const std::string b = folder.Touch("b.sav", 2026, 1, 1, 2, 0);
  const std::string c = folder.Touch("c.sav", 2026, 1, 1, 3, 0);
  // Listed out of time order. The "SaveData" entry is dropped by the title filter. Slots fill
  // newest first and the remaining seven stay empty.
  savePlayer->listed = {{a, "autosave", 100}, {c, "autosave", 300}, {b, "autosave", 200},
                        {folder.File("x.sav"), "SaveData", 400}};
  list = ref_ptr<AVGSaveList>(new AVGSaveList(10, 6, 0));
  list->SetItemsFromHistory("autosave", 2, 5, 300, 80);
  list->SetVisible(true);
  GLibScRootJob()->AddChild(list.Get(), 0);
  Frames(2);
  EXPECT_EQ(Slot(0)->GetRecord()->path, c);
  EXPECT_EQ(Slot(1)->GetRecord()->path, b);
  EXPECT_EQ(Slot(2)->GetRecord()->path, a);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Slot(i)->GetNumberSprite(), nullptr) << i;
    EXPECT_EQ(Slot(i)->GetRecord()->exists, i < 3) << i;
  }

  // Kept as it was: two autosaves with the same file time show as one.
  savePlayer->listed = {{a, "autosave", 500}, {b, "autosave", 500}};
  AVGSaveList same(10, 6, 0);
  same.SetItemsFromHistory("autosave", 2, 5, 300, 80);
  EXPECT_EQ(same.GetSlots()[0]->GetRecord()->path, b);
  EXPECT_TRUE(same.GetSlots()[1]->GetRecord()->path.empty());
}

TEST_F(SaveSlotsTest, AConcealedCgIsCoveredInTheThumbnail) {
  // A solid red cover picture, 0xFFFF0000. Cg 7's conceal entry names it, cg 8's entry is empty,
  // and cg 9 has none.
  avg_test::PutPicture("pic/cover.pgx", 800, 600, 1, {}, 0xFFFF0000);
  director_test::SetStr(savePlayer->table.Get(), "cg/7/conceal", "cover.pgx");
  director_test::SetStr(savePlayer->table.Get(), "cg/8/conceal", "");
  const std::vector<std::string> paths = Paths(0);
  folder.Touch("save01.sav", 2026, 5, 5, 5, 5);
  folder.Touch("save02.sav", 2026, 5, 5, 5, 5);
  folder.Touch("save03.sav", 2026, 5, 5, 5, 5);
  savePlayer->saves[paths[0]] = {Solid(160, 120, 0xFF0000FF), Info("t", "", 7)};
  savePlayer->saves[paths[1]] = {Solid(160, 120, 0xFF0000FF), Info("t", "", 8)};
  savePlayer->saves[paths[2]] = {Solid(160, 120, 0xFF0000FF), Info("t", "", 9)};
  Show(0, 0, paths);
  const uint32_t expect[] = {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
  for (int i = 0; i < 3; ++i) {
    IGBg* small = nullptr;
    ASSERT_NE(Slot(i)->GetThumbnailSprite(), nullptr);
    Slot(i)->GetThumbnailSprite()->GetImage(&small, nullptr);
    ASSERT_NE(small, nullptr);
    // Alpha is forced to opaque so that only the colour is compared. Cg 7 shows the red cover,
    // while cg 8 and cg 9 show the blue saved thumbnail.
    EXPECT_EQ(small->GetBitsConst()[0] | 0xFF000000u, expect[i]) << i;
    small->Release();
  }
  // The saved thumbnail itself stays as it was.
  EXPECT_EQ(Slot(0)->GetRecord()->thumbnail->GetBitsConst()[0], 0xFF0000FFu);
}

}  // namespace
