// Writes the seed corpus of every picture and layout fuzz program with the
// project's own writers (PGX, JGX, JPEG, alpha maps, CDB trees; PNG through
// the PNG library and BMP by hand, which the project only reads), and, with
// --hostile, the layout fixtures that the replay test keeps.
//   make_fuzz_corpus <corpus dir>
//   make_fuzz_corpus --hostile <fixture dir>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_csv.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_bg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns true only when every byte was written and the file closed without error; fopen does not
// create directories, so the directory must exist.
bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Sizes the result from the stream and reads from position 0, whatever the stream's current
// position is; an empty stream gives an empty vector without a Read.
Bytes BytesOf(GLibMemStream* s) {
  Bytes out(s->GetSize());
  s->Seek(0);
  if (!out.empty()) s->Read(out.data(), uint32_t(out.size()));
  return out;
}

ref_ptr<IGBg> Picture(int w, int h, bool alpha) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bg->GetLines()[y][x] = uint32_t(x * 9 + y * 7) * 0x01030507u | (alpha ? 0x80000000u : 0);
  return bg;
}

ref_ptr<IGCDBNode> NewTree() {
  ref_ptr<IGCDBNode> t(new GLibCDBNode());
  return t;
}

// Stores the rectangle as the four-element long array "<entry>/rect", in the order left, top,
// right, bottom.
void SetRect(IGCDBNode* tree, const char* entry, int32_t l, int32_t t, int32_t r, int32_t b) {
  IGCDBDataLongArray* a = tree->GetLongArray((std::string(entry) + "/rect").c_str());
  a->SetValue(l, 0);
  a->SetValue(t, 1);
  a->SetValue(r, 2);
  a->SetValue(b, 3);
}

// Serialises the tree and releases the handed-out buffer once its bytes are copied; a save that
// gives no buffer yields an empty vector.
Bytes TreeBytes(IGCDBNode* tree) {
  IGBuffer* raw = nullptr;
  tree->SaveToBuffer(&raw);
  Bytes out;
  if (raw != nullptr) {
    out.assign(raw->GetData(), raw->GetData() + raw->GetSize());
    raw->Release();
  }
  return out;
}

// Stores the serialised tree as the picture's "info" data, which is the blob the layout readers
// parse; the local buffer reference is dropped afterwards.
void Attach(IGBg* bg, IGCDBNode* tree) {
  IGBuffer* raw = nullptr;
  tree->SaveToBuffer(&raw);
  bg->SetData("info", raw);
  if (raw != nullptr) raw->Release();
}

// Runs any saver into a fresh memory stream and returns the stream's bytes; the saver's result is
// not checked, so a failure shows only as short or empty output.
Bytes Save(IGBgSaver* saver, IGBg* bg) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  saver->Save(out.Get(), bg);
  return BytesOf(out.Get());
}

// Three 40 x 24 button cells with parts and a zoom centre: what the game's
// windows and buttons carry.
ref_ptr<IGCDBNode> ButtonTree() {
  ref_ptr<IGCDBNode> t = NewTree();
  t->GetLong("PgxInfo/width")->SetValue(40);
  t->GetLong("PgxInfo/height")->SetValue(24);
  // Three cells 40 wide fill the 120 x 24 button picture exactly.
  t->GetLong("PgxInfo/num")->SetValue(3);
  SetRect(t.Get(), "LayerInfo/%parts/0", 2, 2, 38, 22);
  SetRect(t.Get(), "LayerInfo/%zoom/0", 8, 6, 32, 18);
  t->GetString("LayerInfo/%zoom/0/option")->SetString("false;true");
  return t;
}

Bytes Pgx(IGBg* bg) {
  ref_ptr<GLibPGXSaver> saver(new GLibPGXSaver());
  return Save(saver.Get(), bg);
}

