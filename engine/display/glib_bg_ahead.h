// A picture made ready ahead of its use. A PGX or JPEG picture's pixels are
// decoded on a helper thread of its own: the file is read, the surface made
// and the cache filled on the calling thread, and only the decoding (with the
// first touch of the surface's memory) leaves it. Any other picture, one
// already cached, or one the helper could not take is loaded by Take just as
// GLibLoadBg would, with the same messages on damaged files. A picture inside
// an archive (a stream and its cache key) is taken when it is a PGX one, and
// only cached: the load of that key finds it there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/ref_ptr.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"

class IGBg;
class IGStream;

class GLibBgAhead {
 public:
  GLibBgAhead(const char* name, int tag);
  // A PGX picture read from `stream` (which it keeps to itself), cached
  // under `key`; use Cache, not Take.
  GLibBgAhead(IGStream* stream, const char* key, int tag);
  ~GLibBgAhead();  // waits for the helper
  GLibBgAhead(const GLibBgAhead&) = delete;
  GLibBgAhead& operator=(const GLibBgAhead&) = delete;

  // True once Take would not wait.
  bool IsReady() const;
  // Memory the picture holds while it waits: its surface and its coded
  // bytes (0 when nothing was prepared).
  uint64_t HeldBytes() const;
  // The picture as GLibLoadBg(name, tag) gives it; waits for the helper.
  // Once only.
  ref_ptr<IGBg> Take();
  // Puts the decoded picture in the picture cache, where the next load of
  // its name finds it; waits for the helper. One that failed is left for
  // that load to read and report. Once only, in place of Take. Returns the
  // picture cached (null when none was).
  ref_ptr<IGBg> Cache();

 private:
  // Prepares the decoding of a PGX (or else JPEG) picture and starts it.
  void Start(IGStream* stream, bool pgx);
  void Prepare(IGStream* stream, bool pgx);
  // Waits for the helper; the picture, cached, when it was decoded.
  ref_ptr<IGBg> Finish(bool* made);

  std::string m_name;
  std::string m_key;  // its key in the picture cache
  int m_tag;
  GLibPgxPending m_pending;
  std::unique_ptr<GLibJpegPending> m_jpeg;
  std::thread m_helper;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_failed{false};
  bool m_started = false;
  uint64_t m_held = 0;
};
