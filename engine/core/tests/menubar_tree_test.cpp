// The menu bar's item tree: paths, numbering, lookups, status changes with
// radio groups, command ids, and the native menu built from the tree.
#include <set>

#include "engine/core/tests/menubar_fixture.h"

namespace {

class MenubarTreeTest : public MenubarTest {
 protected:
  void SetUp() override {
    MenubarTest::SetUp();
    bar = std::make_unique<GLibMenubar>();
    ASSERT_NE(bar->GetRootMenu(), nullptr);
  }
  void TearDown() override {
    bar.reset();
    MenubarTest::TearDown();
  }
  IGCDBNode* Root() { return bar->GetRootMenu(); }
  std::unique_ptr<GLibMenubar> bar;
  CommandSpy spy;
};

TEST_F(MenubarTreeTest, PathsMakeNumberedItemsAndReuseSubmenus) {
  const std::string file = Sjis("ファイル(&F)");
  const std::string newGame = file + "\\" + Sjis("新規ゲーム(&N)"), abortGame = file + "\\" + Sjis("ゲーム中断(&B)");
  EXPECT_EQ(bar->AddItem(nullptr, newGame.c_str(), 1, 0x0A, spy.Callback().Get(), 3), 0);
  EXPECT_EQ(bar->AddItem(nullptr, abortGame.c_str(), 1, 0x0A, spy.Callback().Get(), 4), 1);
  EXPECT_TRUE(bar->IsDirty());

  IGCDBNode* menu = Root()->GetChild("0");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Root()->GetChild("1"), nullptr);  // the second item reused the submenu
  EXPECT_EQ(Text(menu), file);
  EXPECT_EQ(Long(menu, "type"), 0x10);
  // A submenu item carries no status or command.
  EXPECT_EQ(menu->GetData("status"), nullptr);
  EXPECT_EQ(menu->GetData("callback_handle"), nullptr);

  IGCDBNode* sub = menu->GetNode("submenu");
  ASSERT_NE(sub, nullptr);
  IGCDBNode* abort = sub->GetChild("1");
  ASSERT_NE(abort, nullptr);
  EXPECT_EQ(Text(abort), Sjis("ゲーム中断(&B)"));
  EXPECT_EQ(Long(abort, "type"), 1);
  EXPECT_EQ(Long(abort, "status"), 0x0A);
  EXPECT_EQ(Long(abort, "callback_handle"), 2);
  EXPECT_EQ(Long(abort, "callback_param"), 4);
  EXPECT_EQ(Long(sub->GetChild("0"), "callback_handle"), 1);
}

TEST_F(MenubarTreeTest, TrailBytesThatLookLikeBackslashesDoNotSplit) {
  // 表 and ソ end in the byte 0x5C.
  const std::string view = Sjis("表示(&V)"), mode = Sjis("画面モード(&M)"), win = Sjis("ウィンドウ(&W)");
  ASSERT_EQ(view[1], '\\');
  const std::string path = view + "\\" + mode + "\\" + win;
  bar->AddItem(nullptr, path.c_str(), 7, 0x0A, spy.Callback().Get(), 0);
  bar->AddItem(nullptr, (view + "\\" + Sjis("ソート")).c_str(), 1, 0x0A, nullptr, 0);

  IGCDBNode* viewItem = Root()->GetChild("0");
  ASSERT_NE(viewItem, nullptr);
  EXPECT_EQ(Text(viewItem), view);
  EXPECT_EQ(Root()->GetChild("1"), nullptr);
  IGCDBNode* modeMenu = bar->FindChild(nullptr, (view + "\\" + mode).c_str());
  ASSERT_NE(modeMenu, nullptr);
  IGCDBNode* winItem = bar->FindItem(nullptr, path.c_str());
  ASSERT_NE(winItem, nullptr);
  EXPECT_EQ(winItem->GetParent(), modeMenu);
  EXPECT_EQ(Text(winItem), win);
  ASSERT_NE(bar->FindItem(nullptr, (view + "\\" + Sjis("ソート")).c_str()), nullptr);

  // A lone lead byte at the end of a text reads no further.
  EXPECT_EQ(bar->AddItem(nullptr, "A\\\x95", 1, 0x0A, nullptr, 0), 0);
  EXPECT_NE(bar->FindItem(nullptr, "A\\\x95"), nullptr);
}

TEST_F(MenubarTreeTest, LookupsThatMissAndStatusCallsOnMissingItems) {
  bar->AddItem(nullptr, "Menu\\Item", 1, 0x0A, nullptr, 0);
  bar->AddItem(nullptr, "Cmd", 1, 0x0A, nullptr, 0);
  EXPECT_EQ(bar->FindItem(nullptr, "Nothing\\Item"), nullptr);
  EXPECT_EQ(bar->FindItem(nullptr, "Menu\\Nothing"), nullptr);
  EXPECT_EQ(bar->FindChild(nullptr, ""), nullptr);
  // Only a submenu item (type exactly 0x10) opens a level.
  EXPECT_EQ(bar->FindChild(nullptr, "Cmd"), nullptr);
  EXPECT_NE(bar->FindItem(nullptr, "Cmd"), nullptr);

  IGCDBNode* missing = bar->FindItem(nullptr, "Menu\\Nothing");
  EXPECT_EQ(bar->GetItemStatus(missing), 0x0A);
  EXPECT_EQ(bar->SetItemStatus(missing, 0x05), 0);
  EXPECT_EQ(bar->GetItemStatus(bar->FindItem(nullptr, "Menu\\Item")), 0x0A);
}

