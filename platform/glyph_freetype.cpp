// Glyphs from FreeType, faces found through fontconfig. The Japanese face
// names the game data uses are mapped to Debian's IPA fonts by our own alias
// table, loaded into a private fontconfig configuration; every lookup asks
// for Japanese so that an unknown name falls back to a Japanese face.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/glyph.h"
#include "platform/glyph_text.h"

namespace platform {

namespace {

struct Alias {
  const char* name;    // UTF-8
  const char* family;  // the substitute
  bool fixed;
};

// Both spellings of each face the data names.
const Alias kAliases[] = {
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "IPAGothic", true},
    {"MS Gothic", "IPAGothic", true},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "IPAPGothic", false},
    {"MS PGothic", "IPAPGothic", false},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D", "IPAMincho", true},
    {"MS Mincho", "IPAMincho", true},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D", "IPAPMincho", false},
    {"MS PMincho", "IPAPMincho", false},
};

const Alias* FindAlias(const std::string& utf8) {
  for (const Alias& a : kAliases) {
    if (utf8 == a.name) return &a;
  }
  return nullptr;
}

std::string AliasConfig() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  for (const Alias& a : kAliases) {
    xml += "<alias binding=\"same\"><family>";
    xml += a.name;
    xml += "</family><prefer><family>";
    xml += a.family;
    xml += "</family></prefer></alias>\n";
  }
  xml += "</fontconfig>\n";
  return xml;
}

std::string PatternString(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || s == nullptr) return std::string();
  return reinterpret_cast<const char*>(s);
}

class FreeTypeDriver;

// A font file read in small blocks as FreeType asks, a few of them kept: a
// CJK font is megabytes, of which a game's glyphs need scattered pieces;
// mapped whole, every page a glyph touched stayed resident (2.3 MiB of the
// game's two faces). Used under its face's lock only.
struct FontFile {
  static constexpr size_t kBlock = size_t(16) << 10;
  static constexpr size_t kBlocks = 8;
  FT_StreamRec stream{};
  int fd = -1;
  struct Block {
    unsigned long at = ~0ul;  // file offset, or none
    size_t size = 0;
    unsigned long used = 0;
  };
  std::array<Block, kBlocks> blocks;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kBlock * kBlocks);
  unsigned long clock = 0;

  ~FontFile() {
    if (fd >= 0) close(fd);
  }

  bool Open(const std::string& path) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    stream.size = static_cast<unsigned long>(st.st_size);
    stream.descriptor.pointer = this;
    stream.read = &Read;
    stream.close = nullptr;  // the file is closed with this object
    return true;
  }

  // The block holding `at`, read when it is not kept; null at a read error.
  const Block* Fetch(unsigned long at, const unsigned char** data) {
    const unsigned long start = at / kBlock * kBlock;
    size_t slot = 0;
    for (size_t i = 0; i < kBlocks; ++i) {
      if (blocks[i].at == start) {
        slot = i;
        break;
      }
      if (blocks[i].used < blocks[slot].used) slot = i;
    }
    Block& b = blocks[slot];
    if (b.at != start) {
      b.at = ~0ul;
      const ssize_t got = pread(fd, bytes.data() + slot * kBlock, kBlock, static_cast<off_t>(start));
      if (got <= 0) return nullptr;
      b.at = start;
      b.size = static_cast<size_t>(got);
    }
    b.used = ++clock;
    *data = bytes.data() + slot * kBlock;
    return &b;
  }

  // FreeType's read: a seek when count is 0 (0 on success), else the bytes read.
  static unsigned long Read(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto* file = static_cast<FontFile*>(stream->descriptor.pointer);
    if (count == 0) return offset <= stream->size ? 0 : 1;
    if (offset >= stream->size) return 0;
    count = std::min(count, stream->size - offset);
    if (count >= kBlock) {  // whole tables: straight into FreeType's buffer
      const ssize_t got = pread(file->fd, buffer, count, static_cast<off_t>(offset));
      return got > 0 ? static_cast<unsigned long>(got) : 0;
    }
    unsigned long done = 0;
    while (done < count) {
      const unsigned char* data = nullptr;
      const unsigned long at = offset + done;
      const Block* b = file->Fetch(at, &data);
      if (b == nullptr || at - b->at >= b->size) break;
      const unsigned long n = std::min<unsigned long>(count - done, b->size - (at - b->at));
      std::memcpy(buffer + done, data + (at - b->at), n);
      done += n;
    }
    return done;
  }
};

