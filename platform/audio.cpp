#include "platform/audio.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/backend.h"

namespace platform::audio {

namespace {

std::vector<AudioDriver*>& Drivers() {
  static std::vector<AudioDriver*> drivers;
  return drivers;
}

// Amplitude factor of a level in hundredths of a decibel; the floor is silence.
float Gain(int32_t hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

// One sample of frame `index`, channel `c`, as a float (exact).
template <int Bits, int Channels>
inline float SampleAt(const uint8_t* data, uint64_t index, int c) {
  const size_t at = static_cast<size_t>(index) * Channels + static_cast<size_t>(c);
  if constexpr (Bits == 8) {
    return static_cast<float>((static_cast<int>(data[at]) - 128) * 256);
  } else {
    int16_t v;
    std::memcpy(&v, data + 2 * at, 2);
    return static_cast<float>(v);
  }
}

// n output frames interpolated between source frames index and index + 1,
// both inside the data, from position pos on by step (32.32 fixed point):
// the per-frame formula without its per-frame checks.
template <int Bits, int Channels>
void Resample(const uint8_t* data, uint64_t pos, uint64_t step, size_t n, float left, float right,
              float* acc) {
  for (size_t k = 0; k < n; ++k, pos += step) {
    const uint64_t index = pos >> 32;
    const float frac = static_cast<float>(pos & 0xFFFFFFFFu) / 4294967296.0f;
    const float a0 = SampleAt<Bits, Channels>(data, index, 0);
    const float b0 = SampleAt<Bits, Channels>(data, index + 1, 0);
    const float s0 = a0 + (b0 - a0) * frac;
    float s1 = s0;
    if constexpr (Channels == 2) {
      const float a1 = SampleAt<Bits, Channels>(data, index, 1);
      const float b1 = SampleAt<Bits, Channels>(data, index + 1, 1);
      s1 = a1 + (b1 - a1) * frac;
    }
    acc[2 * k] += s0 * left;
    acc[2 * k + 1] += s1 * right;
  }
}

#if defined(__SSE2__)
// Half the output rate of 16-bit data, from a whole source frame: every
// source frame j gives frame j as it is and the midpoint toward frame j + 1
// (weights 0 and 0.5, so the same floats as the formula). `pairs` source
// frames, of which frame pairs is read too; returns the pairs done (a
// multiple of four for mono, two for stereo), the rest left to the caller.
template <int Channels>
size_t HalfRate16(const uint8_t* data, uint64_t index, size_t pairs, float left, float right, float* acc) {
  const __m128 gain = _mm_setr_ps(left, right, left, right);
  const __m128 half = _mm_set1_ps(0.5f);
  auto widen = [](__m128i v) {  // four int16 in the low half to four floats
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
  };
  const auto* src = reinterpret_cast<const int16_t*>(data) + index * Channels;
  constexpr size_t kStep = Channels == 1 ? 4 : 2;
  size_t j = 0;
  for (; j + kStep <= pairs; j += kStep, src += 4, acc += 4 * kStep) {
    const __m128 a = widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
    const __m128 b = widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + Channels)));
    const __m128 m = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), half));
    if constexpr (Channels == 1) {
      const __m128 lo = _mm_unpacklo_ps(a, m);  // a0 m0 a1 m1
      const __m128 hi = _mm_unpackhi_ps(a, m);  // a2 m2 a3 m3
      const __m128 out[4] = {_mm_unpacklo_ps(lo, lo), _mm_unpackhi_ps(lo, lo), _mm_unpacklo_ps(hi, hi),
                             _mm_unpackhi_ps(hi, hi)};
      for (int q = 0; q < 4; ++q)
        _mm_storeu_ps(acc + 4 * q, _mm_add_ps(_mm_loadu_ps(acc + 4 * q), _mm_mul_ps(out[q], gain)));
    } else {
      const __m128 out[2] = {_mm_movelh_ps(a, m), _mm_movehl_ps(m, a)};  // l r ml mr, per frame
      for (int q = 0; q < 2; ++q)
        _mm_storeu_ps(acc + 4 * q, _mm_add_ps(_mm_loadu_ps(acc + 4 * q), _mm_mul_ps(out[q], gain)));
    }
  }
  return j;
}
#endif

size_t PageRounded(size_t bytes) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// Pages faulted in ahead for large buffers, in pieces cut from the front as
// buffers take them. The helper keeps one piece of kWhole bytes (4 s of
// 48 kHz stereo) whole, and no more than twice that in all.
struct ReadyPool {
  static constexpr size_t kWhole = 768u << 10;
  static constexpr size_t kMost = 2 * kWhole;
  std::mutex mutex;
  std::condition_variable wake;  // a piece was taken
  std::vector<std::pair<uint8_t*, size_t>> pieces;
  size_t bytes = 0;
  bool started = false;

