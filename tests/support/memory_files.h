// Files served from memory: a stream manager over a table of byte strings
// by exact path, and makers of small pictures and sounds to put there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/glib_stream_mng.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

// The files, by exact path; cleared by the test when it ends.
std::map<std::string, Bytes>& Files();

// Serves Files(): Open, Find and Resolve; no folders or archives.
class MemoryStreamMng : public IGStreamMng {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Open(const char* path, IGStream** out) override;
  StreamFound Find(const char* path) override;
  HRESULT SetPath(const char*, const char*) override { return E_FAIL; }
  HRESULT OpenArchive(const char*, IGArchive**) override { return E_FAIL; }
  HRESULT Reserved() override { return S_OK; }
  HRESULT AddPath(const char*, const char*) override { return E_FAIL; }
  StreamFound Resolve(const char* path, IGStream** out, bool) override;
};

// Registers MemoryStreamMng as the process's stream manager.
void ServeMemoryFiles();

// The engine's stream manager over folders whose files never change while
// it runs: each path is looked up once and its bytes kept, later opens are
// served from memory (a path not found is remembered as well), as read-only
// streams that share the kept bytes rather than copy them. A folder given
// anew for an alias forgets what was kept (streams still open keep theirs).
class KeptDiskStreamMng : public GLibStreamMng {
 public:
  HRESULT SetPath(const char* alias, const char* dir) override;
  HRESULT AddPath(const char* alias, const char* dir) override;
  StreamFound Resolve(const char* path, IGStream** out, bool useMounts) override;

 private:
  struct Kept {
    StreamFound found = kStreamFoundNone;
    bool opened = false;
    std::shared_ptr<const Bytes> bytes;
  };
  std::map<std::string, Kept> m_kept;
  std::map<std::string, std::string> m_folders;
  bool m_setting = false;
};

// The whole content of a stream.
Bytes ReadAllOf(IGStream* s);
// An opaque w x h picture of one colour (BMP, 24 bits).
Bytes MakeBmp(int w, int h, uint32_t rgb);
// A picture whose pixel (x, y) has the colour rgb(x, y).
Bytes MakeBmp(int w, int h, const std::function<uint32_t(int, int)>& rgb);
// A mono 16-bit PCM tone of the given length (22050 Hz).
Bytes MakeWav(int ms);

}  // namespace test_support
