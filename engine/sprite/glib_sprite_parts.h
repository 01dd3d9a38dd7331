// Widgets name their state ("off", "on", "focus", "disable"); the parts
// sprite keeps the active names and the pattern sprites show the picture
// cell that belongs to them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_bg.h"

class IGBg;

// Indices of a widget's state patterns.
enum GLibStatePattern : int {
  GLIB_PATTERN_OFF = 0,
  GLIB_PATTERN_ON = 1,
  GLIB_PATTERN_OFF_FOCUS = 2,
  GLIB_PATTERN_ON_FOCUS = 3,
  GLIB_PATTERN_DISABLE = 4,
  GLIB_PATTERN_DISABLE_ON = 5,
  GLIB_PATTERN_COUNT = 6,
};

class GLibSpriteParts : public GLibSprite {
 public:
  GLibSpriteParts();
  ~GLibSpriteParts() override;

  // Lists are "|"-separated names; empty names are skipped.
  virtual HRESULT SetParts(const char* list);
  virtual HRESULT AddParts(const char* list);
  virtual HRESULT RemoveParts(const char* list);
  // The n-th active name in byte order; null out of range.
  virtual const char* GetPartName(int n);
  virtual bool HasPart(const char* name);
  virtual int GetPartListCount();
  virtual bool IsAnimating();

 protected:
  // The state pattern that the active names choose, or -1 for none.
  int ChooseStatePattern(const int32_t* patterns);

  std::vector<std::string> m_partList;
  std::set<std::string> m_activeParts;
};

// Fills the patterns left at -1 from "off" and "on".
void GLibFillStatePatterns(int32_t* out, const int* in);

class GLibSpritePattern : public GLibSpriteParts {
 public:
  GLibSpritePattern(IGBg* image, int partsIndex, const int statePatterns[6]);
  ~GLibSpritePattern() override;

  void Update() override;
  virtual HRESULT SelectPattern(int n);

  GLibSpriteBg* GetImageSprite() { return m_imageSprite.Get(); }
  const std::vector<RECT>& GetPatternRects() const { return m_patternRects; }

 private:
  int32_t m_statePatterns[GLIB_PATTERN_COUNT];
  ref_ptr<IGBg> m_image;
  ref_ptr<GLibSpriteBg> m_imageSprite;
  std::vector<RECT> m_patternRects;
};

class GLibSpritePatternEx : public GLibSpriteParts {
 public:
  // direct: show the cell as it is; otherwise a nine-slice picture of the
  // sprite's size is composed from it.
  GLibSpritePatternEx(IGBg* image, int partsIndex, const int statePatterns[6], bool direct);
  ~GLibSpritePatternEx() override;

  void Update() override;
  virtual HRESULT SelectPattern(int n);

  GLibSpriteBg* GetImageSprite() { return m_imageSprite.Get(); }
  const std::vector<RECT>& GetPatternRects() const { return m_patternRects; }
  // How many pictures were composed so far.
  int GetComposeCount() const { return m_composeCount; }
  void GetZoomMargins(RECT* out) const { *out = m_zoom; }
  bool GetStretchEdges() const { return m_stretchEdges != 0; }
  bool GetStretchCentre() const { return m_stretchCentre != 0; }

 private:
  uint8_t m_direct;
  int32_t m_statePatterns[GLIB_PATTERN_COUNT];
  ref_ptr<IGBg> m_image;
  ref_ptr<IGBg> m_composed;
  ref_ptr<GLibSpriteBg> m_imageSprite;
  std::vector<RECT> m_patternRects;
  uint8_t m_stretchEdges = 1;
  uint8_t m_stretchCentre = 1;
  RECT m_zoom{0, 0, 0, 0};  // margins left, top, right, bottom
  int32_t m_currentPattern = -1;
  int m_composeCount = 0;
};