  size_t Largest() const {
    size_t most = 0;
    for (const auto& piece : pieces) most = std::max(most, piece.second);
    return most;
  }
  bool Wanted() const { return Largest() < kWhole; }

  // The smallest piece that holds `size` (whole pages), or null.
  uint8_t* Take(size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    auto best = pieces.end();
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
      if (it->second >= size && (best == pieces.end() || it->second < best->second)) best = it;
    }
    if (best == pieces.end()) return nullptr;
    uint8_t* p = best->first;
    best->first += size;
    best->second -= size;
    bytes -= size;
    if (best->second == 0) pieces.erase(best);
    wake.notify_one();
    return p;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return Wanted(); });
      lock.unlock();
      void* p = mmap(nullptr, kWhole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        // A write a page faults it in, cleared by the system.
        const size_t page = PageRounded(1);
        for (size_t at = 0; at < kWhole; at += page) static_cast<volatile uint8_t*>(p)[at] = 0;
      }
      lock.lock();
      if (p == MAP_FAILED) {  // no memory to spare: buffers fault their own pages in
        started = false;
        return;
      }
      pieces.emplace_back(static_cast<uint8_t*>(p), kWhole);
      bytes += kWhole;
      // The smallest pieces go first: they serve the fewest sounds.
      while (bytes > kMost || std::any_of(pieces.begin(), pieces.end(), [](const auto& piece) {
               return piece.second < SampleMemory::kPagedBytes;
             })) {
        const auto smallest = std::min_element(pieces.begin(), pieces.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
        munmap(smallest->first, smallest->second);
        bytes -= smallest->second;
        pieces.erase(smallest);
      }
    }
  }
};

// Never destroyed: its helper waits to the end of the process. Its list is
// made once, so the helper calls no allocator after (pieces of 64 KiB at least).
ReadyPool& Pool() {
  static ReadyPool* pool = [] {
    auto* made = new ReadyPool();
    made->pieces.reserve(ReadyPool::kMost / SampleMemory::kPagedBytes + 1);
    return made;
  }();
  return *pool;
}

// Starts the helper once (without one, buffers fault their own pages in).
void StartReadyPool() {
  ReadyPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (pool.started) return;
  try {
    std::thread([&pool] { pool.Run(); }).detach();
    pool.started = true;
  } catch (const std::system_error&) {
  }
}

}  // namespace

