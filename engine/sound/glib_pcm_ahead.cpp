#include "engine/sound/glib_pcm_ahead.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "engine/core/glib_helpers.h"
#include "engine/sound/glib_pcm_decoder.h"
#include "engine/sound/glib_pcm_stream.h"
#include "engine/storage/glib_stream_mng.h"

// The file as the decoder reads it: the bytes [from, to) in memory, the
// others from the file only while the window is attached. A read there
// while it is not (on the helper) comes back short and is noted.
class GLibPcmAheadWindow : public IGStream {
  GLIB_IUNKNOWN_IMPL
 public:
  explicit GLibPcmAheadWindow(IGStream* file) : m_file(file), m_size(file->GetSize()) {}

  // Reads [from, to) of the file into memory and detaches; false when the
  // file gives fewer bytes.
  bool Capture(uint32_t from, uint32_t to) {
    m_bytes.assign(to > from ? to - from : 0, 0);
    m_file->Seek(from);
    if (!m_bytes.empty() && m_file->Read(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())) != m_bytes.size()) {
      m_bytes.clear();
      return false;
    }
    m_from = from;
    m_attached = false;
    return true;
  }
  // Everything read from the file again; the bytes in memory go.
  void Attach() {
    m_attached = true;
    std::vector<uint8_t>().swap(m_bytes);
  }
  bool Overran() const { return m_overran; }

  uint32_t Read(void* buffer, uint32_t size) override {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size && m_pos < m_size) {
      const uint32_t want = std::min(size - done, m_size - m_pos);
      const uint64_t end = uint64_t(m_from) + m_bytes.size();
      uint32_t got = 0;
      if (m_pos >= m_from && m_pos < end) {
        got = static_cast<uint32_t>(std::min<uint64_t>(want, end - m_pos));
        std::memcpy(out + done, m_bytes.data() + (m_pos - m_from), got);
      } else if (m_attached) {
        m_file->Seek(m_pos);
        got = m_file->Read(out + done, want);
      } else {
        m_overran = true;
      }
      if (got == 0) break;
      done += got;
      m_pos += got;
    }
    return done;
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  uint32_t Seek(uint32_t position) override {
    m_pos = std::min(position, m_size);
    return m_pos;
  }
  uint32_t GetSize() override { return m_size; }
  uint32_t GetPosition() override { return m_pos; }

 private:
  ref_ptr<IGStream> m_file;
  uint32_t m_size;
  uint32_t m_pos = 0;
  uint32_t m_from = 0;
  std::vector<uint8_t> m_bytes;
  bool m_attached = true;
  bool m_overran = false;
};

GLibPcmAhead::GLibPcmAhead(const char* path, bool loop, int32_t startFrame)
    : m_path(path != nullptr ? path : ""), m_loop(loop), m_start(static_cast<uint32_t>(std::max(startFrame, 0))) {
  try {
    Start();
  } catch (const std::bad_alloc&) {
    // Left to the plain decoding from the file.
    m_lead.clear();
    m_heldSource = 0;
    m_dropped = true;
  }
}

GLibPcmAhead::~GLibPcmAhead() {
  if (m_helper.joinable()) m_helper.join();
}

bool GLibPcmAhead::Matches(const char* path, bool loop, int32_t startFrame) const {
  return path != nullptr && strcasecmp(path, m_path.c_str()) == 0 && loop == m_loop &&
         static_cast<uint32_t>(std::max(startFrame, 0)) == m_start;
}

bool GLibPcmAhead::IsReady() const { return !m_helper.joinable() || m_done.load(std::memory_order_acquire); }

void GLibPcmAhead::Start() {
  ref_ptr<IGStream> file = GLibOpenStream(m_path.c_str());
  GLibCreateInstance(CLSID_GLibPcmDecorder, m_decoder);
  if (!file || !m_decoder) return;
  m_window = ref_ptr<GLibPcmAheadWindow>(new GLibPcmAheadWindow(file.Get()));
  m_opened = m_decoder->Open(m_window.Get());
  if (FAILED(m_opened)) return;
  // As the stream will be played.
  m_decoder->SetLoopFromLabel(m_loop);
  m_decoder->Seek(m_start);
  auto* plain = dynamic_cast<GLibPcmDecorder*>(m_decoder.Get());
  GLibWavStream* wav = plain != nullptr ? plain->GetWav() : nullptr;
  const GLibWaveFormat& out = *m_decoder->GetOutputFormat();
  int64_t lead = std::clamp<int64_t>(m_decoder->GetBufferBytes(GLibPcmStream::kBufferSeconds), 0, kMostLeadBytes);
  if (out.blockAlign != 0) lead -= lead % out.blockAlign;
  if (wav == nullptr || lead == 0) return;

  // The file's bytes the lead needs: PCM as it is; other formats at twice
  // their stated rate, never more than the lead itself, and a margin for
  // the coder's own reading ahead. A short sound is taken whole, so that
  // its loop lies within them too.
  const std::vector<uint8_t>& block = wav->GetFormatBlock();
  const GLibWaveFormat source = platform::codec::ReadWaveFormat(block.data(), block.size());
  constexpr uint64_t kMargin = 64u << 10;
  const uint64_t need = source.tag == platform::codec::kFormatPcm
                            ? uint64_t(lead)
                            : std::min<uint64_t>(uint64_t(lead), uint64_t(source.avgBytesPerSec) * 2 *
                                                                     GLibPcmStream::kBufferSeconds) +
                                  kMargin;
  const uint64_t data = wav->GetDataOffset(), size = wav->GetSize(), at = data + wav->GetPosition();
  const uint64_t from = size <= need ? data : at;
  const uint64_t to = std::min(data + size, from + need);
  if (!m_window->Capture(static_cast<uint32_t>(from), static_cast<uint32_t>(to))) {
    m_window->Attach();
    return;
  }
  m_heldSource = to - from;
  m_lead.assign(static_cast<size_t>(lead), 0);
  auto decode = [this] {
    try {
      m_decoded = m_decoder->Decode(m_lead.data(), static_cast<int32_t>(m_lead.size()));
    } catch (...) {
      m_decoded = -1;
    }
    m_done.store(true, std::memory_order_release);
  };
  try {
    m_helper = std::thread(decode);
  } catch (const std::system_error&) {
    decode();  // no thread to spare
  }
}

