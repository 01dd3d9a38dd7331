// The save slots: one slot's record, the picture-region button, the slot
// button that shows number, thumbnail, date and chapter title of its file,
// and a page of ten slots that reads its files when first shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_ui_button.h"
#include "game/screens/number_sprite.h"

class IGBg;
class IGCDBNode;

// 100-ns ticks since 1601, as two halves.
struct SaveFileTime {
  uint32_t low = 0;
  uint32_t high = 0;
  uint64_t Ticks() const { return (uint64_t(high) << 32) | low; }
};

struct AVGSaveDataInfo {
  virtual ~AVGSaveDataInfo() = default;

  bool loaded = false;
  ref_ptr<IGCDBNode> info;
  ref_ptr<IGBg> thumbnail;
  std::string path;
  SaveFileTime lastWrite;
  int number = 0;  // 0: no number shown
  bool exists = false;
};

// A button whose look is one "%parts" region of a picture, one pattern per state.
class PatternButtonEx : public GLibBasicButton {
 public:
  PatternButtonEx(IGBg* picture, int partIndex, const int patterns[6], bool noZoom, int type, bool activateOnRelease);
  ~PatternButtonEx() override;

  const std::string* GetTipText(int level) override;
  HRESULT SetTipText(const char* text) override;

 private:
  std::string m_label;
};

class AVGSaveDataItem : public PatternButtonEx {
 public:
  AVGSaveDataItem(int saveFlag, int number);
  ~AVGSaveDataItem() override;

  void SetVisible(bool visible) override;
  bool HandleInput(uint32_t inputFlags, IGMouse* mouse, IGInput* keys) override;

  void SetPath(const std::string& path) { m_record.path = path; }
  void Refresh();

  AVGSaveDataInfo* GetRecord() { return &m_record; }
  NumberSprite* GetNumberSprite() { return m_number.Get(); }
  GLibSpriteBg* GetThumbnailSprite() { return m_thumbnail.Get(); }
  GLibTextSprite* GetDateText() { return m_date.Get(); }
  GLibTextSprite* GetTitleText() { return m_title.Get(); }
  // The date line and title as last written (plain texts).
  const std::string& GetDateLine() const { return m_dateLine; }
  const std::string& GetTitleLine() const { return m_titleLine; }
  int GetTitleStyle() const { return m_titleStyle; }

 private:
  void DropShown();

  int m_saveFlag;
  AVGSaveDataInfo m_record;
  ref_ptr<NumberSprite> m_number;
  ref_ptr<GLibSpriteBg> m_thumbnail;
  ref_ptr<GLibTextSprite> m_date;
  ref_ptr<GLibTextSprite> m_title;
  std::string m_dateLine;
  std::string m_titleLine;
  int m_titleStyle = -1;  // 0 large, 1 middle, 2 small
};

class AVGSaveList : public GLibSprite {
 public:
  AVGSaveList(int slotCount, int page, int saveFlag);
  ~AVGSaveList() override;

  void Update() override;
  void SetVisible(bool visible) override;

  void SetItems(const std::vector<std::string>& paths, int columns, int rows, int cellWidth, int cellHeight);
  void SetItemsFromHistory(const char* headerTitle, int columns, int rows, int cellWidth, int cellHeight);
  AVGSaveDataInfo* GetSelectedInfo();
  AVGSaveDataInfo* RefreshItem(int number);

  const std::vector<ref_ptr<AVGSaveDataItem>>& GetSlots() const { return m_slots; }
  int GetPage() const { return m_page; }

 private:
  AVGSaveDataItem* MakeSlot(int i, int number, int columns, int cellWidth, int cellHeight);

  std::vector<ref_ptr<AVGSaveDataItem>> m_slots;
  int m_page;
  int m_saveFlag;
  bool m_scanned = false;
};

// Draws "pic/<conceal>" over a copy of the picture when the table gives the
// CG a non-empty concealing picture; otherwise the picture itself.
ref_ptr<IGBg> SaveConcealCg(IGBg* picture, int cgNumber);