// Writes a PNG into memory with libpng itself. The palette case adds a tRNS chunk, and every case
// adds an unknown chunk whose lowercase first letter marks it ancillary, so readers meet a chunk
// they must skip.
Bytes Png(int w, int h, int colorType, bool interlace) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to this point; the partial output is then dropped and an
  // empty vector returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 4);
    png_byte trns[2] = {0, 128};
    png_set_tRNS(png, info, trns, 2, nullptr);
  }
  png_unknown_chunk chunk{};
  std::memcpy(chunk.name, "abCd", 5);
  png_byte payload[3] = {1, 2, 3};
  chunk.data = payload;
  chunk.size = 3;
  chunk.location = PNG_HAVE_IHDR;
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
  png_set_unknown_chunks(png, info, &chunk, 1);
  png_write_info(png, info);
  // Bytes per pixel at 8 bits per sample: 4 for RGBA, 3 for RGB, and 1 for palette and grey.
  const int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  Bytes row(size_t(w) * channels);
  // With Adam7 this returns 7 and each pass is fed every full row, from which libpng takes that
  // pass's pixels; without interlacing it returns 1.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      // Palette indices (i + y) % 4 stay inside the four-entry palette.
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(colorType == PNG_COLOR_TYPE_PALETTE ? (i + y) % 4 : i * 5 + y);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Builds only a 14-byte file header, a 40-byte info header and filler pixel bytes. Rows are padded
// to 4 bytes: 7 pixels at 16 bits are 14 bytes, stored in 16. A negative height marks a top-down
// image, so the data size uses its absolute value.
Bytes Bmp(int w, int h, int bpp) {
  const uint32_t rowSize = uint32_t((bpp * w / 8 + 3) / 4 * 4);
  Bytes b(54 + size_t(rowSize) * uint32_t(h < 0 ? -h : h), 0);
  b[0] = 'B';
  b[1] = 'M';
  GLibWriteLE32(&b[2], uint32_t(b.size()));
  GLibWriteLE32(&b[10], 54);
  GLibWriteLE32(&b[14], 40);
  GLibWriteLE32(&b[18], uint32_t(w));
  GLibWriteLE32(&b[22], uint32_t(h));
  b[26] = 1;
  b[28] = uint8_t(bpp);
  // Filler pixel data; compression and the other header fields stay zero.
  for (size_t i = 54; i < b.size(); ++i) b[i] = uint8_t(i * 13);
  return b;
}

