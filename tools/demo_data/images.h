// Procedural pictures of the demo data and their file forms: PGX (with the
// layout tree as its "info" blob), JPEG, JGX, PNG, BMP and "AMAP" rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/surface/glib_bg.h"
#include "game/assets/game_assets.h"

namespace demo_data {

using Bytes = std::vector<uint8_t>;

// 0xAARRGGBB.
using Argb = uint32_t;
inline constexpr Argb Rgba(int r, int g, int b, int a = 255) {
  return (uint32_t(a & 255) << 24) | (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255);
}

// A surface drawn by simple shapes. Colours are written as they are (no blending).
class Canvas {
 public:
  Canvas(int width, int height, bool alpha);
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  IGBg* Surface() const { return m_bg.Get(); }
  bool Valid() const { return m_bg.IsValid(); }

  void Fill(Argb colour);
  void Rect(int left, int top, int right, int bottom, Argb colour);
  // Vertical gradient between two colours, every channel including alpha.
  void Gradient(int left, int top, int right, int bottom, Argb from, Argb to);
  void Frame(int left, int top, int right, int bottom, int thickness, Argb colour);
  void Disc(int cx, int cy, int radius, Argb colour);
  // Blends a colour over what is there (straight alpha, "over").
  void Blend(int x, int y, Argb colour);
  // Soft noise of the given amplitude on the colour channels, from a seed.
  void Noise(int amplitude, uint32_t seed);

  Argb Get(int x, int y) const;
  void Set(int x, int y, Argb colour);

  // Attaches a layout tree: cells side by side and the layers.
  bool SetLayout(int cells, const std::vector<game_assets::LayerDef>& layers);

 private:
  ref_ptr<IGBg> m_bg;
  int m_width;
  int m_height;
};

// Encoders. An empty result means failure; `error` says why.
Bytes EncodePgx(const Canvas& canvas, std::string* error);
Bytes EncodeJpeg(const Canvas& canvas, std::string* error);
Bytes EncodeJgx(const Canvas& canvas, std::string* error);
Bytes EncodePng(const Canvas& canvas, std::string* error);
Bytes EncodeBmp(const Canvas& canvas);
// An 8-bit rule map of the canvas's luminance.
Bytes EncodeAlphaMap(const Canvas& canvas, std::string* error);

// The encoder of a file name's extension (".pgx", ".jpg", ".jgx", ".png",
// ".bmp", ".amp"); an empty result with `error` set for any other.
Bytes EncodeByName(const std::string& name, const Canvas& canvas, std::string* error);

}  // namespace demo_data
