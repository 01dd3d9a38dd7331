/*
 * Draws the demo pictures on an engine surface and turns them into file bytes. Canvas wraps one
 * IGBg made at construction; its shape methods end in Set, a plain write, or Blend, an alpha
 * "over", and both drop pixels outside the canvas. SetLayout attaches a layout tree to the surface
 * under the name "info". The PGX, JPEG, JGX and alpha-map encoders write into a memory stream that
 * StreamBytes copies out. PNG goes through libpng with a callback that appends to a vector, and
 * BMP is built byte by byte. EncodeByName picks the encoder from the lower-cased extension.
 */
#include "tools/demo_data/images.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "engine/core/glib_helpers.h"
#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_alpha_map.h"

namespace demo_data {
namespace {

// Seeks to 0 before reading, since a writer leaves the position at the end, then trims the vector
// to the count Read actually returns.
Bytes StreamBytes(GLibMemStream* s) {
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) out.resize(s->Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

int Channel(Argb c, int shift) { return static_cast<int>((c >> shift) & 255); }

}  // namespace

// A failed Create leaves m_bg empty, so Valid is false and drawing and encoding do nothing or
// report failure. The width and height are kept either way.
Canvas::Canvas(int width, int height, bool alpha) : m_width(width), m_height(height) {
  ref_ptr<IGBg> bg(new GLibBg());
  if (SUCCEEDED(bg->Create(width, height, alpha, false))) m_bg = bg;
}

void Canvas::Set(int x, int y, Argb colour) {
  if (!Valid() || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(m_bg->GetBits()) + y * m_bg->GetPitch());
  row[x] = colour;
}

Argb Canvas::Get(int x, int y) const {
  if (!Valid() || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  const uint32_t* row =
      reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(m_bg->GetBitsConst()) + y * m_bg->GetPitch());
  return row[x];
}

void Canvas::Fill(Argb colour) { Rect(0, 0, m_width, m_height, colour); }

// Clips the half-open rectangle to the canvas, so an empty or inverted rectangle draws nothing.
// Colours replace pixels without blending.
void Canvas::Rect(int left, int top, int right, int bottom, Argb colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, m_width);
  bottom = std::min(bottom, m_height);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) Set(x, y, colour);
}

void Canvas::Gradient(int left, int top, int right, int bottom, Argb from, Argb to) {
  // Row top gets t = 0 (from) and row bottom − 1 gets t = h (to). For example, top 0 and bottom 11
  // give h = 10, and a channel going 0→200 gets 0 + 200·5/10 = 100 on row 5. The max keeps a
  // one-row band from dividing by zero.
  const int h = std::max(1, bottom - top - 1);
  for (int y = std::max(top, 0); y < std::min(bottom, m_height); ++y) {
    const int t = y - top;
    Argb c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int v = Channel(from, shift) + (Channel(to, shift) - Channel(from, shift)) * t / h;
      c |= static_cast<uint32_t>(v & 255) << shift;
    }
    for (int x = std::max(left, 0); x < std::min(right, m_width); ++x) Set(x, y, c);
  }
}

void Canvas::Frame(int left, int top, int right, int bottom, int thickness, Argb colour) {
  Rect(left, top, right, top + thickness, colour);
  Rect(left, bottom - thickness, right, bottom, colour);
  Rect(left, top, left + thickness, bottom, colour);
  Rect(right - thickness, top, right, bottom, colour);
}

// Every pixel whose squared distance to the centre is at most radius² is blended, so radius 0
// marks one pixel and translucent colours mix with what lies under them.
void Canvas::Disc(int cx, int cy, int radius, Argb colour) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) Blend(x, y, colour);
}

