/*
 * Loads a whole sound into one static sound buffer and plays it from the start. CreateSoundBuffer
 * decodes in fixed pieces into a byte vector, trims the result to whole frames, asks the device
 * for a buffer of exactly that size and copies the bytes in under a single lock. Play rewinds the
 * buffer and reapplies volume and pan each time, and the volume is mixed with the device's master
 * volume. Duplicate makes an unlisted object whose buffer is a byte copy of this one, so the same
 * sound can overlap itself.
 */
#include "engine/sound/glib_pcm_mem.h"

#include <cstring>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/sound/glib_pcm_device.h"
#include "engine/storage/glib_stream_mng.h"

namespace audio = platform::audio;

namespace {

// "PcmStream::CreateSoundBuffer()で失敗！:%x"
constexpr char kMemStreamBufferFailed[] = "\x50\x63\x6d\x53\x74\x72\x65\x61\x6d\x3a\x3a\x43\x72\x65\x61\x74\x65\x53\x6f\x75\x6e\x64\x42\x75\x66\x66\x65\x72\x28\x29\x82\xc5\x8e\xb8\x94\x73\x81\x49\x3a\x25\x78";
// "PCM ファイルがオープンできない  %08x"
constexpr char kMemOpenFailed[] = "\x50\x43\x4d\x20\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xc8\x82\xa2\x20\x20\x25\x30\x38\x78";
// "PcmMem::CreateSoundBuffer()で失敗！:%x  buffer size: %d "
constexpr char kMemBufferFailed[] = "\x50\x63\x6d\x4d\x65\x6d\x3a\x3a\x43\x72\x65\x61\x74\x65\x53\x6f\x75\x6e\x64\x42\x75\x66\x66\x65\x72\x28\x29\x82\xc5\x8e\xb8\x94\x73\x81\x49\x3a\x25\x78\x20\x20\x62\x75\x66\x66\x65\x72\x20\x73\x69\x7a\x65\x3a\x20\x25\x64\x20";
// "サウンドバッファ確保 %d byte"
constexpr char kMemBufferMade[] = "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x6f\x83\x62\x83\x74\x83\x40\x8a\x6d\x95\xdb\x20\x25\x64\x20\x62\x79\x74\x65";

// Static buffers: global focus, volume control, static.
constexpr uint32_t kStaticFlags = audio::DSBCAPS_GLOBALFOCUS | audio::DSBCAPS_CTRLVOLUME | audio::DSBCAPS_STATIC;
// Bytes asked of the decoder per call while a whole sound is loaded.
constexpr int32_t kDecodePiece = 10000;
}  // namespace

// live is false only for duplicates, which keeps them out of RemoveLive in the destructor.
GLibPcmMem::GLibPcmMem(GLibPcmDevice* device, bool live) : m_device(device), m_live(live) {}

GLibPcmMem::~GLibPcmMem() {
  m_dataSize = m_volume = 0;
  m_buffer.reset();
  // Removal from the device happens before the device reference is dropped, because RemoveLive
  // needs that reference.
  if (m_live && m_device) m_device->RemoveLive(this);
  m_device.Reset();
}

HRESULT GLibPcmMem::Play(bool loop) {
  if (!m_buffer) return E_FAIL;
  // Duplicates are not in the live map, so this is where they pick up a change of master volume.
  SetVolume(m_volume);
  m_buffer->SetPan(m_pan);  // no pan control: refused, as intended
  // Play always restarts from the first byte; there is no resume.
  m_buffer->SetCurrentPosition(0);
  return m_buffer->Play(loop ? audio::DSBPLAY_LOOPING : 0);
}

HRESULT GLibPcmMem::Stop() {
  if (m_buffer) {
    m_buffer->Stop();
    // Rewinds as well, so the next Play starts from zero.
    m_buffer->SetCurrentPosition(0);
  }
  return S_OK;
}

HRESULT GLibPcmMem::SetVolume(int32_t volume) {
  m_volume = volume;
  // Without a device the master volume counts as 0.
  if (m_buffer) m_buffer->SetVolume(GLibMixVolume(volume, m_device ? m_device->GetMasterVolume() : 0));
  return S_OK;
}

HRESULT GLibPcmMem::SetFrequency(int32_t hz) {
  // With no buffer the frequency is dropped, not kept for later, and GetFrequency then reads 0.
  if (!m_buffer) return S_OK;
  return m_buffer->SetFrequency(static_cast<uint32_t>(hz));
}

HRESULT GLibPcmMem::SetPan(int32_t pan) {
  m_pan = pan;
  if (m_buffer) m_buffer->SetPan(pan);
  return S_OK;
}

bool GLibPcmMem::IsPlaying() {
  uint32_t status = 0;
  // A failed status query counts as not playing.
  return m_buffer && SUCCEEDED(m_buffer->GetStatus(&status)) && (status & audio::DSBSTATUS_PLAYING) != 0;
}

int32_t GLibPcmMem::GetFrequency() {
  uint32_t hz = 0;
  if (m_buffer) m_buffer->GetFrequency(&hz);
  return static_cast<int32_t>(hz);
}

