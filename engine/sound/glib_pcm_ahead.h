// A piece of music opened and decoded before the frame that starts it. The
// file is opened, its loop and start set, and the bytes its lead needs read
// on the calling thread; a helper decodes the lead (the four seconds a
// stream's buffer holds) from those bytes in memory, so that no file is read
// off the calling thread. As a decoder it then first gives the bytes decoded
// ahead and goes on decoding from the file. A lead that would need bytes the
// helper was not given is dropped: the piece is decoded from the file as it
// plays, as it would have been.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/sound/ig_pcm.h"

class GLibPcmAheadWindow;

class GLibPcmAhead : public IGPcmDecoder {
  GLIB_IUNKNOWN_IMPL
 public:
  // Most bytes of lead decoded ahead, whatever the format asks.
  static constexpr uint32_t kMostLeadBytes = uint32_t(8) << 20;

  // `loop` and `startFrame` as the stream will be played (PlayEx with the
  // loop label, then Seek).
  GLibPcmAhead(const char* path, bool loop, int32_t startFrame);
  ~GLibPcmAhead() override;  // waits for the helper
  GLibPcmAhead(const GLibPcmAhead&) = delete;
  GLibPcmAhead& operator=(const GLibPcmAhead&) = delete;

  bool Matches(const char* path, bool loop, int32_t startFrame) const;
  // True once no call waits for the helper.
  bool IsReady() const;
  // Bytes held now: the lead and the file's bytes given to the helper.
  uint64_t HeldBytes() const { return m_lead.size() + m_heldSource; }
  // Bytes of the lead not handed out yet; waits for the helper.
  size_t LeadLeft() {
    Finish();
    return m_lead.size() - m_given;
  }

  // Open(null) keeps the file opened ahead (its result); another file is
  // opened as the plain decoder would.
  HRESULT Open(IGStream* file) override;
  HRESULT OpenFile(const char* path) override;
  HRESULT Close() override;
  // The loop and the seek the lead was decoded with leave it in place;
  // others drop it.
  HRESULT SetLoopFromLabel(bool loop) override;
  HRESULT SetLoop(bool loop, uint32_t loopStart) override;
  HRESULT Seek(uint32_t frame) override;
  int32_t Decode(void* dst, int32_t n) override;
  const GLibWaveFormat* GetOutputFormat() override;
  int32_t GetLengthMs() override;
  int32_t GetBufferBytes(int32_t seconds) override;

 private:
  void Start();
  // Waits for the helper; a lead it could not finish from its bytes is
  // dropped, with the decoder it wore out.
  void Finish();
  void DropLead();

  std::string m_path;
  bool m_loop;
  uint32_t m_start;
  ref_ptr<IGPcmDecoder> m_decoder;
  ref_ptr<GLibPcmAheadWindow> m_window;
  HRESULT m_opened = E_FAIL;
  std::vector<uint8_t> m_lead;
  size_t m_given = 0;  // bytes of the lead handed out
  uint64_t m_heldSource = 0;
  bool m_dropped = false;  // the lead no longer stands for the decoder's start
  std::thread m_helper;
  std::atomic<bool> m_done{false};
  int32_t m_decoded = 0;  // by the helper
};
