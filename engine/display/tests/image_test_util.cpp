/*
 * Implements the shared test helpers. The fixture creates the interface manager, registers
 * factories for the buffer, surface, tree, stream and picture classes the loaders create, and
 * releases the manager after each test. The other helpers move bytes between vectors, memory
 * streams and surfaces, and wrap saver and loader calls so results and ownership are easy to
 * check. MakePng writes PNG files into memory through libpng.
 */
#include "engine/display/tests/image_test_util.h"

#include <png.h>

#include <cstring>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_bmp.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/glib_png.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream_mng.h"
#if __has_include("engine/display/glib_jpeg.h")
#include "engine/display/glib_jpeg.h"
#endif
#if __has_include("engine/display/glib_jgx.h")
#include "engine/display/glib_jgx.h"
#endif

namespace image_test {

void ImageTest::SetUp() {
  ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
  // Registration needs the manager made just above; TearDown releases it, so every test registers
  // again.
  IGInterfaceMng* m = GLibGetInterfaceMng();
  m->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
  m->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
  m->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
  m->RegisterFactory(CLSID_GLibIfCash, new GLibFactory<GLibIfCash>());
  m->RegisterFactory(GUID_IGStreamMng, new GLibFactory<GLibStreamMng>());
  m->RegisterFactory(CLSID_GLibBgMng, new GLibFactory<GLibBgMng>());
  m->RegisterFactory(CLSID_GLibPGXLoader, new GLibFactory<GLibPGXLoader>());
  m->RegisterFactory(CLSID_GLibPGXSaver, new GLibFactory<GLibPGXSaver>());
  m->RegisterFactory(CLSID_GLibBMPLoader, new GLibFactory<GLibBMPLoader>());
  m->RegisterFactory(CLSID_GLibPNGLoader, new GLibFactory<GLibPNGLoader>());
#if __has_include("engine/display/glib_jpeg.h")
  m->RegisterFactory(CLSID_GLibJPEGLoader, new GLibFactory<GLibJPEGLoader>());
  m->RegisterFactory(CLSID_GLibJPEGSaver, new GLibFactory<GLibJPEGSaver>());
#endif
#if __has_include("engine/display/glib_jgx.h")
  m->RegisterFactory(CLSID_GLibJGXSaver, new GLibFactory<GLibJGXSaver>());
#endif
}

void ImageTest::TearDown() { GLibReleaseInterfaceMng(); }

ref_ptr<GLibMemStream> StreamOf(const Bytes& bytes) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  // An empty input skips Write and leaves an empty stream.
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Rewinds so callers read from the start of what was written.
  s->Seek(0);
  return s;
}

Bytes ReadAll(IGStream* s) {
  // Seeks to 0 after taking the size, so the whole stream is read whatever the position was; the
  // result is trimmed to the count Read reports.
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) out.resize(s->Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

ref_ptr<IGBg> MakeBg(int w, int h, bool alpha, uint32_t (*pixel)(int)) {
  ref_ptr<IGBg> bg(new GLibBg());
  EXPECT_EQ(bg->Create(w, h, alpha, false), S_OK);
  if (pixel != nullptr) {
    // Treats the bits as w*h contiguous 32-bit pixels, indexed 0 to w*h-1.
    for (int i = 0; i < w * h; ++i) bg->GetBits()[i] = pixel(i);
  }
  return bg;
}

void AddBlob(IGBg* bg, const char* name, const Bytes& data) {
  ref_ptr<IGBuffer> b(new GLibBuffer());
  // An empty blob still gets a zero-size buffer and is set, so its name exists.
  b->Alloc(static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(b->GetData(), data.data(), data.size());
  bg->SetData(name, b.Get());
}

Bytes BlobOf(IGBg* bg, const char* name) {
  IGBuffer* raw = nullptr;
  // A missing name and an empty blob both give an empty vector.
  if (FAILED(bg->GetData(name, &raw)) || raw == nullptr) return {};
  Bytes out(raw->GetData(), raw->GetData() + raw->GetSize());
  // GetData handed out a reference, which is dropped once the bytes are copied.
  raw->Release();
  return out;
}

std::vector<uint32_t> PixelsOf(IGBg* bg) {
  int w = 0;
  int h = 0;
  bg->GetSize(&w, &h);
  // Multiplies in size_t so the pixel count cannot overflow int.
  return std::vector<uint32_t>(bg->GetBits(), bg->GetBits() + size_t(w) * size_t(h));
}

Bytes SaveWith(IGBgSaver* saver, IGBg* bg) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  // The success answer checked here is 1, not S_OK.
  EXPECT_EQ(saver->Save(s.Get(), bg), 1);
  return ReadAll(s.Get());
}

Loaded LoadWith(IGBgLoader* loader, IGStream* s) {
  Loaded r;
  IGBg* raw = nullptr;
  r.hr = loader->Load(s, &raw, false);
  if (raw != nullptr) {
    // The wrapper holds the surface and the loader's reference is released, leaving r.bg as its
    // holder.
    r.bg = ref_ptr<IGBg>(raw);
    raw->Release();
  }
  return r;
}

namespace {
// libpng write callback: appends each piece of output to the vector passed as the io pointer.
void WriteToBytes(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Output to memory has nothing to flush.
void FlushNothing(png_structp) {}
}  // namespace

Bytes MakePng(int w, int h, int colorType, int bitDepth, const Bytes& rows, const Bytes& palette, const Bytes& trns,
              const std::vector<PngChunk>& chunks) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on error; the structs are freed and an empty result is returned with
  // the failure recorded.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "png write failed";
    return {};
  }
  png_set_write_fn(png, &out, &WriteToBytes, &FlushNothing);
  png_set_IHDR(png, info, w, h, bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  // Palette bytes are read as RGB triples; a trailing incomplete triple is ignored.
  for (size_t i = 0; i + 2 < palette.size(); i += 3) pal.push_back({palette[i], palette[i + 1], palette[i + 2]});
  if (!pal.empty()) png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
  if (!trns.empty()) {
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      // For a palette picture trns holds one alpha per entry; otherwise only trns[0] is used, as
      // the gray key.
      png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    } else {
      png_color_16 c{};
      c.gray = trns[0];
      png_set_tRNS(png, info, nullptr, 0, &c);
    }
  }
  std::vector<png_unknown_chunk> unk(chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Five bytes: the four letters and the terminator from c_str.
    std::memcpy(unk[i].name, chunks[i].name.c_str(), 5);
    unk[i].data = const_cast<png_bytep>(chunks[i].data.data());
    unk[i].size = chunks[i].data.size();
    // The chunks are placed after the header chunk.
    unk[i].location = PNG_HAVE_IHDR;
  }
  if (!unk.empty()) {
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_set_unknown_chunks(png, info, unk.data(), static_cast<int>(unk.size()));
  }
  png_write_info(png, info);
  // rows must hold h rows of equal length; without interlacing each is written once.
  const size_t rowBytes = rows.size() / size_t(h);
  for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + size_t(y) * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace image_test
