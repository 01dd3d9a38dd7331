/*
 * Streams a decoded sound through a looping buffer that it keeps refilling. PlayEx arms the
 * decoder's loop and attaches a GLibPcmStreamJob to the device's job tree. The job's OnAttach
 * calls Start, which makes the buffer, decodes a lead and starts looping playback. Each later pass
 * of the job runs the stream's Update, which sets the fade-in, steady or fade-out volume and then
 * calls Refill. Refill zeroes the bytes the play cursor has passed and decodes more at the write
 * position, keeping the backlog of unplayed bytes under 90% of the buffer. When Update returns
 * false, the job detaches and the buffer is dropped.
 */
#include "engine/sound/glib_pcm_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/sound/glib_pcm_device.h"
#include "engine/storage/glib_stream_mng.h"
#include "platform/clock.h"

namespace audio = platform::audio;

namespace {

// "GLibPcmStream::CreateSoundBuffer()で失敗！:%x"
constexpr char kStreamBufferFailed[] = "\x47\x4c\x69\x62\x50\x63\x6d\x53\x74\x72\x65\x61\x6d\x3a\x3a\x43\x72\x65\x61\x74\x65\x53\x6f\x75\x6e\x64\x42\x75\x66\x66\x65\x72\x28\x29\x82\xc5\x8e\xb8\x94\x73\x81\x49\x3a\x25\x78";
// "サウンドバッファ確保 %d byte"
constexpr char kStreamBufferMade[] = "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x6f\x83\x62\x83\x74\x83\x40\x8a\x6d\x95\xdb\x20\x25\x64\x20\x62\x79\x74\x65";

// Streaming buffers: global focus, volume and frequency control.
constexpr uint32_t kStreamFlags = audio::DSBCAPS_GLOBALFOCUS | audio::DSBCAPS_CTRLVOLUME |
                                  audio::DSBCAPS_CTRLFREQUENCY | audio::DSBCAPS_LOCSOFTWARE |
                                  audio::DSBCAPS_STATIC;
// Refill skips decoding when its amount is this many bytes or fewer, so small cursor moves do not
// lock the buffer.
constexpr uint32_t kMinDecodeBytes = 1024;

// Millisecond clock; differences taken in uint32 stay correct across a wrap of the clock.
uint32_t Now() { return platform::ClockMilliseconds(); }

unsigned Address(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// The linear tween of the engine: from before t = 0, to from t = duration on.
float Linear(uint32_t duration, uint32_t t, float from, float to) {
  if (t >= duration) return to;
  const double w = static_cast<double>(t) / static_cast<double>(duration);
  return static_cast<float>(double(from) * (1.0 - w) + double(to) * w);
}

// Decoded bytes not yet played, never negative; for example, 48,000 decoded and 50,000 played
// gives 0.
int64_t Backlog(uint32_t decoded, uint32_t played) {
  return std::max<int64_t>(0, static_cast<int64_t>(decoded) - static_cast<int64_t>(played));
}
}  // namespace

// ---- the job ----

void GLibPcmStreamJob::OnAttach() {
  // Playback starts only here, when the job is attached, not in PlayEx itself.
  if (m_stream != nullptr) m_stream->Start();
}

void GLibPcmStreamJob::Update() {
  // A false Update means the stream has already stopped itself; a forgotten stream also ends the
  // job.
  if (m_stream == nullptr || !m_stream->Update()) Detach();
}

void GLibPcmStreamJob::OnDetach() {
  // Also stops playback when the job is removed by something else; on a stream that has already
  // stopped, StopPlaying only clears the flag.
  if (m_stream != nullptr) m_stream->StopPlaying();
  m_stream = nullptr;
}

// ---- the stream ----

GLibPcmStream::GLibPcmStream(GLibPcmDevice* device) : m_device(device) {}

GLibPcmStream::~GLibPcmStream() {
  Close();
  // Close comes first, so the job is detached before the object goes away.
  if (m_device) m_device->RemoveLive(this);
  m_buffer.reset();
  m_device.Reset();
  m_job.Reset();
  m_decoder.Reset();
}

HRESULT GLibPcmStream::Stop() {
  // Only a request: the next Update starts the fade-out, and the sound ends once more than
  // m_fadeOut ms have passed.
  m_stopRequested = true;
  return S_OK;
}

HRESULT GLibPcmStream::SetVolume(int32_t volume) {
  // Only stored; Update applies it, mixed with the master volume, on its next pass.
  m_volume = GLibClampVolume(volume);
  return S_OK;
}

HRESULT GLibPcmStream::SetFrequency(int32_t hz) {
  if (!m_buffer) return S_OK;
  return m_buffer->SetFrequency(static_cast<uint32_t>(hz));
}

HRESULT GLibPcmStream::SetPan(int32_t pan) {
  m_pan = pan;
  if (m_buffer) m_buffer->SetPan(pan);  // no pan control: refused, as intended
  return S_OK;
}

int32_t GLibPcmStream::GetFrequency() {
  uint32_t hz = 0;
  if (m_buffer) m_buffer->GetFrequency(&hz);
  return static_cast<int32_t>(hz);
}

HRESULT GLibPcmStream::Open(IGStream* file, IGPcmDecoder* decoder) {
  // Reopening closes first, which also ends any play in progress.
  Close();
  m_decoder = ref_ptr<IGPcmDecoder>(decoder);
  if (!m_decoder) GLibCreateInstance(CLSID_GLibPcmDecorder, m_decoder);
  if (!m_decoder || FAILED(m_decoder->Open(file))) return E_FAIL;
  m_opened = true;
  return S_OK;
}

HRESULT GLibPcmStream::OpenFile(const char* path, IGPcmDecoder* decoder) {
  ref_ptr<IGStream> file = GLibOpenStream(path);
  if (!file) return E_FAIL;
  return Open(file.Get(), decoder);
}

HRESULT GLibPcmStream::Seek(uint32_t frame) {
  // Before a successful Open the call is ignored and still returns S_OK.
  if (m_opened) m_decoder->Seek(frame);
  return S_OK;
}

HRESULT GLibPcmStream::PlayEx(bool loop, int32_t loopStart) {
  m_loop = loop;
  m_stopRequested = false;
  // A stream that cannot play does not count as playing.
  if (!m_opened) return E_FAIL;
  m_playing = true;
  // A loopStart of -1 takes the loop point from the decoder's label; any other value goes to
  // SetLoop as given.
  if (loopStart == -1) {
    m_decoder->SetLoopFromLabel(loop);
  } else {
    m_decoder->SetLoop(loop, static_cast<uint32_t>(loopStart));
  }
  // Each play begins with a fade-in.
  m_fadeState = 0;
  // A job of an earlier play leaves first; it no longer reaches this stream.
  DropJob();
  m_job.Reset(new GLibPcmStreamJob(this));
  m_job->SetKeepAlive();
  const GLibRootJobOps* ops = GLibGetRootJobOps();
  GLibRootJob* root = m_device ? m_device->GetSoundJobRoot() : nullptr;
  // Without a root the job is never attached and nothing plays, yet PlayEx still reports S_OK.
  if (root != nullptr && ops->asJob != nullptr) ops->asJob(root)->AddChild(m_job.Get(), 0);
  return S_OK;
}

void GLibPcmStream::DropJob() {
  if (!m_job) return;
  m_job->ForgetStream();
  // Only a job still in the tree is detached; a job that detached itself has no parent.
  if (m_job->HasParent()) m_job->Detach();
  m_job.Reset();
}

HRESULT GLibPcmStream::Close() {
  // Stops first, while the buffer still exists, and then drops the job.
  if (m_job) {
    StopPlaying();
    DropJob();
  }
  if (m_decoder) m_decoder->Close();
  m_decoder.Reset();
  m_buffer.reset();
  m_opened = false;
  return S_OK;
}

HRESULT GLibPcmStream::SetFade(uint32_t fadeIn, uint32_t fadeOut) {
  m_fadeIn = fadeIn;
  m_fadeOut = fadeOut;
  return S_OK;
}

HRESULT GLibPcmStream::SetFadeIn(uint32_t ms) {
  m_fadeIn = ms;
  return S_OK;
}

HRESULT GLibPcmStream::SetFadeOut(uint32_t ms) {
  m_fadeOut = ms;
  return S_OK;
}

// Reads 0 when no decoder is open.
int32_t GLibPcmStream::GetLengthMs() { return m_decoder ? m_decoder->GetLengthMs() : 0; }

bool GLibPcmStream::CreateSoundBuffer(int32_t seconds) {
  m_carry = 0;
  m_writePos = 0;
  const GLibWaveFormat format = *m_decoder->GetOutputFormat();
  int64_t size = m_decoder->GetBufferBytes(seconds);
  // The decoder's size for the given seconds is cut to whole frames; for example, 352,801 bytes
  // with blockAlign 4 becomes 352,800.
  if (format.blockAlign != 0) size -= size % format.blockAlign;
  m_size = static_cast<uint32_t>(std::max<int64_t>(size, 0));
  GLibSoundBufferDesc desc;
  desc.flags = kStreamFlags;
  desc.bufferBytes = m_size;
  desc.format = &format;
  // A zero size or a missing device fails without asking for a buffer, and the trace then shows
  // E_FAIL.
  const HRESULT hr = (m_device && m_size != 0) ? m_device->CreateSoundBuffer(&desc, &m_buffer) : E_FAIL;
  if (FAILED(hr)) {
    GLibTrace(GLibDefaultTrace, kStreamBufferFailed, static_cast<unsigned>(hr));
    m_buffer.reset();
    m_size = 0;
    return false;
  }
  GLibTrace(GLibDefaultTrace, kStreamBufferMade, static_cast<int>(m_size));
  return true;  // a new buffer holds silence
}

bool GLibPcmStream::Start() {
  // The counters restart, so a replay measures its position from zero.
  m_bytesPlayed = m_lastCursor = m_size = 0;
  m_fadeState = 0;
  if (!CreateSoundBuffer(kBufferSeconds)) {
    // Failure marks the stream as unopened, so a later Update stops it and PlayEx returns E_FAIL
    // until the next Open.
    m_opened = false;
    return false;
  }
  Prefill();
  m_fadeStart = Now();
  // Starts muted; the Update call below sets the fade-in level at once.
  m_buffer->SetVolume(-10000);
  m_buffer->SetPan(m_pan);
  m_buffer->Play(audio::DSBPLAY_LOOPING);  // the stream decides when the sound ends
  GLibTrace(GLibDefaultTrace, "Begin PcmStream %08x", Address(this));
  m_playing = true;
  Update();
  return true;
}

void GLibPcmStream::Prefill() {
  m_buffer->SetCurrentPosition(0);
  m_carry = m_writePos = m_lastCursor = m_bytesDecoded = m_bytesPlayed = 0;
  // Two seconds of lead; a piece of music a page starts was decoded before
  // its frame (GLibPcmAhead), so this costs that frame a copy.
  DecodeAhead(m_size / 2);
  m_lastRefill = Now();
}

bool GLibPcmStream::DecodeAhead(uint32_t n) {
  if (n == 0) return true;
  // room keeps the backlog at or under 90% of the buffer, and bytes still owed from an earlier
  // short or clipped write (m_carry) are added after that cap. Example: size 100,000, backlog
  // 30,000 and n 50,000 give room 60,000, so n stays 50,000 plus the carry.
  const int64_t room = std::max<int64_t>(0, int64_t{9} * m_size / 10 - Backlog(m_bytesDecoded, m_bytesPlayed));
  n = static_cast<uint32_t>(std::min<int64_t>(n, room)) + m_carry;
  m_carry = 0;
  // A write never crosses the end of the buffer; the part past the end is carried to the next
  // call. Example: size 100,000, write position 90,000, n 25,000: 10,000 bytes are written now and
  // 15,000 are carried.
  if (static_cast<uint64_t>(m_writePos) + n > m_size) {
    m_carry = n - (m_size - m_writePos);
    n = m_size - m_writePos;
  }
  void* p1 = nullptr;
  uint32_t n1 = 0;
  if (n == 0) return false;  // no room yet
  if (FAILED(m_buffer->Lock(m_writePos, n, &p1, &n1, nullptr, nullptr, 0))) {
    // A failed lock or unlock stops the buffer, and no bytes are counted as decoded.
    m_buffer->Stop();
    return false;
  }
  int32_t got = m_decoder->Decode(p1, static_cast<int32_t>(n1));
  got = std::clamp<int32_t>(got, 0, static_cast<int32_t>(n1));
  // A short decode zero-fills the rest of the locked region; a decode that returned nothing leaves
  // the region as it was.
  if (got > 0 && static_cast<uint32_t>(got) < n1) std::memset(static_cast<uint8_t*>(p1) + got, 0, n1 - got);
  if (FAILED(m_buffer->Unlock(p1, n1, nullptr, 0))) {
    m_buffer->Stop();
    return false;
  }
  const auto now = static_cast<uint32_t>(got);
  // The write position advances only by what was decoded; the shortfall becomes carry and is asked
  // for again on the next call.
  m_writePos = (m_writePos + now) % m_size;
  if (now < n) m_carry = n - now;
  m_bytesDecoded += now;
  // Returns false at the end of the data; Refill ignores this, and its own byte counts decide when
  // a non-looping stream ends.
  return now > 0;
}

void GLibPcmStream::ZeroRange(uint32_t offset, uint32_t bytes) {
  void* p1 = nullptr;
  uint32_t n1 = 0;
  // Each lock stays inside the buffer, because ClearPlayed splits wrapped ranges so that none
  // crosses the end.
  if (bytes == 0 || FAILED(m_buffer->Lock(offset, bytes, &p1, &n1, nullptr, nullptr, 0))) return;
  std::memset(p1, 0, n1);
  m_buffer->Unlock(p1, n1, nullptr, 0);
}

void GLibPcmStream::ClearPlayed(uint32_t from, uint32_t to) {
  // Example: with size 100,000, a range from 90,000 to 5,000 zeroes 90,000 to 100,000 and then 0
  // to 5,000.
  if (to >= from) {
    ZeroRange(from, to - from);
  } else {
    ZeroRange(from, m_size - from);
    ZeroRange(0, to);
  }
}

bool GLibPcmStream::Refill() {
  uint32_t cursor = 0;
  uint32_t write = 0;
  m_buffer->GetCurrentPosition(&cursor, &write);
  // No cursor movement means nothing to do, and the stream keeps going.
  if (cursor == m_lastCursor) return true;
  // Handles the wrap: last cursor 95,000, cursor 3,000 and size 100,000 give 8,000 bytes played.
  const uint32_t played = cursor > m_lastCursor ? cursor - m_lastCursor : m_size - m_lastCursor + cursor;
  // Small moves wait without advancing m_lastCursor, so they add up until a later check passes the
  // minimum.
  if (played < kRefillMinBytes) return true;
  // Played bytes become silence, so a looping buffer that decoding falls behind replays zeros, not
  // old sound.
  ClearPlayed(m_lastCursor, cursor);
  m_bytesPlayed += played;
  m_lastRefill = Now();
  m_lastCursor = cursor;
  const int64_t size = m_size;
  const int64_t backlog = Backlog(m_bytesDecoded, m_bytesPlayed);
  // At most a quarter of the buffer, and never a backlog past 90% of it.
  const int64_t amount =
      std::min({size / 4, std::max<int64_t>(0, 9 * size / 10 - backlog), size - backlog - size / 10});
  if (amount > kMinDecodeBytes) DecodeAhead(static_cast<uint32_t>(amount));
  // A non-looping stream ends once more bytes have been played than were decoded, which means the
  // silence after the last sample has begun to play.
  return m_loop || m_bytesPlayed <= m_bytesDecoded;
}

void GLibPcmStream::ApplyVolume(int32_t level) {
  m_appliedLevel = level;
  if (m_buffer) m_buffer->SetVolume(GLibMixVolume(level, m_device ? m_device->GetMasterVolume() : 0));
}

bool GLibPcmStream::Update() {
  if (!m_playing) return false;
  if (!m_opened || !m_buffer) {
    StopPlaying();
    return false;
  }
  const uint32_t now = Now();
  const uint32_t since = now - m_fadeStart;
  // The volume's distance above -10000, which the fades scale. Example: volume -2000 gives 8000,
  // so the fade-in starts at 0.6 × 8000 − 10000 = −5200.
  const float above = static_cast<float>(m_volume + 10000);
  switch (m_fadeState) {
    case 0: {
      const uint32_t elapsed = std::min(m_fadeIn, since);
      const float factor = Linear(m_fadeIn, elapsed, 0.6f, 1.0f);
      ApplyVolume(static_cast<int32_t>(factor * above - 10000.0f));
      // Switches to the steady state only once since passes m_fadeIn; with m_fadeIn at 0, the
      // first pass plays at full level through Linear.
      if (since > m_fadeIn) m_fadeState = 1;
      break;
    }
    case 1:
      ApplyVolume(m_volume);
      break;
    default: {
      const uint32_t elapsed = std::min(m_fadeOut, since);
      // The fade-out factor falls from 1.0 to 0.6. Example: halfway through, d is 0.2, so volume
      // -2000 becomes 0.8 × 8000 − 10000 = −3600. Once the time has passed, the sound is cut off
      // instead of fading further.
      const float d = Linear(m_fadeOut, elapsed, 0.0f, 0.4f);
      ApplyVolume(static_cast<int32_t>((1.0f - d) * above - 10000.0f));
      if (since > m_fadeOut) {
        StopPlaying();
        return false;
      }
      break;
    }
  }
  // Refill runs only after the volume is set, and its false result stops the stream.
  if (!Refill()) {
    StopPlaying();
    return false;
  }
  if (m_stopRequested) {
    // A repeated Stop does not restart a fade already under way. The fade starts on this pass's
    // clock, so its volume first changes on the next Update.
    if (m_fadeState != 2) m_fadeStart = now;
    m_fadeState = 2;
  }
  return true;
}

bool GLibPcmStream::StopPlaying() {
  // Drops the buffer, so a new play must go through Start again. On a stream that is not playing,
  // the stop and the trace are skipped.
  if (m_playing) {
    if (m_buffer) m_buffer->Stop();
    m_buffer.reset();
    GLibTrace(GLibDefaultTrace, "End PcmStream %08x", Address(this));
  }
  m_playing = false;
  return true;
}

HRESULT GLibPcmStream::GetLevels(GLibPcmLevels* levels) {
  // Returns 1 (S_FALSE), not a failure code, when there is nothing to measure.
  if (levels == nullptr || !m_decoder) return 1;
  const GLibWaveFormat& f = *m_decoder->GetOutputFormat();
  // At most 8 channels are reported.
  const int32_t channels = std::min<int32_t>(f.channels, 8);
  if (levels->request & 2) levels->channels = channels;

  const uint32_t bytesPerSample = f.bitsPerSample / 8u;
  const uint32_t frameBytes = bytesPerSample * static_cast<uint32_t>(f.channels);
  std::vector<uint8_t> frames;
  if (m_buffer && frameBytes != 0 && channels > 0) {
    uint32_t cursor = 0;
    uint32_t write = 0;
    m_buffer->GetCurrentPosition(&cursor, &write);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    // Reads up to 100 frames from the play cursor; when the lock wraps past the end, its second
    // region from the buffer start is appended.
    const uint32_t want = std::min(frameBytes * 100, m_size);
    if (SUCCEEDED(m_buffer->Lock(cursor, want, &p1, &n1, &p2, &n2, 0))) {
      frames.assign(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
      if (p2 != nullptr) frames.insert(frames.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
      m_buffer->Unlock(p1, n1, p2, n2);
    }
  }
  const size_t count = frameBytes == 0 ? 0 : frames.size() / frameBytes;
  if (count > 0) {
    // Each sample as signed 16 bits: its two most significant bytes; 8-bit
    // samples are unsigned and are centred first.
    auto sample = [&](size_t frame, int32_t ch) -> int32_t {
      const uint8_t* p = frames.data() + frame * frameBytes + static_cast<size_t>(ch) * bytesPerSample;
      if (bytesPerSample == 1) return (static_cast<int32_t>(p[0]) - 128) * 256;
      // Example: a 24-bit sample with bytes 0x00 0x34 0x12 reads as 0x1234.
      return static_cast<int16_t>(p[bytesPerSample - 2] | (p[bytesPerSample - 1] << 8));
    };
    if (levels->request & 4) {
      // current holds the samples of the first frame, the one at the play cursor.
      for (int32_t c = 0; c < channels; ++c) levels->current[c] = sample(0, c);
    }
    const bool wantAverage = (levels->request & 8) != 0;
    const bool wantPeak = (levels->request & 0x10) != 0;
    if (wantAverage || wantPeak) {
      if (wantAverage) std::memset(levels->average, 0, sizeof(levels->average));
      if (wantPeak) std::memset(levels->peak, 0, sizeof(levels->peak));
      // Spans of 10, 50 and 100 frames from the cursor; each frame adds to every span it falls
      // inside.
      static constexpr size_t kSpans[3] = {10, 50, 100};
      for (size_t i = 0; i < std::min<size_t>(count, 100); ++i) {
        for (int32_t c = 0; c < channels; ++c) {
          const int32_t m = std::abs(sample(i, c));
          for (int b = 0; b < 3; ++b) {
            if (i >= kSpans[b]) continue;
            if (wantAverage) levels->average[b][c] += m;
            if (wantPeak) levels->peak[b][c] = std::max(levels->peak[b][c], m);
          }
        }
      }
      if (wantAverage) {
        for (int b = 0; b < 3; ++b) {
          // Each sum is divided by the span length, not by the number of frames read.
          for (int32_t c = 0; c < channels; ++c) levels->average[b][c] /= static_cast<int32_t>(kSpans[b]);
        }
      }
    }
  }
  if (levels->request & 1) {
    // Position in ms is the bytes played plus the time since the last refill counted them.
    // Example: 176,400 bytes at 176,400 bytes a second, read 30 ms after the refill, gives 1030.
    int64_t ms = f.avgBytesPerSec == 0 ? 0 : int64_t{m_bytesPlayed} * 1000 / f.avgBytesPerSec;
    if (m_lastRefill != UINT32_MAX) ms += Now() - m_lastRefill;
    levels->position = static_cast<int32_t>(ms);
  }
  return S_OK;
}
