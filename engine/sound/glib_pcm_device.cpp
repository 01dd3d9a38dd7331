/*
 * Runs the sound output device's lifetime. Init opens the platform output, makes the primary
 * buffer and sets it to 16-bit 44100 Hz stereo, hooks the window callback and timer, and creates
 * the root job; Shutdown stops every live object and then releases the root, the hook, the buffer
 * and the output. While there is no output, the Create methods hand out silent null objects that
 * never enter the live map, and CreateSoundBuffer fails. Each window timer tick runs one frame of
 * the job tree, and that frame is what drives streaming playback.
 */
#include "engine/sound/glib_pcm_device.h"

#include "engine/core/glib_helpers.h"
#include "engine/sound/glib_pcm_mem.h"
#include "engine/sound/glib_pcm_stream.h"
#include "platform/window.h"
#include "platform/window_messages.h"

// Shutdown leaves the live map, the callback and the window in place, so they are released here
// after it.
GLibPcmDevice::~GLibPcmDevice() {
  Shutdown();
  m_soundRoot.Reset();
  m_live.clear();
  m_callback.Reset();
  m_primary.reset();
  m_output.reset();
  m_window.Reset();
}

// A second Init drops the earlier window and buffers before opening the output again.
HRESULT GLibPcmDevice::Init(IGWindow* window) {
  m_window.Reset();
  m_primary.reset();
  m_output.reset();
  m_window = ref_ptr<IGWindow>(window);

  m_output = platform::audio::Device::Open();
  // With no output, Init returns before any callback, timer or job tree exists, and every later
  // Create call yields a null object.
  if (!m_output) {
    Shutdown();
    return E_FAIL;
  }
  GLibSoundBufferDesc desc;
  desc.flags = platform::audio::DSBCAPS_PRIMARYBUFFER;
  // The primary buffer is made through CreateSoundBuffer, so it too gets the software-mixing flag
  // and loses STATIC.
  if (SUCCEEDED(CreateSoundBuffer(&desc, &m_primary))) {
    SetPrimaryFormat(16, 44100, 2);
  } else {
    Shutdown();  // null objects from here on; the timer and job tree still come up
  }
  m_callback = GLibMakeCallback(&GLibPcmDevice::OnWindowMessage, this);
  if (m_window) {
    m_window->AddCallback(m_callback.Get());
    // Every WM_TIMER reaching the window ticks the sound tree.
    platform::SetTimer(m_window->GetHandle(), kTimerId, kTimerPeriodMs);
  }
  // The root is made even when no window was given, but with no window there is no timer, so
  // nothing ticks the tree.
  GLibCreateInstance(CLSID_GLibRootJob, m_soundRoot);
  return S_OK;
}

HRESULT GLibPcmDevice::Shutdown() {
  // Copy: Stop may not change the map, but a destructor elsewhere could.
  const auto live = m_live;
  // Stop on a stream only sets a request that its next Update turns into a fade-out; on a memory
  // sound it stops the buffer at once.
  for (const auto& [key, object] : live) object->Stop();
  // Without the job tree nothing would end a stream's looping buffer.
  for (const auto& [key, object] : live) {
    if (auto* stream = dynamic_cast<GLibPcmStream*>(object)) stream->StopPlaying();
  }
  // The root goes before the timer is killed; a tick that still arrives finds no root and does
  // nothing.
  m_soundRoot.Reset();
  if (m_window && m_callback) {
    m_window->RemoveCallback(m_callback.Get());
    platform::KillTimer(m_window->GetHandle(), kTimerId);
  }
  m_primary.reset();
  m_output.reset();
  return S_OK;
}

HRESULT GLibPcmDevice::SetPrimaryFormat(int32_t bits, int32_t rate, int32_t channels) {
  // A missing output or buffer, or any argument of zero or less, is ignored, and the call still
  // reports S_OK.
  if (m_output && m_primary && bits > 0 && rate > 0 && channels > 0) {
    GLibWaveFormat f = platform::codec::PcmFormat(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels),
                                                  static_cast<uint16_t>(bits));
    m_primary->SetFormat(f);
  }
  return S_OK;
}

HRESULT GLibPcmDevice::SetMasterVolume(int32_t volume) {
  if (volume == m_masterVolume) return S_OK;
  m_masterVolume = volume;
  const auto live = m_live;
  // Each live object gets its own volume back, so the new master is mixed in again. Streams only
  // store the value here and mix in the master on their next Update.
  for (const auto& [key, object] : live) object->SetVolume(object->GetVolume());
  return S_OK;
}

HRESULT GLibPcmDevice::CreatePcmMem(IGPcmMem** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  IGPcmMem* made = nullptr;
  // Null objects never enter the live map, so Shutdown and SetMasterVolume never reach them.
  if (!m_output) {
    made = new GLibNullPcmMem();
  } else {
    auto* mem = new GLibPcmMem(this);
    AddLive(mem);
    made = mem;
  }
  // The caller gets one reference; the live map holds only a raw pointer, which the object's
  // destructor removes.
  made->AddRef();
  *out = made;
  return S_OK;
}

HRESULT GLibPcmDevice::CreatePcmStream(IGPcmStream** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  IGPcmStream* made = nullptr;
  if (!m_output) {
    made = new GLibNullPcmStream();
  } else {
    auto* stream = new GLibPcmStream(this);
    AddLive(stream);
    made = stream;
  }
  made->AddRef();
  *out = made;
  return S_OK;
}

HRESULT GLibPcmDevice::CreateSoundBuffer(GLibSoundBufferDesc* desc, std::unique_ptr<GLibSoundBuffer>* out) {
  if (desc == nullptr || out == nullptr) return E_FAIL;
  if (!m_output) return E_FAIL;
  // Every buffer lives in host memory and is mixed by the processor.
  desc->flags = (desc->flags & ~platform::audio::DSBCAPS_STATIC) | platform::audio::DSBCAPS_LOCSOFTWARE;
  return m_output->CreateBuffer(*desc, out);
}

GLibRootJob* GLibPcmDevice::GetSoundJobRoot() {
  const GLibRootJobOps* ops = GLibGetRootJobOps();
  // Null before Init, after Shutdown, or when the root-job ops give no way to convert from
  // IUnknown.
  if (!m_soundRoot || ops == nullptr || ops->fromUnknown == nullptr) return nullptr;
  return ops->fromUnknown(m_soundRoot.Get());
}

LRESULT GLibPcmDevice::OnWindowMessage(HWND, uint32_t message, WPARAM, LPARAM, GLibWindowCallbackInfo&) {
  // Every other message passes through with 0.
  if (message == WM_TIMER) {
    const GLibRootJobOps* ops = GLibGetRootJobOps();
    GLibRootJob* root = GetSoundJobRoot();
    if (root != nullptr && ops->runFrame != nullptr) ops->runFrame(root);
  }
  return 0;
}

// Each duplicate is a new silent object carrying its own reference.
HRESULT GLibNullPcmMem::Duplicate(IGPcmMem** out) {
  if (out == nullptr) return E_FAIL;
  *out = new GLibNullPcmMem();
  (*out)->AddRef();
  return S_OK;
}