void Canvas::Blend(int x, int y, Argb colour) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  const int a = Channel(colour, 24);
  if (a == 0) return;
  const Argb under = Get(x, y);
  const int ua = Channel(under, 24);
  // Straight alpha "over": what lies under counts by its own alpha.
  const int keep = ua * (255 - a);  // x 255
  const int out = a * 255 + keep;   // x 255
  // Worked example: alpha 128 over an opaque pixel gives keep = 255·127 = 32385 and out = 32640 +
  // 32385 = 65025, so alpha = (65025+127)/255 = 255. Over alpha 0, keep is 0 and the result is
  // exactly the colour.
  Argb result = static_cast<uint32_t>((out + 127) / 255) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    // Each channel is the rounded average of the colour (weight a·255) and what lies under (weight
    // keep). For red 255 over red 0 with a = 128 on an opaque pixel: (8323200 + 32512)/65025 =
    // 128.
    const int v = (Channel(colour, shift) * a * 255 + Channel(under, shift) * keep + out / 2) / out;
    result |= static_cast<uint32_t>(std::min(v, 255)) << shift;
  }
  Set(x, y, result);
}

void Canvas::Noise(int amplitude, uint32_t seed) {
  // Mixes the seed, then steps a linear congruential generator once per pixel in row order, so the
  // same seed and size give the same noise.
  uint32_t s = seed * 2654435761u + 1;
  for (int y = 0; y < m_height; ++y) {
    for (int x = 0; x < m_width; ++x) {
      s = s * 1103515245u + 12345u;
      // d lies in [−amplitude, amplitude]: with amplitude 3, the high bits modulo 7 give 0..6,
      // minus 3. The same d shifts red, green and blue; alpha is kept and each channel clamps to
      // 0..255.
      const int d = static_cast<int>((s >> 16) % (2 * amplitude + 1)) - amplitude;
      const Argb c = Get(x, y);
      Argb out = c & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8)
        out |= static_cast<uint32_t>(std::clamp(Channel(c, shift) + d, 0, 255)) << shift;
      Set(x, y, out);
    }
  }
}

bool Canvas::SetLayout(int cells, const std::vector<game_assets::LayerDef>& layers) {
  if (!Valid()) return false;
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  if (!info.IsValid()) return false;
  // Cell width is the canvas width split evenly, so 800 wide in 4 cells gives 200. A cells value
  // below 1 counts as one cell.
  info->GetLong("PgxInfo/width")->SetValue(m_width / std::max(cells, 1));
  info->GetLong("PgxInfo/height")->SetValue(m_height);
  info->GetLong("PgxInfo/num")->SetValue(std::max(cells, 1));
  for (const game_assets::LayerDef& l : layers) {
    const std::string entry = std::string("LayerInfo/") + l.layer + "/" + std::to_string(l.index);
    IGCDBDataLongArray* rect = info->GetLongArray((entry + "/rect").c_str());
    rect->SetValue(l.left, 0);
    rect->SetValue(l.top, 1);
    rect->SetValue(l.right, 2);
    rect->SetValue(l.bottom, 3);
    if (l.option != nullptr) info->GetString((entry + "/option").c_str())->SetString(l.option);
  }
  ref_ptr<IGBuffer> buffer;
  // The tree is serialised to a buffer and stored on the surface as its "info" data; a zero return
  // or an empty buffer means failure.
  if (info->SaveToBuffer(buffer.PutRef()) == 0 || !buffer.IsValid()) return false;
  return SUCCEEDED(m_bg->SetData("info", buffer.Get()));
}

Bytes EncodePgx(const Canvas& canvas, std::string* error) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ref_ptr<GLibPGXSaver> saver(new GLibPGXSaver());
  if (!canvas.Valid() || saver->Save(out.Get(), canvas.Surface()) != 1) {
    *error = "the PGX saver failed";
    return {};
  }
  return StreamBytes(out.Get());
}

Bytes EncodeJpeg(const Canvas& canvas, std::string* error) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ref_ptr<GLibJPEGSaver> saver(new GLibJPEGSaver());
  saver->SetOption(saver->GetDefaultOption());
  if (!canvas.Valid() || saver->Save(out.Get(), canvas.Surface()) != 1) {
    *error = "the JPEG saver failed";
    return {};
  }
  return StreamBytes(out.Get());
}

