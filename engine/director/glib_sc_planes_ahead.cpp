#include "engine/director/glib_sc_planes_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_picture_limits.h"
#include "engine/surface/glib_pixel_blocks.h"

GLibScPlanesAhead::GLibScPlanesAhead() : m_room(GLibGetPictureLimits().maxPixelBytes) {}

GLibScPlanesAhead::~GLibScPlanesAhead() {
  if (m_helper.joinable()) m_helper.join();
  if (m_warmer.joinable()) m_warmer.join();
  // Heap blocks the set-up did not take are not kept.
  if (!m_warm.empty()) GLibDropWarmHeapPixelBlocks();
}

void GLibScPlanesAhead::WarmMemory() {
  if (m_warm.empty() || m_warmer.joinable()) return;
  std::sort(m_warm.begin(), m_warm.end());
  // Heap blocks are made here, from the heap of the thread that takes them,
  // and only touched by the helper. Warming is a favour: memory that cannot
  // be had is left to the set-up.
  std::vector<std::pair<uint8_t*, size_t>> heap;
  try {
    heap.reserve(m_warm.size());
    for (const size_t bytes : m_warm) {
      if (uint8_t* block = GLibNewHeapPixelBlock(bytes)) heap.emplace_back(block, bytes);
    }
  } catch (const std::bad_alloc&) {
  }
  auto keep = [](const std::vector<std::pair<uint8_t*, size_t>>& blocks) {
    for (const auto& [block, bytes] : blocks) GLibWarmHeapPixelBlock(block, bytes);
  };
  try {
    m_warmer = std::thread([this, heap, keep] {
      try {
        // Blocks are kept by size: n of one size are warmed together.
        for (size_t i = 0; i < m_warm.size();) {
          size_t n = 1;
          while (i + n < m_warm.size() && m_warm[i + n] == m_warm[i]) ++n;
          GLibWarmPixelBlocks(m_warm[i], n);
          i += n;
        }
        keep(heap);
      } catch (...) {
      }
      m_warmDone.store(true, std::memory_order_release);
    });
  } catch (const std::exception&) {
    // No thread (or memory) to spare: the set-up takes fresh memory.
    try {
      keep(heap);
    } catch (const std::bad_alloc&) {
    }
  }
}

bool GLibScPlanesAhead::PicturesReady() const {
  return std::all_of(m_pictures.begin(), m_pictures.end(), [](const auto& p) { return p->IsReady(); });
}

void GLibScPlanesAhead::CachePictures() {
  for (size_t i = 0; i < m_pictures.size(); ++i) {
    ref_ptr<IGBg> cached = m_pictures[i]->Cache();
    if (i == m_planeAt) m_plane = cached;
  }
  m_pictures.clear();
  m_planeAt = SIZE_MAX;
}

bool GLibScPlanesAhead::OpenNext() {
  if (m_opened >= m_openers.size()) return false;
  try {
    m_openers[m_opened++]();
  } catch (const std::bad_alloc&) {
  }
  return true;
}

void GLibScPlanesAhead::AddStx(const std::string& key, ref_ptr<GLibStxFile> file, const std::string& path) {
  m_stx[key] = Stx{std::move(file), path};
}

bool GLibScPlanesAhead::TakeStx(const std::string& key, ref_ptr<GLibStxFile>* file, std::string* path) {
  auto it = m_stx.find(key);
  if (it == m_stx.end()) return false;
  *file = std::move(it->second.file);
  *path = it->second.path;
  m_stx.erase(it);
  return true;
}

void GLibScPlanesAhead::Place(IGBg* picture, const GLibScPlaneInfo& info, double zoom, IGBg* placed, int32_t x,
                              int32_t y, SIZE size) {
  if (m_placing || picture == nullptr || placed == nullptr) return;
  m_source = ref_ptr<IGBg>(picture);
  m_placed = ref_ptr<IGBg>(placed);
  m_info = info;
  m_zoom = zoom;
  m_placing = true;
  // Its memory is touched for the first time here, beside the frames.
  auto draw = [this, x, y, size] {
    try {
      m_placed->Fill(0, nullptr);
      m_placed->Blt(m_source.Get(), x, y, 255, nullptr, &size, nullptr, 2);
    } catch (...) {
      m_placeFailed = true;  // read after the join
    }
    m_placedDone.store(true, std::memory_order_release);
  };
  try {
    m_helper = std::thread(draw);
  } catch (const std::system_error&) {
    draw();
  }
}

ref_ptr<IGBg> GLibScPlanesAhead::TakePlaced(IGBg* picture, const GLibScPlaneInfo& info, double zoom) {
  if (!m_placing) return {};
  if (m_helper.joinable()) m_helper.join();
  m_placing = false;
  ref_ptr<IGBg> placed = std::move(m_placed);
  const bool same = !m_placeFailed && picture == m_source.Get() && info == m_info && zoom == m_zoom;
  m_source.Reset();
  return same ? placed : ref_ptr<IGBg>();
}