HRESULT GLibPcmMem::CreateSoundBuffer(IGStream* file, IGPcmDecoder* decoder) {
  ref_ptr<IGPcmDecoder> dec(decoder);
  // A null decoder means a default one is created here.
  if (!dec) GLibCreateInstance(CLSID_GLibPcmDecorder, dec);
  if (!dec || !m_device) return E_FAIL;
  if (FAILED(dec->Open(file))) {
    GLibTrace(GLibDefaultTrace, kMemOpenFailed, static_cast<unsigned>(reinterpret_cast<uintptr_t>(file)));
    return S_OK;  // stays silent; Play answers E_FAIL
  }
  // Decode the whole sound, no further than the largest buffer we make.
  std::vector<uint8_t> pcm;
  // Each step grows the vector by one piece and then shrinks it back to what was decoded. The loop
  // stops at the end of the data, on a decoder error, or when the next piece would pass
  // kMaxBufferBytes. For example, with a limit of 25,000 bytes, pieces at 0 and 10,000 fit, but
  // one at 20,000 would end at 30,000, so at most 20,000 bytes are kept.
  for (;;) {
    const size_t at = pcm.size();
    if (at + kDecodePiece > audio::kMaxBufferBytes) break;
    pcm.resize(at + kDecodePiece);
    const int32_t got = dec->Decode(pcm.data() + at, kDecodePiece);
    pcm.resize(at + static_cast<size_t>(got > 0 ? got : 0));
    if (got <= 0) break;
  }
  const GLibWaveFormat format = *dec->GetOutputFormat();
  // Drops any partial frame at the end; with blockAlign 4, a 10,002-byte result becomes 10,000.
  if (format.blockAlign != 0) pcm.resize(pcm.size() / format.blockAlign * format.blockAlign);

  GLibSoundBufferDesc desc;
  desc.flags = kStaticFlags;
  desc.bufferBytes = static_cast<uint32_t>(pcm.size());
  desc.format = &format;
  // Set before the buffer exists so the failure trace can print it, and cleared again on failure.
  m_dataSize = static_cast<int32_t>(pcm.size());
  const HRESULT hr = m_device->CreateSoundBuffer(&desc, &m_buffer);
  if (FAILED(hr)) {
    GLibTrace(GLibDefaultTrace, kMemBufferFailed, static_cast<unsigned>(hr),
              m_dataSize);
    m_buffer.reset();
    m_dataSize = 0;
    return E_FAIL;
  }
  GLibTrace(GLibDefaultTrace, kMemBufferMade, m_dataSize);
  void* p1 = nullptr;
  uint32_t n1 = 0;
  // A lock from offset 0 for the whole size needs no second region, so none is asked for.
  if (FAILED(m_buffer->Lock(0, desc.bufferBytes, &p1, &n1, nullptr, nullptr, 0))) {
    ReleaseBuffer();
    return E_FAIL;
  }
  std::memcpy(p1, pcm.data(), n1);
  if (FAILED(m_buffer->Unlock(p1, n1, nullptr, 0))) {
    ReleaseBuffer();
    GLibDefaultErrorBox.Printf("Unlock");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT GLibPcmMem::CreateSoundBufferFromFile(const char* path, IGPcmDecoder* decoder) {
  ref_ptr<IGStream> file = GLibOpenStream(path);
  if (!file) return E_FAIL;
  return CreateSoundBuffer(file.Get(), decoder);
}

HRESULT GLibPcmMem::ReleaseBuffer() {
  m_dataSize = m_volume = 0;
  m_buffer.reset();
  return S_OK;
}

HRESULT GLibPcmMem::Duplicate(IGPcmMem** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  // The copy is made with live set to false, so SetMasterVolume and Shutdown never reach it; its
  // Play reapplies the master volume instead.
  ref_ptr<GLibPcmMem> copy(new GLibPcmMem(m_device.Get(), false));
  const HRESULT hr = copy->DuplicateBuffer(this);
  // When the copy's buffer cannot be made, the local reference releases the copy and nothing is
  // handed out.
  if (hr != S_OK) return hr;
  return copy.CopyTo(reinterpret_cast<GLibPcmMem**>(out)) == S_OK ? S_OK : E_FAIL;
}

HRESULT GLibPcmMem::DuplicateBuffer(GLibPcmMem* source) {
  if (source == nullptr || !source->m_buffer || !m_device) return E_FAIL;
  GLibSoundBuffer* from = source->m_buffer.get();
  // Format and size come from the source buffer, so no decoder is needed again.
  const GLibWaveFormat format = from->GetFormat();
  GLibSoundBufferDesc desc;
  desc.flags = kStaticFlags;
  desc.bufferBytes = from->GetBufferBytes();
  desc.format = &format;
  const HRESULT hr = m_device->CreateSoundBuffer(&desc, &m_buffer);
  if (FAILED(hr)) {
    GLibTrace(GLibDefaultTrace, kMemStreamBufferFailed, static_cast<unsigned>(hr));
    m_buffer.reset();
    return E_FAIL;
  }
  GLibTrace(GLibDefaultTrace, kMemBufferMade, static_cast<int>(desc.bufferBytes));
  void* dst = nullptr;
  void* src = nullptr;
  uint32_t dn = 0;
  uint32_t sn = 0;
  if (FAILED(m_buffer->Lock(0, desc.bufferBytes, &dst, &dn, nullptr, nullptr, 0))) {
    ReleaseBuffer();
    return S_OK;
  }
  if (FAILED(from->Lock(0, desc.bufferBytes, &src, &sn, nullptr, nullptr, 0))) {
    m_buffer->Unlock(dst, dn, nullptr, 0);
    ReleaseBuffer();
    return S_OK;
  }
  // Copies the smaller of the two locked sizes.
  std::memcpy(dst, src, std::min(dn, sn));
  from->Unlock(src, sn, nullptr, 0);
  m_buffer->Unlock(dst, dn, nullptr, 0);
  return S_OK;
}