// One opened font file, shared by every face object made from it (a
// CJK font's tables are parsed and read once, not once a size): each
// face object has a size of its own on it and takes the lock around its
// use; the glyph slot remembers which of them drew into it last.
struct SharedFace {
  FT_Face face = nullptr;
  std::unique_ptr<FontFile> file;
  std::string key;
  int users = 0;
  const void* slotOwner = nullptr;
  std::mutex mutex;
};

void ReleaseSharedFace(SharedFace* shared);

class FreeTypeFace : public GlyphFace {
 public:
  FreeTypeFace(SharedFace* shared, std::string family, bool synthBold, bool synthItalic)
      : m_shared(shared), m_face(shared->face), m_family(std::move(family)), m_bold(synthBold), m_italic(synthItalic) {}
  ~FreeTypeFace() override {
    {
      std::lock_guard<std::mutex> lock(m_shared->mutex);
      if (m_size != nullptr) FT_Done_Size(m_size);
      if (m_shared->slotOwner == this) m_shared->slotOwner = nullptr;
    }
    ReleaseSharedFace(m_shared);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  const TEXTMETRICA& Metrics() const override { return m_metrics; }
  const std::string& FamilyName() const override { return m_family; }

  uint32_t GetGlyphOutline(uint16_t code, GLYPHMETRICS* gm, uint32_t bufferSize, void* buffer) override {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Callers ask for the size and then for the bitmap of one code: the
    // glyph slot keeps the last one rendered, unless another size of the
    // same file drew into it since.
    if (!m_last.valid || m_last.code != code || m_shared->slotOwner != this) Load(code);
    if (m_last.need == GDI_ERROR) return GDI_ERROR;
    if (gm != nullptr) *gm = m_last.metrics;
    const uint32_t need = m_last.need;
    if (buffer == nullptr || need == 0) return need;
    if (bufferSize < need) return GDI_ERROR;
    const FT_Bitmap& bm = m_face->glyph->bitmap;
    const uint32_t pitch = GdiPitch(bm.width);
    const uint32_t rowBytes = (bm.width + 7) / 8;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, need);
    for (uint32_t r = 0; r < bm.rows; ++r) {
      const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
      std::memcpy(out + r * pitch, src, rowBytes);
    }
    return need;
  }

