/*
 * Serves test files from memory and keeps disk files that are read once. Files() is one
 * process-wide table, and each MemoryStreamMng::Open copies an entry into a fresh memory stream.
 * KeptDiskStreamMng remembers every Resolve answer by path and mount flag. It hands out
 * SharedBytesStreams over the kept bytes and forgets them when SetPath changes an alias's folder
 * or AddPath is called directly. The makers build little-endian BMP and WAV byte strings.
 */
#include "tests/support/memory_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/storage/glib_stream.h"

namespace test_support {

std::map<std::string, Bytes>& Files() {
  // A function-local static, made on first call and shared by every MemoryStreamMng.
  static std::map<std::string, Bytes> files;
  return files;
}

HRESULT MemoryStreamMng::Open(const char* path, IGStream** out) {
  if (out == nullptr || path == nullptr) return E_FAIL;
  const auto it = Files().find(path);
  if (it == Files().end()) return E_FAIL;
  auto* s = new GLibMemStream();
  // The caller receives the reference taken here.
  s->AddRef();
  if (!it->second.empty()) s->Write(it->second.data(), static_cast<uint32_t>(it->second.size()));
  // Write leaves the position at the end, so the stream is rewound for the reader. An empty file
  // still opens, as an empty stream.
  s->Seek(0);
  *out = s;
  return S_OK;
}

StreamFound MemoryStreamMng::Find(const char* path) {
  // Only an exact key matches; there are no folders or case folding.
  return path != nullptr && Files().count(path) != 0 ? kStreamFoundFile : kStreamFoundNone;
}

StreamFound MemoryStreamMng::Resolve(const char* path, IGStream** out, bool) {
  // With no stream wanted, only whether the path is known is answered.
  if (out == nullptr) return Find(path);
  return SUCCEEDED(Open(path, out)) ? kStreamFoundFile : kStreamFoundNone;
}

void ServeMemoryFiles() {
  GLibGetInterfaceMng()->RegisterFactory(GUID_IGStreamMng, new GLibFactory<MemoryStreamMng>());
}

HRESULT KeptDiskStreamMng::SetPath(const char* alias, const char* dir) {
  const std::string key = alias != nullptr ? alias : "";
  const std::string folder = dir != nullptr ? dir : "";
  auto it = m_folders.find(key);
  // Giving the same folder again keeps everything kept.
  if (it == m_folders.end() || it->second != folder) {
    m_kept.clear();
    m_folders[key] = folder;
  }
  // The engine's SetPath adds the folder through AddPath.
  m_setting = true;
  // Without the flag, that AddPath would clear the cache and erase the folder just recorded. Every
  // later SetPath with the same folder would then clear again.
  const HRESULT hr = GLibStreamMng::SetPath(alias, dir);
  m_setting = false;
  return hr;
}

HRESULT KeptDiskStreamMng::AddPath(const char* alias, const char* dir) {
  // A folder added directly changes what paths resolve to, so every kept answer goes. The alias's
  // folder is forgotten too, so its next SetPath clears once more.
  if (!m_setting) {
    m_kept.clear();
    m_folders.erase(alias != nullptr ? alias : "");
  }
  return GLibStreamMng::AddPath(alias, dir);
}

namespace {

// A read-only stream over bytes it shares with whoever kept them: opening a
// kept file copies nothing. Seek stores the position unbounded, as a memory
// stream's does; writes change nothing.
class SharedBytesStream : public IGStream {
  GLIB_IUNKNOWN_IMPL
 public:
  explicit SharedBytesStream(std::shared_ptr<const Bytes> bytes) : m_bytes(std::move(bytes)) {}
  uint32_t Read(void* buffer, uint32_t size) override {
    const size_t total = m_bytes->size();
    if (buffer == nullptr || m_position >= total) return 0;
    // Capped at the bytes left. A position sought past the end reads nothing.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size, total - m_position));
    if (n != 0) std::memcpy(buffer, m_bytes->data() + m_position, n);
    m_position += n;
    return n;
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  uint32_t Seek(uint32_t position) override {
    m_position = position;
    return 0;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(m_bytes->size()); }
  uint32_t GetPosition() override { return m_position; }

 private:
  std::shared_ptr<const Bytes> m_bytes;
  uint32_t m_position = 0;
};

}  // namespace

StreamFound KeptDiskStreamMng::Resolve(const char* path, IGStream** out, bool useMounts) {
  if (path == nullptr) return GLibStreamMng::Resolve(path, out, useMounts);
  // The prefix keeps a path resolved with mounts apart from the same path resolved without them.
  const std::string key = std::string(useMounts ? "m:" : "d:") + path;
  auto it = m_kept.find(key);
  if (it == m_kept.end()) {
    Kept kept;
    ref_ptr<IGStream> stream;
    // A path not found is kept too, so it is asked of the disk only once.
    kept.found = GLibStreamMng::Resolve(path, stream.PutRef(), useMounts);
    kept.opened = stream.IsValid();
    // The file is read whole here once; every later stream shares these bytes.
    if (kept.opened) kept.bytes = std::make_shared<const Bytes>(ReadAllOf(stream.Get()));
    it = m_kept.emplace(key, std::move(kept)).first;
  }
  // When nothing was opened, *out is left untouched and only the found answer returns.
  if (out != nullptr && it->second.opened) {
    auto* s = new SharedBytesStream(it->second.bytes);
    s->AddRef();
    *out = s;
  }
  return it->second.found;
}

namespace {

void Put16(Bytes& b, uint32_t v) {
  // Low byte first (little-endian), as BMP and WAV store numbers.
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

Bytes ReadAllOf(IGStream* s) {
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) s->Read(out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

Bytes MakeBmp(int w, int h, uint32_t rgb) {
  return MakeBmp(w, h, [rgb](int, int) { return rgb; });
}

Bytes MakeBmp(int w, int h, const std::function<uint32_t(int, int)>& rgbAt) {
  // Each row is padded to 4 bytes. For w = 5, that is 15 bytes, padded to (15+3)/4*4 = 18.
  const uint32_t row = (uint32_t(w) * 3 + 3) / 4 * 4;
  Bytes b{'B', 'M'};
  // The file size: a 14-byte file header and a 40-byte info header (54) before the pixel data.
  Put32(b, 54 + row * h);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, w);
  Put32(b, h);
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, row * h);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  // With a positive height, BMP rows run bottom-up, so row h-1 is written first.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t rgb = rgbAt(x, y);
      // Blue, green, red: rgb is read as 0xRRGGBB.
      b.push_back(uint8_t(rgb));
      b.push_back(uint8_t(rgb >> 8));
      b.push_back(uint8_t(rgb >> 16));
    }
    for (uint32_t p = uint32_t(w) * 3; p < row; ++p) b.push_back(0);
  }
  return b;
}

Bytes MakeWav(int ms) {
  const uint32_t rate = 22050;
  // 100 ms gives 22050*100/1000 = 2205 frames.
  const uint32_t frames = rate * uint32_t(ms) / 1000;
  Bytes b{'R', 'I', 'F', 'F'};
  // RIFF size is 36 header bytes after this field plus the data: 2 bytes per mono 16-bit frame.
  Put32(b, 36 + frames * 2);
  for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, rate);
  // Byte rate and block align for one 2-byte channel.
  Put32(b, rate * 2);
  Put16(b, 2);
  Put16(b, 16);
  for (char c : std::string("data")) b.push_back(uint8_t(c));
  Put32(b, frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    // The amplitude is 8000 with 0.05 radians per sample, a period of about 126 samples.
    Put16(b, uint16_t(int16_t(8000 * std::sin(i * 0.05))));
  }
  return b;
}

}  // namespace test_support