TEST_F(MenubarTreeTest, NewItemFollowsTheGreatestNumber) {
  EXPECT_STREQ(bar->NewItem(nullptr)->GetName(), "0");
  Root()->CreateNode("5");
  Root()->CreateNode("x");  // not a number: counts as 0
  EXPECT_STREQ(bar->NewItem(nullptr)->GetName(), "6");
}

TEST_F(MenubarTreeTest, StatusRequests) {
  // Radio group 0 (first) .. 2 (last), then a radio item after the group's
  // end and a late group end with no new start before it.
  const int32_t types[] = {7, 3, 0xB, 3, 0xB, 1};
  IGCDBNode* menu = bar->AddSubmenu(nullptr, "Mode");
  for (int32_t t : types) bar->AddItem(menu, "x", t, 0x09, nullptr, 0);
  auto item = [&](int i) { return menu->GetChild(std::to_string(i).c_str()); };
  auto statuses = [&] {
    std::vector<int32_t> s;
    for (int i = 0; i < 6; ++i) s.push_back(bar->GetItemStatus(item(i)));
    return s;
  };
  auto reset = [&](int untickedItem) {
    for (int i = 0; i < 6; ++i) item(i)->GetLong("status")->SetValue(i == untickedItem ? 0x0A : 0x09);
  };

  // Ticking item 1 unticks the other radio items of its group only.
  reset(1);
  EXPECT_EQ(bar->SetItemStatus(item(1), 0x0A | 0x01), 0);
  EXPECT_EQ(statuses(), (std::vector<int32_t>{0x0A, 0x09, 0x0A, 0x09, 0x09, 0x09}));

  // The late group end belongs to the walk from item 0, which stops at item 2.
  reset(4);
  bar->SetItemStatus(item(4), 0x09);
  EXPECT_EQ(statuses(), (std::vector<int32_t>{0x0A, 0x0A, 0x0A, 0x09, 0x09, 0x09}));

  // Requests without the tick bit: a radio item loses its tick, a command keeps it.
  reset(-1);
  bar->SetItemStatus(item(1), 0x04);
  bar->SetItemStatus(item(5), 0x04);
  EXPECT_EQ(bar->GetItemStatus(item(1)), 0x06);
  EXPECT_EQ(bar->GetItemStatus(item(5)), 0x05);
  // The tick bit wins over the untick bit; enabling clears the disabled bit.
  bar->SetItemStatus(item(5), 0x0B);
  EXPECT_EQ(bar->GetItemStatus(item(5)), 0x09);
  bar->SetItemStatus(item(5), 0x02);
  EXPECT_EQ(bar->GetItemStatus(item(5)), 0x0A);
}

TEST_F(MenubarTreeTest, CommandIdsCountUpAndClearedOnesComeBackLast) {
  EXPECT_EQ(bar->RegisterCallback(nullptr), 0);
  bar->AddItem(nullptr, "M\\a", 1, 0x0A, spy.Callback().Get(), 0);
  bar->AddItem(nullptr, "M\\-", 0x20, 0x0A, nullptr, 0);
  bar->AddItem(nullptr, "M\\b", 1, 0x0A, spy.Callback().Get(), 0);
  bar->AddItem(nullptr, "M\\S\\c", 1, 0x0A, spy.Callback().Get(), 0);
  IGCDBNode* menu = bar->FindChild(nullptr, "M");
  EXPECT_EQ(Long(bar->FindItem(nullptr, "M\\a"), "callback_handle"), 1);
  EXPECT_EQ(Long(bar->FindItem(nullptr, "M\\-"), "callback_handle"), 0);
  EXPECT_EQ(Long(bar->FindItem(nullptr, "M\\b"), "callback_handle"), 2);
  EXPECT_EQ(Long(bar->FindItem(nullptr, "M\\S\\c"), "callback_handle"), 3);
  EXPECT_EQ(bar->FindItemByHandle(3, nullptr), bar->FindItem(nullptr, "M\\S\\c"));
  EXPECT_EQ(bar->FindItemByHandle(9, nullptr), nullptr);

  // Clearing drops the commands of the items and of their submenus.
  bar->ClearItems(menu);
  EXPECT_EQ(bar->GetCallbackCount(), 0u);
  EXPECT_EQ(bar->AddItem(menu, "d", 1, 0x0A, spy.Callback().Get(), 0), 0);
  EXPECT_EQ(Long(menu->GetChild("0"), "callback_handle"), 4);

  // Ids stay below 0x10000 and skip the screen-mode commands; freed ids
  // come back only after the unused ones, and with every id taken a command
  // gets none.
  std::vector<int32_t> ids;
  for (int32_t id; (id = bar->RegisterCallback(spy.Callback().Get())) != 0 && ids.size() < 70000;) ids.push_back(id);
  ASSERT_EQ(ids.size(), 0xFFFFu - 5 - 1);
  EXPECT_EQ(ids.front(), 5);
  EXPECT_EQ(std::vector<int32_t>(ids.end() - 4, ids.end()), (std::vector<int32_t>{0xFFFF, 1, 2, 3}));
  std::set<int32_t> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  EXPECT_EQ(*unique.rbegin(), 0xFFFF);
  for (int32_t reserved = 10000; reserved <= 10004; ++reserved) EXPECT_EQ(unique.count(reserved), 0u);
  bar->ClearItems(menu);
  EXPECT_EQ(bar->RegisterCallback(spy.Callback().Get()), 4);
}

