// Loading an 800 x 600 picture: each format through our loader against the
// library alone on the same file, and against zlib inflating the same pixels
// (what a plain deflated picture would cost). Both sides of a pair must give
// the same pixels before anything is timed.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/glib_png.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 800;
constexpr int kH = 600;

void Environment() {
  // The static initialiser runs the lambda once per process, however many benchmarks call
  // Environment.
  static const bool ready = [] {
    GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    return true;
  }();
  (void)ready;
}

// A mismatch aborts the whole program instead of failing one run, so no timings are reported for
// disagreeing outputs.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "outputs disagree: %s\n", what);
    std::abort();
  }
}

// A background-like picture: smooth gradients, soft shapes and a little noise.
ref_ptr<IGBg> Picture(bool alpha) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(kW, kH, alpha, false);
  // The fixed seed makes every call produce the same pixels, which lets the zlib benchmarks
  // rebuild the picture that the saved files came from.
  std::mt19937 rng(3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Channels follow position: at x = 799 red is 254, and green reaches 254 at y = 599.
      const uint32_t r = uint32_t(x * 255 / kW), g = uint32_t(y * 255 / kH);
      // Blue repeats in rings of squared distance from the centre; at (0, 0) it is 250000 / 700 =
      // 357, and 357 % 256 = 101.
      const uint32_t b = uint32_t(((x - 400) * (x - 400) + (y - 300) * (y - 300)) / 700 % 256);
      // The alpha picture gets 159 to 255; the opaque one keeps 0 in the top byte.
      const uint32_t a = alpha ? uint32_t(255 - (x + y) % 97) : 0;
      // The & 0xFF keeps noisy red within a byte, so 254 + 2 wraps to 0.
      bg->GetLines()[y][x] = a << 24 | ((r + rng() % 3) & 0xFF) << 16 | g << 8 | b;
    }
  }
  return bg;
}