uint8_t* SampleMemory::allocate(size_t n) {
  if (n < kPagedBytes) return static_cast<uint8_t*>(::operator new(n));
  const size_t size = PageRounded(n);
  if (uint8_t* ready = Pool().Take(size)) return ready;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

void SampleMemory::deallocate(uint8_t* p, size_t n) noexcept {
  if (n < kPagedBytes) {
    ::operator delete(p);
  } else {
    munmap(p, PageRounded(n));
  }
}

size_t ReadySampleBytes() {
  ReadyPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.bytes;
}

namespace {
std::atomic<bool> g_outputDeferred{false};
}  // namespace

void SetOutputDeferred(bool deferred) { g_outputDeferred = deferred; }
bool IsOutputDeferred() { return g_outputDeferred; }

void StartDeferredOutput() {
  if (!g_outputDeferred.exchange(false)) return;
  for (AudioDriver* d : Drivers()) d->StartDeferred();
}

void RegisterAudioDriver(AudioDriver* driver) {
  if (driver == nullptr) return;
  for (AudioDriver* d : Drivers()) {
    if (std::strcmp(d->Name(), driver->Name()) == 0) return;
  }
  Drivers().push_back(driver);
}

// ---- buffers --------------------------------------------------------------------

Buffer::Buffer(std::shared_ptr<Device> device, uint32_t flags, uint32_t bytes, const codec::WaveFormat& format)
    : m_device(std::move(device)), m_flags(flags), m_format(format), m_data(m_device->TakeSpare(bytes)) {
  if (m_data.capacity() < bytes) m_data.reserve(Device::Rounded(bytes));
  m_data.assign(bytes, 0);
}

Buffer::~Buffer() {
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  auto& list = m_device->m_buffers;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  m_device->KeepSpare(std::move(m_data));
}

HRESULT Buffer::SetFormat(const codec::WaveFormat& format) {
  if (!(m_flags & DSBCAPS_PRIMARYBUFFER)) return DSERR_INVALIDCALL;
  if (format.tag != codec::kFormatPcm || format.rate < 100 || format.rate > 200000) return DSERR_INVALIDPARAM;
  m_format = format;
  m_device->SetOutputRate(format.rate);
  return DS_OK;
}

HRESULT Buffer::Play(uint32_t flags) {
  if (m_flags & DSBCAPS_PRIMARYBUFFER) return DS_OK;
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  m_playing = true;
  m_looping = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT Buffer::Stop() {
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  m_playing = false;
  return DS_OK;
}

HRESULT Buffer::GetStatus(uint32_t* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  *status = (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

HRESULT Buffer::SetCurrentPosition(uint32_t bytes) {
  if (m_flags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDCALL;
  if (bytes >= m_data.size() && !(bytes == 0 && m_data.empty())) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  m_pos = static_cast<uint64_t>(bytes / m_format.blockAlign) << 32;
  return DS_OK;
}

HRESULT Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  if (m_flags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDCALL;
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  const uint32_t size = static_cast<uint32_t>(m_data.size());
  const uint32_t playBytes = static_cast<uint32_t>(m_pos >> 32) * m_format.blockAlign;
  // While playing, the write cursor runs about 10 ms ahead of the play cursor.
  uint32_t writeBytes = playBytes;
  if (m_playing && size > 0) {
    const uint32_t ahead = std::min<uint32_t>(size, (m_format.rate / 100) * m_format.blockAlign);
    writeBytes = (playBytes + ahead) % size;
  }
  if (play != nullptr) *play = size ? playBytes % size : 0;
  if (write != nullptr) *write = writeBytes;
  return DS_OK;
}

HRESULT Buffer::SetVolume(int32_t volume) {
  if (!(m_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  m_volume = volume;
  return DS_OK;
}

HRESULT Buffer::GetVolume(int32_t* volume) {
  if (!(m_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume == nullptr) return DSERR_INVALIDPARAM;
  *volume = m_volume;
  return DS_OK;
}

HRESULT Buffer::SetPan(int32_t pan) {
  if (!(m_flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  m_pan = pan;
  return DS_OK;
}

HRESULT Buffer::GetPan(int32_t* pan) {
  if (!(m_flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan == nullptr) return DSERR_INVALIDPARAM;
  *pan = m_pan;
  return DS_OK;
}

HRESULT Buffer::SetFrequency(uint32_t hz) {
  if (!(m_flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (hz != DSBFREQUENCY_ORIGINAL && (hz < 100 || hz > 200000)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
  m_frequency = hz;
  return DS_OK;
}

HRESULT Buffer::GetFrequency(uint32_t* hz) {
  if (hz == nullptr) return DSERR_INVALIDPARAM;
  *hz = m_frequency != 0 ? m_frequency : m_format.rate;
  return DS_OK;
}

HRESULT Buffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
                     uint32_t flags) {
  if ((m_flags & DSBCAPS_PRIMARYBUFFER) || p1 == nullptr || n1 == nullptr) return DSERR_INVALIDPARAM;
  const uint32_t size = static_cast<uint32_t>(m_data.size());
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  if (size == 0 || offset >= size || bytes == 0 || bytes > size || m_locked) return DSERR_INVALIDPARAM;
  const uint32_t first = std::min(bytes, size - offset);
  if (bytes > first && (p2 == nullptr || n2 == nullptr)) return DSERR_INVALIDPARAM;
  *p1 = m_data.data() + offset;
  *n1 = first;
  if (p2 != nullptr) *p2 = bytes > first ? m_data.data() : nullptr;
  if (n2 != nullptr) *n2 = bytes - first;
  m_locked = true;
  return DS_OK;
}

HRESULT Buffer::Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) {
  if (!m_locked) return DSERR_INVALIDCALL;
  const auto* base = m_data.data();
  const auto* q1 = static_cast<const uint8_t*>(p1);
  if (q1 < base || q1 + n1 > base + m_data.size()) return DSERR_INVALIDPARAM;
  if (p2 != nullptr && (p2 != base || n2 > m_data.size())) return DSERR_INVALIDPARAM;
  m_locked = false;
  return DS_OK;
}

void Buffer::MixInto(float* acc, size_t frames, uint32_t outRate) {
  const uint16_t align = m_format.blockAlign;
  const uint64_t count = align ? m_data.size() / align : 0;
  if (!m_playing || count == 0) return;
  const uint32_t rate = m_frequency != 0 ? m_frequency : m_format.rate;
  const uint64_t step = (static_cast<uint64_t>(rate) << 32) / outRate;
  const float gain = Gain(m_volume);
  const float left = gain * (m_pan > 0 ? Gain(-m_pan) : 1.0f);
  const float right = gain * (m_pan < 0 ? Gain(m_pan) : 1.0f);
  const uint16_t bits = m_format.bitsPerSample;
  const uint16_t channels = m_format.channels;
  const uint8_t* data = m_data.data();
  if (step == (uint64_t{1} << 32) && (m_pos & 0xFFFFFFFFu) == 0 && bits == 16) {
    // Equal rates on whole frames: no interpolation (its weight would be 0),
    // so runs of 16-bit frames up to the end of the data are added as they are.
    for (size_t i = 0; i < frames;) {
      uint64_t index = m_pos >> 32;
      if (index >= count) {
        if (!m_looping) {
          m_playing = false;
          m_pos = 0;
          return;
        }
        index %= count;
        m_pos = index << 32;
      }
      const size_t run = static_cast<size_t>(std::min<uint64_t>(frames - i, count - index));
      const uint8_t* p = data + index * channels * 2;
      float* a = acc + 2 * i;
      if (channels == 2) {
        for (size_t k = 0; k < run; ++k) {
          int16_t l, r;
          std::memcpy(&l, p + 4 * k, 2);
          std::memcpy(&r, p + 4 * k + 2, 2);
          a[2 * k] += static_cast<float>(l) * left;
          a[2 * k + 1] += static_cast<float>(r) * right;
        }
      } else {
        for (size_t k = 0; k < run; ++k) {
          int16_t v;
          std::memcpy(&v, p + 2 * k, 2);
          a[2 * k] += static_cast<float>(v) * left;
          a[2 * k + 1] += static_cast<float>(v) * right;
        }
      }
      i += run;
      m_pos += static_cast<uint64_t>(run) << 32;
    }
    return;
  }
  for (size_t i = 0; i < frames;) {
    uint64_t index = m_pos >> 32;
    if (index >= count) {
      if (!m_looping) {
        m_playing = false;
        m_pos = 0;
        return;
      }
      m_pos -= (count << 32) * (index / count);
      index = m_pos >> 32;
    }
    if (index + 1 < count) {
      // A block of frames whose both neighbours lie inside the data: every
      // position below (count - 1) << 32.
      const uint64_t room = (((count - 1) << 32) - m_pos - 1) / step + 1;
      size_t n = static_cast<size_t>(std::min<uint64_t>(room, frames - i));
      float* a = acc + 2 * i;
      size_t done = 0;
#if defined(__SSE2__)
      if (bits == 16 && step == (uint64_t{1} << 31) && (m_pos & 0xFFFFFFFFu) == 0 && n >= 2) {
        // Half the rate (the game's 22.05 kHz sounds): whole source frames
        // give two output frames each.
        const size_t pairs = n / 2;
        const size_t did = channels == 1 ? HalfRate16<1>(data, index, pairs, left, right, a)
                                         : HalfRate16<2>(data, index, pairs, left, right, a);
        done = 2 * did;
        m_pos += static_cast<uint64_t>(done) * step;
        a += 2 * done;
      }
#endif
      const size_t rest = n - done;
      if (bits == 16) {
        if (channels == 1)
          Resample<16, 1>(data, m_pos, step, rest, left, right, a);
        else
          Resample<16, 2>(data, m_pos, step, rest, left, right, a);
      } else {
        if (channels == 1)
          Resample<8, 1>(data, m_pos, step, rest, left, right, a);
        else
          Resample<8, 2>(data, m_pos, step, rest, left, right, a);
      }
      m_pos += static_cast<uint64_t>(rest) * step;
      i += n;
      continue;
    }
    // The last frame: its neighbour is the first frame when looping, itself
    // otherwise.
    const float frac = static_cast<float>(m_pos & 0xFFFFFFFFu) / 4294967296.0f;
    const uint64_t next = m_looping ? 0 : index;
    float s[2] = {0.0f, 0.0f};
    for (uint16_t c = 0; c < channels; ++c) {
      const float a = codec::PcmSample(data, bits, index * channels + c);
      const float b = codec::PcmSample(data, bits, next * channels + c);
      s[c] = a + (b - a) * frac;
    }
    if (channels == 1) s[1] = s[0];
    acc[2 * i] += s[0] * left;
    acc[2 * i + 1] += s[1] * right;
    m_pos += step;
    ++i;
  }
}

// ---- device -----------------------------------------------------------------------

std::shared_ptr<Device> Device::Open() {
  AudioDriver* driver = nullptr;
  const char* backend = BackendName();
  for (AudioDriver* d : Drivers()) {
    if (std::strcmp(d->Name(), backend) == 0) driver = d;
  }
  if (driver == nullptr) driver = HeadlessAudioDriver();
  StartReadyPool();
  std::shared_ptr<Device> device(new Device());
  if (!driver->Start(device.get(), device->m_outRate, &device->m_driverState)) return nullptr;
  device->m_driver = driver;
  return device;
}

Device::~Device() {
  if (m_driver != nullptr) m_driver->Stop(this, m_driverState);
}

HRESULT Device::CreateBuffer(const BufferDesc& desc, std::unique_ptr<Buffer>* out) {
  if (out == nullptr || desc.size < 20) return DSERR_INVALIDPARAM;
  out->reset();
  if (desc.flags & DSBCAPS_PRIMARYBUFFER) {
    if (desc.bufferBytes != 0 || desc.format != nullptr) return DSERR_INVALIDPARAM;
    out->reset(new Buffer(shared_from_this(), desc.flags, 0, codec::PcmFormat(m_outRate, 2)));
    return DS_OK;
  }
  if (desc.format == nullptr || !codec::IsPlayablePcm(*desc.format)) return DSERR_INVALIDPARAM;
  const uint32_t align = desc.format->blockAlign;
  if (desc.bufferBytes < 4 || desc.bufferBytes > kMaxBufferBytes || desc.bufferBytes % align != 0)
    return DSERR_INVALIDPARAM;
  std::unique_ptr<Buffer> buffer(new Buffer(shared_from_this(), desc.flags, desc.bufferBytes, *desc.format));
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_buffers.push_back(buffer.get());
  }
  *out = std::move(buffer);
  return DS_OK;
}

SampleBytes Device::TakeSpare(uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The smallest that holds it, if no more than half as large again: a
  // short effect leaves the music's memory to the next music.
  auto best = m_spare.end();
  for (auto it = m_spare.begin(); it != m_spare.end(); ++it) {
    const size_t have = it->capacity();
    if (have >= bytes && have <= size_t{bytes} + bytes / 2 && (best == m_spare.end() || have < best->capacity()))
      best = it;
  }
  SampleBytes data;
  if (best != m_spare.end()) {
    data = std::move(*best);
    m_spare.erase(best);
    m_spareBytes -= data.capacity();
  }
  return data;
}

void Device::KeepSpare(SampleBytes&& data) {
  const size_t bytes = data.capacity();
  if (bytes == 0 || bytes > kSpareBytes) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Two of a size at most (a piece of music crossfading into the next), so
  // that the many short effects never push out the few large buffers.
  auto alike = [bytes](const SampleBytes& v) {
    return v.capacity() * 3 >= bytes * 2 && v.capacity() * 2 <= bytes * 3;
  };
  if (std::count_if(m_spare.begin(), m_spare.end(), alike) >= 2) {
    const auto oldest = std::find_if(m_spare.begin(), m_spare.end(), alike);
    m_spareBytes -= oldest->capacity();
    m_spare.erase(oldest);
  }
  m_spare.push_back(std::move(data));
  m_spareBytes += bytes;
  // Over the bounds the smallest go first: a large buffer costs the most
  // pages to make again.
  while (m_spareBytes > kSpareBytes || m_spare.size() > kSpareCount) {
    const auto smallest = std::min_element(m_spare.begin(), m_spare.end(), [](const auto& a, const auto& b) {
      return a.capacity() < b.capacity();
    });
    m_spareBytes -= smallest->capacity();
    m_spare.erase(smallest);
  }
}

size_t Device::GetSpareBytes() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_spareBytes;
}

void Device::SetOutputRate(uint32_t rate) {
  if (rate == m_outRate) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_outRate = rate;
  }
  if (m_driver != nullptr) m_driver->Restart(this, rate, &m_driverState);
}

void Device::Mix(int16_t* out, size_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_acc.assign(frames * 2, 0.0f);
  for (Buffer* b : m_buffers) b->MixInto(m_acc.data(), frames, m_outRate);
  // Clamped, then rounded half away from zero (as lround does): x - trunc(x)
  // is exact in float, and the loop needs no library call.
  const float* a = m_acc.data();
  for (size_t i = 0; i < frames * 2; ++i) {
    const float x = std::clamp(a[i], -32768.0f, 32767.0f);
    const float t = std::trunc(x);
    const float f = x - t;
    out[i] = static_cast<int16_t>(static_cast<int32_t>(t) + (f >= 0.5f ? 1 : 0) - (f <= -0.5f ? 1 : 0));
  }
}

}  // namespace platform::audio