TEST_F(MenubarTreeTest, ClearItemsKeepsItemsFrom200On) {
  for (int i = 0; i < 3; ++i) bar->AddItem(nullptr, "x", 1, 0x0A, nullptr, 0);
  Root()->CreateNode("200");
  bar->CreateHMenu();
  EXPECT_FALSE(bar->IsDirty());
  bar->ClearItems(Root());
  EXPECT_TRUE(bar->IsDirty());
  EXPECT_EQ(Root()->GetChild("0"), nullptr);
  EXPECT_EQ(Root()->GetChild("2"), nullptr);
  EXPECT_NE(Root()->GetChild("200"), nullptr);
}

TEST_F(MenubarTreeTest, NativeMenuShowsEachKindAsItsBitsSay) {
  IGCDBNode* sub = bar->AddSubmenu(nullptr, "Menu");
  struct Row {
    int32_t type, status;
    uint32_t wantType, wantState;
  };
  const Row rows[] = {
      {1, 0x09, MFT_STRING, MFS_CHECKED},           // ticked command
      {1, 0x05, MFT_STRING, MFS_GRAYED},            // greyed and ticked: no tick
      {3, 0x09, MFT_RADIOCHECK, MFS_CHECKED},       // radio
      {0x41, 0x0A, MFT_MENUBARBREAK, MFS_ENABLED},  // new column
      {0x20, 0x0A, MFT_SEPARATOR, MFS_ENABLED},     // separator
      {0x31, 0x0A, MFT_STRING, MFS_ENABLED},        // the submenu bit wins
      {0, 0x0A, 0, 0},                              // no kind: not shown
  };
  for (const Row& r : rows) bar->AddItem(sub, "t\tF1", r.type, r.status, spy.Callback().Get(), 0);
  // A gap in the numbers, and an item beyond the shown range.
  IGCDBNode* ten = sub->CreateNode("10");
  ten->GetString("string")->SetString("ten");
  ten->GetLong("type")->SetValue(1);
  sub->CreateNode("250")->GetLong("type")->SetValue(1);
  bar->AddItem(nullptr, "Grey", 0x10, 0, nullptr, 0);
  bar->FindItem(nullptr, "Grey")->GetLong("status")->SetValue(0x04);

  const HMENU menu = bar->CreateHMenu();
  ASSERT_EQ(platform::GetMenuItemCount(menu), 2);
  platform::MenuItem top;
  ASSERT_TRUE(platform::GetMenuItem(menu, 1, &top));
  EXPECT_EQ(top.state, MFS_GRAYED);
  EXPECT_NE(top.submenu, 0u);
  const HMENU popup = platform::GetSubMenu(menu, 0);
  ASSERT_EQ(platform::GetMenuItemCount(popup), 7);  // six rows shown, then item "10"
  for (int i = 0; i < 6; ++i) {
    platform::MenuItem got;
    ASSERT_TRUE(platform::GetMenuItem(popup, static_cast<uint32_t>(i), &got));
    EXPECT_EQ(got.type, rows[i].wantType) << i;
    EXPECT_EQ(got.state, rows[i].wantState) << i;
    EXPECT_EQ(got.submenu != 0, (rows[i].type & 0x10) != 0) << i;
    if (rows[i].type != 0x20) {
      EXPECT_EQ(got.text, "t\tF1") << i;
    }
    if ((rows[i].type & 0x30) == 0) {
      EXPECT_EQ(got.id, static_cast<uint32_t>(Long(sub->GetChild(std::to_string(i).c_str()), "callback_handle")));
    }
  }
  platform::MenuItem last;
  ASSERT_TRUE(platform::GetMenuItem(popup, 6, &last));
  EXPECT_EQ(last.text, "ten");
  platform::DestroyMenu(menu);
  EXPECT_FALSE(platform::IsMenu(popup));
}

}  // namespace
