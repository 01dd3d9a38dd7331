// The preview pane of the save and load screen: the chosen slot's number, a
// thumbnail that opens into a full-size view when the mouse rests on it, the
// chapter title, the saved page's text and the execute button, which greets
// every newly chosen slot with a pulse and two expanding ghosts.
#pragma once

#include "engine/core/glib_counter.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/sprite/glib_text_sprite.h"
#include "game/screens/number_sprite.h"
#include "game/screens/save_slots.h"

// Registers the styles of the preview's page text and of its ruby: the face
// at 10 pixels with `decoration`, with the message window's picture glyphs
// shrunk as far as the preview's text is smaller than the message text. The
// text gets the emotion marks and the long dash, each as large as a letter
// of it; the ruby the emphasis dot, so that over a 10-pixel kanji it is a
// small dot clear of the kanji and of the next dot, not a disc as large as
// a letter.
void RegisterPreviewStyles(const char* face, const char* decoration);

class SaveExecButton : public PatternButtonEx {
 public:
  explicit SaveExecButton(bool loadFlag);
  ~SaveExecButton() override;

  void OnStateChanged() override;
  void StartPulse();

  int GetPulseState() const { return m_pulse.GetState(); }
  float GetScale() const { return m_scale; }

  // One ghost of the button: grows and fades out additively, then leaves.
  class doublesp : public GLibSpriteBg {
   public:
    doublesp(IGBg* picture, bool loadFlag);
    ~doublesp() override;
    void Update() override;
    GLibTimeCounter& Clock() { return m_clock; }

   private:
    GLibTimeCounter m_clock;
  };

 private:
  GLibTimeCounter m_pulse;
  int m_loadFlag;
  float m_scale = 1.0f;
};

class SaveDataPreview : public GLibSprite {
 public:
  class ThumbSprite : public GLibSpriteBg {
   public:
    ThumbSprite();
    ~ThumbSprite() override;

    void Update() override;
    void SetHitArea(int width, int height);
    virtual int SetSaveImage(IGBg* thumbnail, int cgNumber);
    // Drops the picture, the full-size view and its margins.
    void ClearSaveImage();

    GLibSpriteBg* GetView() { return m_view.Get(); }
    GLibSpriteBox* GetMargin(int i) { return m_margins[i].Get(); }
    int GetViewPhase() const { return m_viewClock.GetState(); }

   private:
    void DropView();

    RECT m_hover{0, 0, 0, 0};
    int m_hoverSize[2] = {0, 0};
    int m_viewSize[2] = {640, 480};
    int m_screenSize[2] = {800, 600};
    GLibTimeCounter m_viewClock;
    GLibTimeCounter m_hoverClock;
    ref_ptr<GLibSpriteBg> m_view;
    ref_ptr<GLibSpriteBox> m_margins[4];
  };

  SaveDataPreview(IGBg* layout, bool loadFlag);
  ~SaveDataPreview() override;

  void SetInfo(const AVGSaveDataInfo* record);

  const AVGSaveDataInfo& GetRecord() const { return m_record; }
  SaveExecButton* GetExecButton() { return m_exec.Get(); }
  GLibSpriteBg* GetFrame() { return m_frame.Get(); }
  NumberSprite* GetNumber() { return m_number.Get(); }
  ThumbSprite* GetThumbnail() { return m_thumb.Get(); }
  GLibTextSprite* GetTitleText() { return m_title.Get(); }
  GLibTextSprite* GetPageText() { return m_text.Get(); }

 private:
  bool m_loadFlag;
  AVGSaveDataInfo m_record;
  ref_ptr<GLibSpriteBg> m_frame;
  ref_ptr<NumberSprite> m_number;
  ref_ptr<GLibTextSprite> m_text;
  ref_ptr<GLibTextSprite> m_title;
  ref_ptr<SaveExecButton> m_exec;
  ref_ptr<ThumbSprite> m_thumb;
};
