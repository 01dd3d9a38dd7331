// One page of the save screen: ten slots whose saves carry 800 x 600 JPEG
// thumbnails, each read from its file, decoded and shrunk into the slot.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_buffer.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_jpeg.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/avg_styles.h"
#include "game/screens/save_screen_host.h"
#include "game/screens/save_slots.h"
#include "platform/message_box.h"

namespace {

// The player reads a save's summary: here the file is the JPEG thumbnail itself.
class JpegSavePlayer : public GLibScenario {
 public:
  // The file at path is read as a bare JPEG and decoded into *thumbnail; the header is left
  // untouched. If the open or the decode fails, E_FAIL is returned and *info is not set.
  HRESULT ReadSaveInfoFile(const char* path, SaveFileHeader*, IGBg** thumbnail, IGCDBNode** info) override {
    ref_ptr<GLibFileStream> in(new GLibFileStream());
    if (!in->Open(path, "rb")) return E_FAIL;
    ref_ptr<GLibJPEGLoader> loader(new GLibJPEGLoader());
    if (FAILED(loader->Load(in.Get(), thumbnail, false))) return E_FAIL;
    ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
    // The only info a slot gets is a title under game/chaptor/title.
    tree->GetString("game/chaptor/title")->SetString("chapter");
    *info = tree.Get();
    (*info)->AddRef();
    // By here, *info holds its own reference from AddRef, and that reference outlives the local
    // tree's ref_ptr.
    return S_OK;
  }
};

// A slot picture with its layout tree, as the data carries it, put into the cache.
void PutSlotPicture(IGBgMng* mng, const char* path) {
  // The surface is four frames of 340 x 84 placed side by side, which matches the PgxInfo num of
  // 4. It is filled with one solid colour.
  ref_ptr<IGBg> bg = GLibCreateBg(4 * 340, 84, true, false);
  bg->Fill(0xFF405080, nullptr);
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  info->GetLong("PgxInfo/width")->SetValue(340);
  info->GetLong("PgxInfo/height")->SetValue(84);
  info->GetLong("PgxInfo/num")->SetValue(4);
  const struct {
    const char* name;
    int index;
    int rect[4];
  } layers[] = {{"%parts", 1, {0, 0, 340, 80}},
                {"%thumb", 0, {4, 4, 100, 76}},
                {"%info", 0, {108, 8, 328, 28}},
                {"%info", 1, {108, 32, 328, 72}},
                {"%num", 0, {280, 4, 332, 24}}};
  for (const auto& l : layers) {
    char base[64];
    // This builds keys such as LayerInfo/%thumb/0/rect; %info has two entries, index 0 and index
    // 1.
    std::snprintf(base, sizeof base, "LayerInfo/%s/%d/rect", l.name, l.index);
    IGCDBDataLongArray* rect = info->GetLongArray(base);
    for (int k = 0; k < 4; ++k) rect->SetValue(l.rect[k], k);
  }
  IGBuffer* buffer = nullptr;
  // The layout tree is serialized into a buffer and attached to the picture as its info. The local
  // reference is released only when SaveToBuffer produced a buffer.
  info->SaveToBuffer(&buffer);
  bg->SetData("info", buffer);
  if (buffer != nullptr) buffer->Release();
  // No .pgx file is ever written, so the manager's cache under path is the only place these
  // pictures exist.
  mng->AddToCache(path, bg.Get(), 5);
}

// This host hands out the player, answers no to every question and drops notes.
class Host : public SaveScreenHost {
 public:
  IGScPlayer* Player() override { return player; }
  bool AskYesNo(const char*) override { return false; }
  void PostNote(const char*, int32_t, int32_t) override {}
  IGScPlayer* player = nullptr;
};

void BM_OpenSlotPage(benchmark::State& state) {
  platform::SetMessageBoxDriver(nullptr);
  GLibInstallEngineFactories();
  GLibInstallSpriteServices();
  // The manager is a local object: it is reset near the end, only after the app is unregistered
  // and terminated.
  auto manager = std::make_unique<GLibInterfaceMng>();
  ref_ptr<GLibApp> app(new GLibApp());
  GLibAppInfo appInfo;
  app->SetAppInfo(&appInfo);
  app->Init();
  GLibRegisterApp(app.Get());
  IGBgMng* pictures = GLibScFindService<IGBgMng>(OBJID_IGBgMng);
  // The three slot pictures are all cached before any page is built.
  for (const char* p : {"pic/parts/save/data.pgx", "pic/parts/save/data_non.pgx", "pic/parts/save/dig_s_save.pgx"})
    PutSlotPicture(pictures, p);
  ref_ptr<IGFont> font = GLibNewFont();
  // One 16-size font serves all four text styles.
  font->CreateFromFace(16, nullptr, 4);
  for (const GUID* id : {&STYLEID_Outline10, &STYLEID_Outline12, &STYLEID_Outline16, &STYLEID_DefaultRuby})
    GLibRegisterTextStyle(id, font.Get(), "<font color=FFFFFFFF>");
  // mkdtemp replaces XXXXXX in place, so afterwards pattern holds the folder's actual name.
  std::string pattern = (std::filesystem::temp_directory_path() / "petallamp_bench_save_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = pattern;
  // One photograph-like thumbnail, written ten times.
  ref_ptr<IGBg> picture = GLibCreateBg(800, 600, false, false);
  uint32_t* const* lines = picture->GetLines();
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x)
      lines[y][x] = 0xFF000000u | ((x * 255 / 800) << 16) | ((y * 255 / 600) << 8) | ((x ^ y) & 0xFF);
  std::vector<std::string> paths;
  for (int i = 1; i <= 10; ++i) {
    char name[32];
    // The %02d format gives the names save01.sav to save10.sav.
    std::snprintf(name, sizeof name, "/save%02d.sav", i);
    paths.push_back(folder + name);
    ref_ptr<GLibFileStream> out(new GLibFileStream());
    out->Open(paths.back().c_str(), "wb");
    ref_ptr<GLibJPEGSaver> saver(new GLibJPEGSaver());
    saver->SetOption(saver->GetDefaultOption());
    saver->Save(out.Get(), picture.Get());
  }
  {
    // The player is made with new instead of through the factory, and it is not initialized.
    ref_ptr<JpegSavePlayer> player(new JpegSavePlayer());
    Host host;
    host.player = player.Get();
    // The host is installed only for the timed loop and removed right after it.
    SetSaveScreenHost(&host);
    for (auto _ : state) {
      // A new page is built on every pass, so every pass reads, decodes and shrinks all ten files.
      AVGSaveList page(10, 0, 1);
      page.SetItems(paths, 2, 5, 340, 84);
      for (const auto& slot : page.GetSlots()) slot->Refresh();
      // Slot 9, the last of the ten, having a sprite is taken as proof that the page did its work.
      if (page.GetSlots()[9]->GetThumbnailSprite() == nullptr) {
        state.SkipWithError("no thumbnail was made");
        break;
      }
    }
    SetSaveScreenHost(nullptr);
  }
  // The files are removed first, because rmdir removes only an empty folder.
  for (const std::string& p : paths) unlink(p.c_str());
  rmdir(folder.c_str());
  // Teardown runs in the reverse order of setup: font, app registration, app, manager, and last
  // the factory table.
  font.Reset();
  GLibRegisterApp(nullptr);
  app->Term();
  app.Reset();
  manager.reset();
  GLibSetEngineFactoryTable(nullptr);
}
BENCHMARK(BM_OpenSlotPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