void Le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Le32(Bytes& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
// RIFF chunk: four-byte id, little-endian body size, then the body, with a pad byte after an
// odd-length body that the size field does not count.
void Chunk(Bytes& b, const char* id, const Bytes& body) {
  b.insert(b.end(), id, id + 4);
  Le32(b, uint32_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b.push_back(0);
}

// A RIFF/WAVE file: the format block, an optional fact chunk, the data.
Bytes Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits, const Bytes& extra,
          uint32_t frames, const Bytes& samples) {
  Bytes fmt;
  Le16(fmt, tag);
  Le16(fmt, channels);
  Le32(fmt, rate);
  // Average bytes per second: rate times block align for PCM (tag 1); other tags assume 505
  // samples per block, as in the ADPCM seed, where 22050 * 256 / 505 = 11178.
  Le32(fmt, tag == 1 ? rate * align : rate * align / 505);
  Le16(fmt, align);
  Le16(fmt, bits);
  // Counts the extra format bytes, for example 2 for the ADPCM seed's samples-per-block field.
  Le16(fmt, uint16_t(extra.size()));
  fmt.insert(fmt.end(), extra.begin(), extra.end());
  Bytes body = {'W', 'A', 'V', 'E'};
  Chunk(body, "fmt ", fmt);
  // The fact chunk is written only for a non-zero frame count; the PCM seeds pass 0.
  if (frames != 0) {
    Bytes fact;
    Le32(fact, frames);
    Chunk(body, "fact", fact);
  }
  Chunk(body, "data", samples);
  Bytes file;
  Chunk(file, "RIFF", body);
  return file;
}

// Writes each seed to root/<target>/<name>. The target directories must already exist, and a
// failed write is reported without stopping the run, so the result is always 0.
int MakeCorpus(const std::string& root) {
  auto put = [&](const char* target, const char* name, const Bytes& bytes) {
    const std::string dir = root + "/" + target;
    if (!WriteFile(dir + "/" + name, bytes)) std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
  };
  ref_ptr<IGBg> plain = Picture(24, 16, false);
  ref_ptr<IGBg> buttons = Picture(120, 24, true);
  ref_ptr<IGCDBNode> tree = ButtonTree();
  // The tree is attached before any save of the buttons picture below.
  Attach(buttons.Get(), tree.Get());
  put("pgx", "plain.pgx", Pgx(plain.Get()));
  put("pgx", "buttons.pgx", Pgx(buttons.Get()));

  ref_ptr<GLibJPEGSaver> jpeg(new GLibJPEGSaver());
  jpeg->SetOption("<jpeg quality=80><exif description=seed>");
  put("jpeg", "plain.jpg", Save(jpeg.Get(), plain.Get()));
  ref_ptr<GLibJGXSaver> jgx(new GLibJGXSaver());
  jgx->SetOption(jgx->GetDefaultOption());
  const Bytes jgxBytes = Save(jgx.Get(), buttons.Get());
  put("jgx", "buttons.jgx", jgxBytes);
  // The same JGX bytes also go into the jpeg corpus.
  put("jpeg", "buttons.jgx", jgxBytes);

  put("png", "rgba.png", Png(24, 16, PNG_COLOR_TYPE_RGBA, false));
  put("png", "rgb_interlaced.png", Png(13, 9, PNG_COLOR_TYPE_RGB, true));
  put("png", "palette.png", Png(10, 6, PNG_COLOR_TYPE_PALETTE, false));
  put("png", "gray.png", Png(7, 5, PNG_COLOR_TYPE_GRAY, false));

  put("bmp", "rgb24.bmp", Bmp(6, 4, 24));
  put("bmp", "rgb32_topdown.bmp", Bmp(5, -3, 32));
  put("bmp", "rgb16.bmp", Bmp(7, 2, 16));

  ref_ptr<GLibAlphaMap> map(new GLibAlphaMap());
  map->CreateFromBg(buttons.Get());
  ref_ptr<GLibMemStream> amap(new GLibMemStream());
  map->Save(amap.Get());
  put("amap", "buttons.amap", BytesOf(amap.Get()));

  // In FuzzLayout's form: bytes 119 and 23 give a 120 x 24 picture, with alpha because 119 is odd,
  // and the serialised tree follows.
  Bytes layout = {119, 23};
  const Bytes treeBytes = TreeBytes(tree.Get());
  layout.insert(layout.end(), treeBytes.begin(), treeBytes.end());
  put("layout", "buttons", layout);
  ref_ptr<IGCDBNode> frame = NewTree();
  SetRect(frame.Get(), "LayerInfo/%zoom/0", 4, 4, 28, 28);
  // Gives a 32 x 32 picture with alpha, and holds a zoom rectangle but no pattern info.
  Bytes frameBytes = {31, 31};
  const Bytes fb = TreeBytes(frame.Get());
  frameBytes.insert(frameBytes.end(), fb.begin(), fb.end());
  put("layout", "frame", frameBytes);

  GLibCsvRead table;
  // Includes a quoted field that contains a comma, and an empty last field.
  const char csv[] = "name,value,rate\r\nalpha,1,0.5\r\n\"quoted, text\",-7,\r\n";
  table.ParseCsv(csv, false);
  table.ParseCsv(csv, true);
  ref_ptr<GLibMemStream> bcs(new GLibMemStream());
  table.SaveBcs(bcs.Get());
  put("bcs", "table.bcs", BytesOf(bcs.Get()));
  // sizeof(csv) - 1 leaves out the terminating NUL.
  put("bcs", "table.csv", Bytes(csv, csv + sizeof(csv) - 1));

  // The config seed goes through the profile writer straight to root/config/config.cfg rather than
  // through put.
  const std::string cfg = root + "/config/config.cfg";
  GLibWriteProfileString("display", "mode", "window32", cfg.c_str());
  GLibWriteProfileString("sound", "bgm", "80", cfg.c_str());
  GLibWriteProfileString("config/v2.0", "name", "\x83\x65\x83\x58\x83\x67", cfg.c_str());

  Bytes pcm16;
  // Samples run from -10000 to 9999; for example, i = 1 gives 731 - 10000 = -9269.
  for (int i = 0; i < 400; ++i) Le16(pcm16, uint16_t(int16_t((i * 731) % 20000 - 10000)));
  // Block align 4 is two channels of two bytes each.
  put("wav", "pcm16_stereo.wav", Wav(1, 2, 22050, 4, 16, {}, 0, pcm16));
  Bytes pcm8(300);
  // Unsigned 8-bit samples between 128 and 191, near the silence level of 128.
  for (size_t i = 0; i < pcm8.size(); ++i) pcm8[i] = uint8_t(128 + (i * 37) % 64);
  put("wav", "pcm8_mono.wav", Wav(1, 1, 11025, 1, 8, {}, 0, pcm8));
  Bytes adpcm(512);
  for (size_t i = 0; i < adpcm.size(); ++i) adpcm[i] = uint8_t(i * 29);
  // In an IMA ADPCM block header, byte 2 is the step-table index, which must not exceed 88, and
  // byte 3 is reserved as zero; the filler would put other values there in both 256-byte blocks.
  adpcm[2] = 10;
  adpcm[3] = 0;
  adpcm[256 + 2] = 20;
  adpcm[256 + 3] = 0;
  Bytes samplesPerBlock;
  Le16(samplesPerBlock, 505);
  // Tag 0x11 is IMA ADPCM: two 256-byte blocks of 505 samples each give the 1010 frames of the
  // fact chunk.
  put("wav", "ima_adpcm.wav", Wav(0x11, 1, 22050, 256, 4, samplesPerBlock, 1010, adpcm));
  return 0;
}

// Pictures whose layout info is out of range in each way the readers must survive.
int MakeHostile(const std::string& dir) {
  struct Case {
    const char* name;
    void (*fill)(IGCDBNode*);
  } cases[] = {
      {"layout_huge_pattern_count.pgx",
       [](IGCDBNode* t) {
         t->GetLong("PgxInfo/width")->SetValue(1);
         t->GetLong("PgxInfo/height")->SetValue(24);
         // A pattern count far beyond what a one-pixel-wide cell allows.
         t->GetLong("PgxInfo/num")->SetValue(0x7FFFFFFF);
       }},
      {"layout_margins_past_picture.pgx",
       [](IGCDBNode* t) {
         t->GetLong("PgxInfo/width")->SetValue(40);
         t->GetLong("PgxInfo/height")->SetValue(24);
         t->GetLong("PgxInfo/num")->SetValue(3);
         // Right and bottom lie far below left and top.
         SetRect(t, "LayerInfo/%zoom/0", 1, 1, -2000000000, -2000000000);
         t->GetString("LayerInfo/%zoom/0/option")->SetString("false;false");
       }},
      {"layout_negative_rects.pgx",
       [](IGCDBNode* t) {
         // Negative cell size together with rectangles wholly at negative coordinates.
         t->GetLong("PgxInfo/width")->SetValue(-40);
         t->GetLong("PgxInfo/height")->SetValue(-24);
         t->GetLong("PgxInfo/num")->SetValue(3);
         SetRect(t, "LayerInfo/%parts/0", -50, -60, -10, -20);
         SetRect(t, "LayerInfo/%zoom/0", -5, -5, -1, -1);
       }},
      {"layout_near_int32_rects.pgx",
       [](IGCDBNode* t) {
         t->GetLong("PgxInfo/width")->SetValue(0x7FFFFFF0);
         t->GetLong("PgxInfo/height")->SetValue(0x7FFFFFF0);
         t->GetLong("PgxInfo/num")->SetValue(2);
         // INT32_MIN is written as -2147483647 - 1, because 2147483648 is not an int literal.
         SetRect(t, "LayerInfo/%parts/0", -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647);
         // A rectangle 47 pixels wide whose coordinates sit within 47 of INT32_MAX.
         SetRect(t, "LayerInfo/%zoom/0", 2147483600, 2147483600, 2147483647, 2147483647);
       }},
      {"layout_tiny_tiles.pgx",
       [](IGCDBNode* t) {
         // One-pixel tiles over the whole frame: tiling must not cost a blit per pixel.
         SetRect(t, "LayerInfo/%zoom/0", 1, 1, 2, 2);
         // This case sets no PgxInfo, only the zoom rectangle and its option string.
         t->GetString("LayerInfo/%zoom/0/option")->SetString("false;false");
       }},
  };
  // Each case gets a fresh 120 x 24 alpha picture and tree; the first write that fails stops the
  // run and returns 1.
  for (const Case& c : cases) {
    ref_ptr<IGBg> bg = Picture(120, 24, true);
    ref_ptr<IGCDBNode> t = NewTree();
    c.fill(t.Get());
    Attach(bg.Get(), t.Get());
    if (!WriteFile(dir + "/" + c.name, Pgx(bg.Get()))) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), c.name);
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Registers the buffer, tree and surface classes the writers here create. With --hostile and a
// directory it writes the fixtures, and with one directory it writes the corpus; otherwise it
// prints usage and returns 2.
int main(int argc, char** argv) {
  GLibCreateInterfaceMng();
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
  mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
  mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
  if (argc == 3 && std::strcmp(argv[1], "--hostile") == 0) return MakeHostile(argv[2]);
  if (argc == 2) return MakeCorpus(argv[1]);
  std::fprintf(stderr, "usage: make_fuzz_corpus <corpus dir> | --hostile <fixture dir>\n");
  return 2;
}