  // Sets the size and fills the metrics; false when the face cannot be sized.
  bool Prepare(const LOGFONTA& request, bool aliased, bool fixedPitch) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (FT_New_Size(m_face, &m_size) != 0) {
      m_size = nullptr;
      return false;
    }
    FT_Activate_Size(m_size);
    const int32_t units = m_face->units_per_EM > 0 ? m_face->units_per_EM : 2048;
    int32_t asc = m_face->ascender, desc = -m_face->descender;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
        os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      asc = os2->usWinAscent;
      desc = os2->usWinDescent;
    }
    if (asc + desc <= 0) {
      asc = units * 7 / 8;
      desc = units - asc;
    }
    // A positive height is the cell (ascent + descent), a negative one the
    // em; the aliased faces take either as the em, so that full-width
    // glyphs are exactly as wide as the data's layout expects.
    int64_t em = 16;
    if (request.lfHeight < 0) em = -static_cast<int64_t>(request.lfHeight);
    else if (request.lfHeight > 0) em = aliased ? request.lfHeight : int64_t(request.lfHeight) * units / (asc + desc);
    em = std::clamp<int64_t>(em, 1, 4096);
    if (FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(em)) != 0) return false;

    const auto scale = [&](int64_t v) { return static_cast<int32_t>((v * em + units - 1) / units); };
    TEXTMETRICA& tm = m_metrics;
    tm = TEXTMETRICA{};
    tm.tmAscent = scale(asc);
    tm.tmDescent = scale(desc);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<int32_t>(0, tm.tmHeight - static_cast<int32_t>(em));
    tm.tmMaxCharWidth = std::max<int32_t>(1, scale(m_face->max_advance_width));
    int32_t ave = tm.tmMaxCharWidth / 2;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
        os2 != nullptr && os2->xAvgCharWidth > 0) {
      ave = scale(os2->xAvgCharWidth);
    }
    tm.tmAveCharWidth = std::max<int32_t>(1, ave);
    tm.tmWeight = request.lfWeight != 0 ? request.lfWeight : FW_NORMAL;
    tm.tmItalic = request.lfItalic;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    // Outline font (vector, TrueType); the low bit marks a variable pitch.
    tm.tmPitchAndFamily = static_cast<uint8_t>(0x06 | (fixedPitch ? 0 : TMPF_FIXED_PITCH) |
                                               (request.lfPitchAndFamily & 0xF0));
    tm.tmCharSet = FT_Get_Char_Index(m_face, 0x3042) != 0 ? SHIFTJIS_CHARSET : 0;
    return true;
  }

 private:
  static uint32_t GdiPitch(uint32_t width) { return ((width + 31) >> 3) & ~3u; }

  // Renders one code into the glyph slot and notes its size and metrics.
  void Load(uint16_t code) {
    m_last = Last{};
    m_last.valid = true;
    m_last.code = code;
    m_last.need = GDI_ERROR;
    FT_Activate_Size(m_size);
    m_shared->slotOwner = this;
    const uint32_t unicode = Cp932CodeToUnicode(code);
    if (unicode == 0) return;
    const FT_UInt index = FT_Get_Char_Index(m_face, unicode);
    if (index == 0) return;
    // Unhinted outlines at four times the size: the same bitmap on every
    // FreeType build, and hinting buys nothing once the engine reduces it.
    if (FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return;
    FT_GlyphSlot slot = m_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    if (m_bold) FT_GlyphSlot_Embolden(slot);
    if (m_italic) FT_GlyphSlot_Oblique(slot);
    // Unhinted, the font asks for no scan control, so the outline is filled
    // as it is: no dropout control, and no second sweep to look for dropouts.
    slot->outline.flags |= FT_OUTLINE_IGNORE_DROPOUTS | FT_OUTLINE_SINGLE_PASS;
    const bool blank = slot->outline.n_points == 0;
    if (!blank && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    GLYPHMETRICS& m = m_last.metrics;
    m.gmCellIncX = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    m_last.need = 0;
    if (!blank && bm.width > 0 && bm.rows > 0 && bm.buffer != nullptr) {
      m.gmBlackBoxX = bm.width;
      m.gmBlackBoxY = bm.rows;
      m.gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
      m_last.need = GdiPitch(bm.width) * bm.rows;
    }
  }

  struct Last {
    bool valid = false;
    uint16_t code = 0;
    uint32_t need = GDI_ERROR;
    GLYPHMETRICS metrics{};
  };

  SharedFace* m_shared;
  FT_Face m_face;
  FT_Size m_size = nullptr;
  Last m_last;
  std::string m_family;
  bool m_bold;
  bool m_italic;
  TEXTMETRICA m_metrics{};
};

class FreeTypeDriver : public GlyphDriver {
 public:
  FreeTypeDriver() = default;
  ~FreeTypeDriver() override {
    if (m_config != nullptr) FcConfigDestroy(m_config);
    if (m_library != nullptr) FT_Done_FreeType(m_library);
  }
  FreeTypeDriver(const FreeTypeDriver&) = delete;
  FreeTypeDriver& operator=(const FreeTypeDriver&) = delete;

  bool Start() {
    if (FT_Init_FreeType(&m_library) != 0) {
      m_library = nullptr;
      return false;
    }
    m_config = FcInitLoadConfigAndFonts();
    if (m_config == nullptr) return false;
    const std::string xml = AliasConfig();
    if (!FcConfigParseAndLoadFromMemory(m_config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcFalse))
      return false;
    return true;
  }

  const char* Name() const override { return "freetype"; }

  // Fontconfig keeps allocations tied to a live configuration; it is let go
  // when the process ends (faces already made stay usable).
  void ReleaseConfig() {
    if (m_config != nullptr) FcConfigDestroy(m_config);
    m_config = nullptr;
  }

  std::unique_ptr<GlyphFace> CreateFace(const LOGFONTA& request) override {
    if (m_config == nullptr) return nullptr;
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, request.lfFaceName, LF_FACESIZE);
    const std::string utf8 = Cp932TextToUtf8(name);
    const Alias* alias = FindAlias(utf8);
    const std::string family = alias != nullptr ? alias->family : utf8;

    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    const int32_t weight = request.lfWeight != 0 ? request.lfWeight : FW_NORMAL;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, request.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(m_config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(m_config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;

    const std::string file = PatternString(match, FC_FILE);
    const std::string found = PatternString(match, FC_FAMILY);
    int index = 0, spacing = FC_PROPORTIONAL, gotWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &gotWeight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    FcPatternDestroy(match);
    if (file.empty()) return nullptr;

    SharedFace* shared = AcquireFace(file, index);
    if (shared == nullptr) return nullptr;
    const bool synthBold = weight >= 600 && gotWeight < FC_WEIGHT_DEMIBOLD;
    const bool synthItalic = request.lfItalic != 0 && slant == FC_SLANT_ROMAN;
    auto made = std::make_unique<FreeTypeFace>(shared, found, synthBold, synthItalic);
    const bool fixed = alias != nullptr ? alias->fixed : (spacing == FC_MONO || spacing == FC_DUAL);
    if (!made->Prepare(request, alias != nullptr, fixed)) return nullptr;
    return made;
  }

  std::vector<FontFamilyInfo> EnumFontFamilies() override {
    std::vector<FontFamilyInfo> out;
    if (m_config == nullptr) return out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_SPACING, nullptr);
    FcFontSet* set = FcFontList(m_config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::vector<std::string> families;
    if (set != nullptr) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        const std::string family = PatternString(p, FC_FAMILY);
        std::string full = PatternString(p, FC_FULLNAME);
        if (full.empty()) full = family;
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(p, FC_SPACING, 0, &spacing);
        if (family.empty()) continue;
        // Every name of the family counts for the aliases: the first one
        // is in the desktop's language (a Japanese desktop names IPAGothic
        // in Japanese first).
        FcChar8* name = nullptr;
        for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &name) == FcResultMatch && name != nullptr; ++n) {
          families.push_back(reinterpret_cast<const char*>(name));
        }
        Add(&out, full, family, spacing == FC_MONO || spacing == FC_DUAL);
      }
      FcFontSetDestroy(set);
    }
    for (const Alias& a : kAliases) {
      if (std::find(families.begin(), families.end(), a.family) != families.end()) Add(&out, a.name, a.name, a.fixed);
    }
    return out;
  }

  // Gives back a file's face: closed with its last user.
  void Release(SharedFace* shared) {
    std::lock_guard<std::mutex> lock(m_facesMutex);
    if (--shared->users > 0) return;
    FT_Done_Face(shared->face);
    m_faces.erase(shared->key);
  }

 private:
  // The opened face of a file (and face index), opened on first use.
  SharedFace* AcquireFace(const std::string& file, int index) {
    std::lock_guard<std::mutex> lock(m_facesMutex);
    const std::string key = file + '\n' + std::to_string(index);
    auto it = m_faces.find(key);
    if (it == m_faces.end()) {
      auto stream = std::make_unique<FontFile>();
      if (!stream->Open(file)) return nullptr;
      FT_Open_Args args{};
      args.flags = FT_OPEN_STREAM;
      args.stream = &stream->stream;
      FT_Face face = nullptr;
      if (FT_Open_Face(m_library, &args, index, &face) != 0) return nullptr;
      if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return nullptr;
      }
      auto made = std::make_unique<SharedFace>();
      made->face = face;
      made->file = std::move(stream);
      made->key = key;
      it = m_faces.emplace(key, std::move(made)).first;
    }
    ++it->second->users;
    return it->second.get();
  }

  void Add(std::vector<FontFamilyInfo>* out, const std::string& fullUtf8, const std::string& faceUtf8, bool fixed) {
    bool ok = false;
    FontFamilyInfo info{};
    info.fullName = Utf8TextToCp932(fullUtf8, &ok);
    if (!ok || info.fullName.empty()) return;
    const std::string face = Utf8TextToCp932(faceUtf8, &ok);
    if (!ok) return;
    LOGFONTA& lf = info.logFont;
    lf.lfHeight = 16;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = fixed ? FIXED_PITCH : VARIABLE_PITCH;
    std::memcpy(lf.lfFaceName, face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
    if (std::unique_ptr<GlyphFace> made = CreateFace(lf)) info.metrics = made->Metrics();
    out->push_back(info);
  }

  FT_Library m_library = nullptr;
  FcConfig* m_config = nullptr;
  std::mutex m_facesMutex;
  std::map<std::string, std::unique_ptr<SharedFace>> m_faces;
};

FreeTypeDriver* TheDriver();

void ReleaseSharedFace(SharedFace* shared) {
  if (FreeTypeDriver* driver = TheDriver()) driver->Release(shared);
}

}  // namespace

namespace {

FreeTypeDriver* TheDriver() {
  // The driver itself lives to the very end: faces of fonts that static
  // objects still hold keep using the FreeType library.
  static FreeTypeDriver* driver = [] {
    auto* d = new FreeTypeDriver();
    if (!d->Start()) {
      delete d;
      return static_cast<FreeTypeDriver*>(nullptr);
    }
    return d;
  }();
  return driver;
}

}  // namespace

GlyphDriver* FreeTypeGlyphDriver() {
  FreeTypeDriver* driver = TheDriver();
  static const struct ConfigOwner {
    ~ConfigOwner() {
      if (FreeTypeDriver* d = TheDriver()) d->ReleaseConfig();
    }
  } owner;
  return driver;
}

}  // namespace platform
