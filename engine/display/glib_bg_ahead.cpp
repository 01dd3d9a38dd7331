#include "engine/display/glib_bg_ahead.h"

#include <strings.h>

#include <algorithm>
#include <functional>
#include <new>
#include <system_error>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"

GLibBgAhead::GLibBgAhead(const char* name, int tag) : m_name(name != nullptr ? name : ""), m_tag(tag) {
  auto* mng = dynamic_cast<GLibBgMng*>(GLibIfSingleton<IGBgMng>::Get(OBJID_IGBgMng));
  if (mng == nullptr || name == nullptr) return;
  std::string ext;
  GLibBgMng::SplitPath(name, nullptr, nullptr, nullptr, &ext);
  const bool pgx = strcasecmp(ext.c_str(), ".pgx") == 0;
  if (!pgx && strcasecmp(ext.c_str(), ".jpg") != 0) return;
  m_key = mng->GetBaseFolder() + m_name;
  ref_ptr<IGBg> cached;
  if (SUCCEEDED(mng->GetFromCache(m_key.c_str(), cached.PutRef()))) return;
  ref_ptr<IGStream> stream = GLibOpenStream(m_key.c_str());
  if (stream) Start(stream.Get(), pgx);
}

GLibBgAhead::GLibBgAhead(IGStream* stream, const char* key, int tag)
    : m_key(key != nullptr ? key : ""), m_tag(tag) {
  auto* mng = dynamic_cast<GLibBgMng*>(GLibIfSingleton<IGBgMng>::Get(OBJID_IGBgMng));
  if (mng == nullptr || stream == nullptr || key == nullptr) return;
  ref_ptr<IGBg> cached;
  if (SUCCEEDED(mng->GetFromCache(m_key.c_str(), cached.PutRef()))) return;
  // Only a PGX picture: anything else is left to the load, which reads it.
  Start(stream, true);
}

void GLibBgAhead::Start(IGStream* stream, bool pgx) {
  // Out of memory here leaves the picture to its load, which reports it.
  try {
    Prepare(stream, pgx);
  } catch (const std::bad_alloc&) {
    m_pending = GLibPgxPending();
    m_jpeg.reset();
    m_started = false;
  }
}

void GLibBgAhead::Prepare(IGStream* stream, bool pgx) {
  std::function<HRESULT()> decode;
  if (pgx) {
    if (FAILED(GLibPGXLoader::Prepare(stream, false, &m_pending))) return;
    m_held = m_pending.pixelBytes + m_pending.coded.size();
    decode = [this] { return m_pending.Decode(); };
  } else {
    // The loader the manager would use, with its settings.
    ref_ptr<IGBgLoader> loader;
    GLibCreateInstance(CLSID_GLibJPEGLoader, loader);
    auto* jpeg = dynamic_cast<GLibJPEGLoader*>(loader.Get());
    auto pending = std::make_unique<GLibJpegPending>();
    // Its header read quietly: a file it refuses is left to the load, which reports it.
    if (jpeg == nullptr || FAILED(jpeg->Prepare(stream, pending.get()))) return;
    int w = 0, h = 0;
    if (pending->bg) pending->bg->GetSize(&w, &h);
    m_held = uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0)) * 4u + pending->file.size();
    m_jpeg = std::move(pending);
    decode = [this] { return m_jpeg->Decode(); };
  }
  // Nothing leaves the helper: a decoding that fails, out of memory
  // included, leaves the picture to its load.
  auto run = [this, decode] {
    bool failed = true;
    try {
      failed = FAILED(decode());
    } catch (...) {
    }
    if (failed) m_failed.store(true, std::memory_order_relaxed);
    m_done.store(true, std::memory_order_release);
  };
  try {
    m_helper = std::thread(run);
    m_started = true;
  } catch (const std::system_error&) {
    // No thread to spare: decoded here, as the loader would.
    run();
    m_started = true;
  }
}

GLibBgAhead::~GLibBgAhead() {
  if (m_helper.joinable()) m_helper.join();
}

uint64_t GLibBgAhead::HeldBytes() const { return m_started ? m_held : 0; }

bool GLibBgAhead::IsReady() const { return !m_started || m_done.load(std::memory_order_acquire); }

ref_ptr<IGBg> GLibBgAhead::Finish(bool* made) {
  if (m_helper.joinable()) m_helper.join();
  ref_ptr<IGBg> picture = m_jpeg ? std::move(m_jpeg->bg) : std::move(m_pending.bg);
  *made = m_started && !m_failed.load(std::memory_order_acquire) && picture;
  m_started = false;
  m_pending = GLibPgxPending();
  m_jpeg.reset();
  auto* mng = dynamic_cast<GLibBgMng*>(GLibIfSingleton<IGBgMng>::Get(OBJID_IGBgMng));
  if (!*made || mng == nullptr) {
    *made = false;
    return {};
  }
  // What the manager would have done at this moment: a picture cached
  // meanwhile wins.
  mng->TrimCache();
  ref_ptr<IGBg> cached;
  if (SUCCEEDED(mng->GetFromCache(m_key.c_str(), cached.PutRef()))) return cached;
  mng->AddToCache(m_key.c_str(), picture.Get(), m_tag);
  return picture;
}

ref_ptr<IGBg> GLibBgAhead::Take() {
  bool made = false;
  ref_ptr<IGBg> picture = Finish(&made);
  // A damaged picture is read again for its message.
  return made ? picture : GLibLoadBg(m_name.c_str(), m_tag);
}

ref_ptr<IGBg> GLibBgAhead::Cache() {
  bool made = false;
  return Finish(&made);
}
