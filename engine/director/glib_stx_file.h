// STX standing-picture files: an archive of layer pictures with a
// description tree ("info") telling which layers make the body of each
// costume and the frames of each face.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "platform/types.h"

class GLibBgAhead;
class IGArchive;
class IGBg;
class IGCDBNode;
class IGStream;

struct GLibStxPose {
  struct Frame {
    ref_ptr<IGBg> picture;
    RECT rect{0, 0, 0, 0};
  };
  RECT charRect{0, 0, 0, 0};
  RECT bodyRect{0, 0, 0, 0};
  ref_ptr<IGBg> body;
  std::vector<Frame> frames;
  std::string faceOption;
};

class GLibStxFile : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibStxFile();
  virtual ~GLibStxFile();
  GLibStxFile(const GLibStxFile&) = delete;
  GLibStxFile& operator=(const GLibStxFile&) = delete;

  HRESULT Open(const char* path);
  HRESULT Load(IGStream* stream);
  // Load, remembering `path` as Open does: its layers are cached under it.
  HRESULT LoadAs(IGStream* stream, const char* path);
  std::string GetLayerOption(const char* layer);
  // One layer picture and its rectangle; E_FAIL when the layer has no
  // picture (a missing layer is a broken file, not an empty picture).
  HRESULT LoadBg(const char* layer, int32_t index, IGBg** picture, RECT* rect);
  // The pose of a costume and face; the output is untouched on failure.
  HRESULT STX_SetStand(const char* cloth, int32_t face, GLibStxPose* pose, bool mergeAll);
  // The layer pictures STX_SetStand would load for a costume and face,
  // decoded on helpers ahead of it (each cached where LoadBg finds it), each
  // taking its surface and coded bytes from `room` while that lasts. The
  // pose's picture budget holds here as in STX_SetStand: a pose it refuses
  // is refused here, with the same line, nothing of it is decoded, and
  // STX_SetStand then refuses it without a second line. Returns the bytes
  // of the pixel block of the body it would merge the face into (0: none).
  size_t LayersAhead(const char* cloth, int32_t face, uint64_t* room,
                     std::vector<std::unique_ptr<GLibBgAhead>>* out);

  IGCDBNode* GetInfo() { return m_info.Get(); }
  const RECT& GetCharRect() const { return m_charRect; }

 private:
  HRESULT LoadFrom(IGStream* stream);
  HRESULT BuildPose(const char* cloth, int32_t face, GLibStxPose* pose, bool mergeAll);
  size_t PlanAhead(const std::string& cloth, int32_t face, uint64_t* room,
                   std::vector<std::unique_ptr<GLibBgAhead>>* out);
  static std::string PoseKey(const std::string& cloth, int32_t face);

  ref_ptr<IGArchive> m_archive;
  ref_ptr<IGCDBNode> m_info;
  RECT m_charRect{0, 0, 0, 0};
  std::string m_path;
  // Poses (costume and face) the budget refused while read ahead.
  std::set<std::string> m_refusedAhead;
};
