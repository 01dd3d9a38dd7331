// What a page's set-up frame would make, made ready over the frames before
// it: the background or event picture and the standing pictures' layers
// decoded on helpers, the standing pictures' files opened, and a picture
// placed at a zoom drawn on a helper. The set-up takes what matches and
// makes the rest itself, so what it shows is the same either way.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_stx_file.h"
#include "engine/director/ig_sc_layer.h"
#include "engine/display/glib_bg_ahead.h"

class IGBg;

class GLibScPlanesAhead {
 public:
  GLibScPlanesAhead();
  ~GLibScPlanesAhead();  // waits for the helpers
  GLibScPlanesAhead(const GLibScPlanesAhead&) = delete;
  GLibScPlanesAhead& operator=(const GLibScPlanesAhead&) = delete;

  // `plane`: the page's event picture or background, which PlanePicture
  // gives once cached. What it holds is taken from the room.
  void AddPicture(std::unique_ptr<GLibBgAhead> picture, bool plane = false) {
    if (plane) m_planeAt = m_pictures.size();
    m_room -= std::min(m_room, picture->HeldBytes());
    m_pictures.push_back(std::move(picture));
  }
  // Bytes pictures made ahead may still hold (their surfaces and coded
  // bytes): all of them together stay within one picture budget, whatever
  // the page's standing pictures say; the set-up makes the rest.
  uint64_t* Room() { return &m_room; }
  IGBg* PlanePicture() const { return m_plane.Get(); }
  // Work that reads files (a standing picture's file opened and its layers
  // started), done one piece a frame by OpenNext.
  void AddOpener(std::function<void()> open) { m_openers.push_back(std::move(open)); }
  // Does the next piece; false when none was left. A piece that runs out
  // of memory is dropped: the set-up does that work itself.
  bool OpenNext();
  // True once CachePictures would not wait.
  bool PicturesReady() const;
  // Puts the decoded pictures in the picture cache; waits for them.
  void CachePictures();

  // Memory a surface of `bytes` will take in the set-up (a merged standing
  // picture), made ready by WarmMemory.
  void AddWarm(size_t bytes) {
    if (bytes > 0) m_warm.push_back(bytes);
  }
  // Touches that memory on a helper; WarmReady says when it is done.
  void WarmMemory();
  bool WarmReady() const { return !m_warmer.joinable() || m_warmDone.load(std::memory_order_acquire); }

  // A standing picture's file as it was opened for `key` (null: it failed,
  // and said so), and the path it was opened from.
  void AddStx(const std::string& key, ref_ptr<GLibStxFile> file, const std::string& path);
  // Once per key; false when none was opened ahead.
  bool TakeStx(const std::string& key, ref_ptr<GLibStxFile>* file, std::string* path);

  // Fills `placed` with black and draws `picture` scaled to `size` at (x, y)
  // on it, on a helper; `placed` is made uncleared by the caller.
  void Place(IGBg* picture, const GLibScPlaneInfo& info, double zoom, IGBg* placed, int32_t x, int32_t y, SIZE size);
  bool PlacedReady() const { return !m_placing || m_placedDone.load(std::memory_order_acquire); }
  // The placed picture drawn ahead for the same picture, plane info and
  // zoom; waits for its helper. Null when there is none.
  ref_ptr<IGBg> TakePlaced(IGBg* picture, const GLibScPlaneInfo& info, double zoom);

 private:
  struct Stx {
    ref_ptr<GLibStxFile> file;
    std::string path;
  };
  std::vector<std::unique_ptr<GLibBgAhead>> m_pictures;
  uint64_t m_room;
  size_t m_planeAt = SIZE_MAX;
  ref_ptr<IGBg> m_plane;
  std::vector<std::function<void()>> m_openers;
  size_t m_opened = 0;
  std::map<std::string, Stx> m_stx;
  ref_ptr<IGBg> m_source;
  ref_ptr<IGBg> m_placed;
  GLibScPlaneInfo m_info;
  double m_zoom = 0;
  std::thread m_helper;
  std::vector<size_t> m_warm;
  std::thread m_warmer;
  std::atomic<bool> m_warmDone{false};
  std::atomic<bool> m_placedDone{false};
  bool m_placing = false;
  bool m_placeFailed = false;
};