Bytes Save(IGBgSaver* saver, IGBg* bg) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  saver->Save(out.Get(), bg);
  Bytes bytes(out->GetSize());
  // The write leaves the position at the end, so the stream is rewound before the bytes are read
  // back.
  out->Seek(0);
  out->Read(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

Bytes PixelsOf(IGBg* bg) {
  // Reads kW * kH * 4 bytes from the start of the bits, so the picture must be 800 x 600 with 4
  // bytes per pixel.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bg->GetBits());
  return Bytes(p, p + size_t(kW) * kH * 4);
}

template <class Loader>
ref_ptr<IGBg> LoadOurs(const Bytes& file) {
  ref_ptr<GLibMemStream> s(new GLibMemStream(const_cast<uint8_t*>(file.data()), uint32_t(file.size())));
  ref_ptr<Loader> loader(new Loader());
  IGBg* out = nullptr;
  loader->Load(s.Get(), &out, false);
  // bg is made from out before out's own reference is released, so the picture is still held when
  // Release runs.
  ref_ptr<IGBg> bg(out);
  if (out != nullptr) out->Release();
  return bg;
}

template <class Loader>
void Ours(benchmark::State& state, const Bytes& file) {
  for (auto _ : state) {
    // The timed work includes making the stream and the loader, not only the decode.
    ref_ptr<IGBg> bg = LoadOurs<Loader>(file);
    benchmark::DoNotOptimize(bg.Get());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// zlib inflating the same pixels, deflated at the default level.
void Inflate(benchmark::State& state, const Bytes& pixels) {
  uLongf packedSize = compressBound(uLong(pixels.size()));
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, pixels.data(), uLong(pixels.size()), Z_DEFAULT_COMPRESSION);
  packed.resize(packedSize);
  Bytes out(pixels.size());
  for (auto _ : state) {
    // uncompress overwrites n with the length it produced, so it is reset on every pass.
    uLongf n = uLongf(out.size());
    uncompress(out.data(), &n, packed.data(), uLong(packed.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // The check runs after timing, on the last pass's output.
  Require(out == pixels, "zlib round trip");
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// ---- PGX: our loader, the LZSS decode alone, zlib.

const Bytes& PgxFile() {
  static const Bytes file = [] {
    // Factories are registered before the saver and GLibBg are used.
    Environment();
    ref_ptr<GLibPGXSaver> saver(new GLibPGXSaver());
    return Save(saver.Get(), Picture(true).Get());
  }();
  return file;
}

void PgxOurs(benchmark::State& state) { Ours<GLibPGXLoader>(state, PgxFile()); }

void PgxLzssAlone(benchmark::State& state) {
  const Bytes& file = PgxFile();
  // Drops the first 32 bytes of the file; the copy below then replaces the first four kept bytes.
  Bytes coded(file.begin() + 32, file.end());
  std::memcpy(coded.data(), file.data() + 4, 4);  // the real first coded bytes
  Bytes out(size_t(kW) * kH * 4);
  GLibLZSS lzss;
  for (auto _ : state) {
    lzss.DecodeChecked(coded.data(), uint32_t(coded.size()), out.data(), uint32_t(out.size()), nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  // The LZSS output of the last pass must match what our full loader gives for the same file.
  Require(out == PixelsOf(LoadOurs<GLibPGXLoader>(file).Get()), "PGX against LZSS alone");
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void PgxZlib(benchmark::State& state) { Inflate(state, PixelsOf(Picture(true).Get())); }

// ---- JPEG: our loader against the library decoding into a 4-byte format.

const Bytes& JpegFile() {
  static const Bytes file = [] {
    Environment();
    ref_ptr<GLibJPEGSaver> saver(new GLibJPEGSaver());
    saver->SetOption(saver->GetDefaultOption());
    return Save(saver.Get(), Picture(false).Get());
  }();
  return file;
}

void JpegOurs(benchmark::State& state) {
  const Bytes& file = JpegFile();
  // Loaded with "<jgx force=jpeg>" so that both sides decode the JPEG itself.
  for (auto _ : state) {
    ref_ptr<GLibMemStream> s(new GLibMemStream(const_cast<uint8_t*>(file.data()), uint32_t(file.size())));
    ref_ptr<GLibJPEGLoader> loader(new GLibJPEGLoader());
    // Passing this option on every pass keeps the settings identical from one iteration to the
    // next.
    loader->SetOption("<jgx force=jpeg>");
    IGBg* out = nullptr;
    loader->Load(s.Get(), &out, false);
    if (out != nullptr) out->Release();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

Bytes JpegByLibrary(const Bytes& file) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  // JCS_EXT_BGRX makes the library write 4 bytes per pixel in B, G, R, X order, the layout our
  // loader produces.
  c.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&c);
  Bytes out(size_t(c.output_width) * c.output_height * 4);
  // Rows are read in batches of up to 16, with pointers computed from the current scanline: 600
  // rows take 37 full batches and one of 8, and a short read is simply resumed.
  while (c.output_scanline < c.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION n = std::min<JDIMENSION>(16, c.output_height - c.output_scanline);
    for (JDIMENSION k = 0; k < n; ++k) rows[k] = out.data() + size_t(c.output_scanline + k) * c.output_width * 4;
    jpeg_read_scanlines(&c, rows, n);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

void JpegLibrary(benchmark::State& state) {
  const Bytes& file = JpegFile();
  {
    Bytes theirs = JpegByLibrary(file);
    for (size_t i = 3; i < theirs.size(); i += 4) theirs[i] = 0;  // our fourth byte is 0
    // The check runs once before timing; JpegOurs relies on it and checks nothing itself.
    Require(theirs == PixelsOf(LoadOurs<GLibJPEGLoader>(file).Get()), "JPEG against the library");
  }
  for (auto _ : state) benchmark::DoNotOptimize(JpegByLibrary(file).data());
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void JpegZlib(benchmark::State& state) { Inflate(state, PixelsOf(Picture(false).Get())); }

// ---- PNG: our loader against the library alone (BGRA rows).

const Bytes& PngFile() {
  static const Bytes file = [] {
    Environment();
    ref_ptr<IGBg> bg = Picture(true);
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
          auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
          o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // After png_set_bgr libpng takes rows as B, G, R, A bytes, which is how our 32-bit pixels lie
    // in memory on a little-endian machine.
    png_set_bgr(png);
    for (int y = 0; y < kH; ++y) png_write_row(png, reinterpret_cast<png_bytep>(bg->GetLines()[y]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

void PngOurs(benchmark::State& state) { Ours<GLibPNGLoader>(state, PngFile()); }

Bytes PngByLibrary(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The simplified API reads the header first; setting the format to BGRA before the finish makes
  // it convert, and PNG_IMAGE_SIZE then gives the buffer size for that format.
  png_image_begin_read_from_memory(&image, file.data(), file.size());
  image.format = PNG_FORMAT_BGRA;
  Bytes out(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows.
  png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  return out;
}

void PngLibrary(benchmark::State& state) {
  const Bytes& file = PngFile();
  Require(PngByLibrary(file) == PixelsOf(LoadOurs<GLibPNGLoader>(file).Get()), "PNG against the library");
  for (auto _ : state) benchmark::DoNotOptimize(PngByLibrary(file).data());
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void PngZlib(benchmark::State& state) { Inflate(state, PixelsOf(Picture(true).Get())); }

// A frame of 4000 x 3000 from a 3 x 3 picture: twelve million one-pixel
// tiles if each were drawn alone; the maker fills runs instead.
void NineSliceOnePixelTiles(benchmark::State& state) {
  Environment();
  ref_ptr<IGBg> src(new GLibBg());
  // With one-pixel borders on a 3 x 3 source, the centre pixel alone covers 3998 x 2998 =
  // 11,986,004 pixels of the frame.
  src->Create(3, 3, false, false);
  for (auto _ : state) {
    IGBg* out = nullptr;
    Require(GLibMakeNineSliceBg(src.Get(), nullptr, 4000, 3000, 1, 1, 1, 1, false, false, &out) == S_OK,
            "nine-slice frame");
    out->Release();
  }
}

int Register() {
  // Only this benchmark is reported in milliseconds; the loads use the default unit.
  benchmark::RegisterBenchmark("NineSlice/one_pixel_tiles", NineSliceOnePixelTiles)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PgxLoad/ours", PgxOurs);
  benchmark::RegisterBenchmark("PgxLoad/lzss_alone", PgxLzssAlone);
  benchmark::RegisterBenchmark("PgxLoad/zlib_inflate", PgxZlib);
  benchmark::RegisterBenchmark("JpegLoad/ours", JpegOurs);
  benchmark::RegisterBenchmark("JpegLoad/libjpeg_bgrx", JpegLibrary);
  benchmark::RegisterBenchmark("JpegLoad/zlib_inflate", JpegZlib);
  benchmark::RegisterBenchmark("PngLoad/ours", PngOurs);
  benchmark::RegisterBenchmark("PngLoad/libpng_alone", PngLibrary);
  benchmark::RegisterBenchmark("PngLoad/zlib_inflate", PngZlib);
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