Bytes EncodeJgx(const Canvas& canvas, std::string* error) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ref_ptr<GLibJGXSaver> saver(new GLibJGXSaver());
  saver->SetOption(saver->GetDefaultOption());
  if (!canvas.Valid() || saver->Save(out.Get(), canvas.Surface()) != 1) {
    *error = "the JGX saver failed";
    return {};
  }
  return StreamBytes(out.Get());
}

namespace {
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}
}  // namespace

Bytes EncodePng(const Canvas& canvas, std::string* error) {
  if (!canvas.Valid()) {
    *error = "no picture";
    return {};
  }
  // Surfaces with alpha become 8-bit RGBA and others RGB. Pixels are unpacked from ARGB into rows
  // before libpng starts.
  const bool alpha = canvas.Surface()->HasAlpha();
  const int w = canvas.Width();
  const int h = canvas.Height();
  const int bpp = alpha ? 4 : 3;
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * bpp);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Argb c = canvas.Get(x, y);
      uint8_t* p = &rows[(static_cast<size_t>(y) * w + x) * bpp];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      if (alpha) p[3] = static_cast<uint8_t>(c >> 24);
    }
  }
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "libpng could not start";
    return {};
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "libpng failed";
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, &rows[static_cast<size_t>(y) * w * bpp]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes EncodeBmp(const Canvas& canvas) {
  // 24-bit bottom-up BITMAPINFOHEADER file.
  const int w = canvas.Width();
  const int h = canvas.Height();
  // BMP rows are padded to a multiple of 4 bytes: width 3 gives 9 bytes, padded to 12.
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  const uint32_t pixels = stride * static_cast<uint32_t>(h);
  Bytes out;
  auto put16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  out.push_back('B');
  out.push_back('M');
  put32(14 + 40 + pixels);
  put32(0);
  put32(14 + 40);
  // Info header: its size 40, the width, a positive height (bottom-up rows), one plane, 24 bits,
  // no compression, the pixel bytes, 2835 pixels per metre each way, and zero palette counts.
  put32(40);
  put32(static_cast<uint32_t>(w));
  put32(static_cast<uint32_t>(h));
  put16(1);
  put16(24);
  put32(0);
  put32(pixels);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  // Rows are written from the bottom up, each pixel as blue, green, red with alpha dropped; resize
  // pads each row with zeros to the stride.
  for (int y = h - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < w; ++x) {
      const Argb c = canvas.Get(x, y);
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
      out.push_back(uint8_t(c >> 16));
    }
    out.resize(start + stride, 0);
  }
  return out;
}

Bytes EncodeAlphaMap(const Canvas& canvas, std::string* error) {
  ref_ptr<GLibAlphaMap> map(new GLibAlphaMap());
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  if (!canvas.Valid() || FAILED(map->CreateFromBg(canvas.Surface())) || FAILED(map->Save(out.Get()))) {
    *error = "the alpha map could not be saved";
    return {};
  }
  return StreamBytes(out.Get());
}

Bytes EncodeByName(const std::string& name, const Canvas& canvas, std::string* error) {
  const size_t dot = name.rfind('.');
  // The extension keeps its dot and is lower-cased, so "a.PNG" picks the PNG encoder. A name
  // without a dot has no extension and gets the error.
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".pgx") return EncodePgx(canvas, error);
  if (ext == ".jpg" || ext == ".jpeg") return EncodeJpeg(canvas, error);
  if (ext == ".jgx") return EncodeJgx(canvas, error);
  if (ext == ".png") return EncodePng(canvas, error);
  if (ext == ".bmp") return EncodeBmp(canvas);
  if (ext == ".amp") return EncodeAlphaMap(canvas, error);
  *error = "no encoder for " + name;
  return {};
}

}  // namespace demo_data