void GLibPcmAhead::Finish() {
  if (m_helper.joinable()) m_helper.join();
  if (!m_window) return;
  ref_ptr<GLibPcmAheadWindow> window = std::move(m_window);
  window->Attach();
  m_heldSource = 0;
  const bool tried = !m_lead.empty();
  if (tried && !window->Overran() && m_decoded > 0) {
    m_lead.resize(static_cast<size_t>(m_decoded));
    return;
  }
  DropLead();
  if (!tried) return;
  // The decoder met the end of the bytes it was given as if the file ended
  // there (or failed): one made afresh reads the file itself.
  ref_ptr<IGPcmDecoder> fresh;
  GLibCreateInstance(CLSID_GLibPcmDecorder, fresh);
  if (!fresh) return;
  m_decoder = fresh;
  m_opened = m_decoder->Open(window.Get());
  if (FAILED(m_opened)) return;
  m_decoder->SetLoopFromLabel(m_loop);
  m_decoder->Seek(m_start);
}

void GLibPcmAhead::DropLead() {
  std::vector<uint8_t>().swap(m_lead);
  m_given = 0;
  m_dropped = true;
}

HRESULT GLibPcmAhead::Open(IGStream* file) {
  Finish();
  if (file == nullptr) return m_opened;
  DropLead();
  if (!m_decoder) GLibCreateInstance(CLSID_GLibPcmDecorder, m_decoder);
  if (!m_decoder) return E_FAIL;
  m_opened = m_decoder->Open(file);
  return m_opened;
}

HRESULT GLibPcmAhead::OpenFile(const char* path) {
  Finish();
  DropLead();
  if (!m_decoder) GLibCreateInstance(CLSID_GLibPcmDecorder, m_decoder);
  if (!m_decoder) return E_FAIL;
  m_opened = m_decoder->OpenFile(path);
  return m_opened;
}

HRESULT GLibPcmAhead::Close() {
  Finish();
  DropLead();
  return m_decoder ? m_decoder->Close() : S_OK;
}

HRESULT GLibPcmAhead::SetLoopFromLabel(bool loop) {
  Finish();
  if (!m_decoder) return S_OK;
  if (!m_dropped && loop == m_loop) return S_OK;
  // The lead was decoded with the other loop: decoded afresh from its start
  // when none of it was given yet.
  const bool fresh = !m_dropped && m_given == 0;
  DropLead();
  m_loop = loop;
  m_decoder->SetLoopFromLabel(loop);
  if (fresh) m_decoder->Seek(m_start);
  return S_OK;
}

HRESULT GLibPcmAhead::SetLoop(bool loop, uint32_t loopStart) {
  Finish();
  if (!m_decoder) return S_OK;
  const bool fresh = !m_dropped && m_given == 0;
  DropLead();
  m_decoder->SetLoop(loop, loopStart);
  if (fresh) m_decoder->Seek(m_start);
  return S_OK;
}

HRESULT GLibPcmAhead::Seek(uint32_t frame) {
  Finish();
  if (!m_decoder) return S_OK;
  if (!m_dropped && m_given == 0 && frame == m_start) return S_OK;
  DropLead();
  return m_decoder->Seek(frame);
}

int32_t GLibPcmAhead::Decode(void* dst, int32_t n) {
  Finish();
  if (dst == nullptr || n <= 0) return 0;
  int32_t done = 0;
  if (m_given < m_lead.size()) {
    done = static_cast<int32_t>(std::min<size_t>(size_t(n), m_lead.size() - m_given));
    std::memcpy(dst, m_lead.data() + m_given, size_t(done));
    m_given += size_t(done);
    if (m_given == m_lead.size()) DropLead();
  }
  if (done < n && m_decoder) {
    const int32_t more = m_decoder->Decode(static_cast<uint8_t*>(dst) + done, n - done);
    done += std::max(more, 0);
  }
  return done;
}

const GLibWaveFormat* GLibPcmAhead::GetOutputFormat() {
  Finish();
  static const GLibWaveFormat none{};
  return m_decoder ? m_decoder->GetOutputFormat() : &none;
}

int32_t GLibPcmAhead::GetLengthMs() {
  Finish();
  return m_decoder ? m_decoder->GetLengthMs() : 0;
}

int32_t GLibPcmAhead::GetBufferBytes(int32_t seconds) {
  Finish();
  return m_decoder ? m_decoder->GetBufferBytes(seconds) : 0;
}
