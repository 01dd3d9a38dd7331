/*
 * Registers one factory for each engine class with the process interface manager, in a fixed order
 * whose row numbers the test file checks by GUID. Each group of rows is compiled in only when its
 * feature macro is set, and a disabled row keeps its number, so numbering has gaps rather than
 * shifts. Row builds a new factory and hands it to whatever manager exists at that moment.
 * GLibInstallEngineFactories does not register anything itself: it stores
 * GLibRegisterEngineFactories as the hook that the manager's Init later runs, so it must come
 * before GLibCreateInterfaceMng.
 */
#include "engine/factories/engine_factories.h"

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_mouse.h"
#include "engine/core/glib_window.h"

#if PETALLAMP_HAVE_SCRAMBLER
#include "engine/scrambler/glib_secure.h"
#endif
#if PETALLAMP_HAVE_STORAGE
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream_mng.h"
#endif
#if PETALLAMP_HAVE_SURFACE
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_image_effector.h"
#include "engine/surface/glib_pixel_kernels.h"
#endif
#if PETALLAMP_HAVE_DISPLAY
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_bmp.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/glib_png.h"
#endif
#if PETALLAMP_HAVE_SOUND
#include "engine/sound/glib_pcm_decoder.h"
#include "engine/sound/glib_music_mng.h"
#include "engine/sound/glib_pcm_device.h"
#include "engine/sound/glib_se_mng.h"
#endif
#if PETALLAMP_HAVE_SPRITE
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_maker.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/sprite/glib_sprite_effector.h"
#endif

namespace {

// Each registration fetches the process manager anew.
template <class Factory>
void Row(const GUID& clsid) {
  // The manager is looked up again on every row, not once per run. With no manager the test still
  // expects S_OK, with the new factories let go again. A class that already has a factory keeps
  // it, and the new one is dropped.
  GLibRegisterFactory(GLibGetInterfaceMng(), clsid, new Factory());
}

}  // namespace

// Trailing numbers are the row numbers of engine_factories_test.cpp. Adding a row means adding its
// GUID there too, under the next free number.
HRESULT GLibRegisterEngineFactories() {
  Row<GLibFactory<GLibBuffer>>(CLSID_GLibBuffer);                  // 1
  Row<GLibFactory<GLibWindow>>(CLSID_GLibWindow);                  // 2
#if PETALLAMP_HAVE_DISPLAY
  Row<GLibFactory<GLibBgMng>>(CLSID_GLibBgMng);                    // 3
#endif
  Row<GLibFactory<GLibIfCash>>(CLSID_GLibIfCash);                  // 4
  Row<GLibFactory<GLibIfCash2>>(CLSID_GLibIfCash2);                // 5
  Row<GLibFactory<GLibIfCash3>>(CLSID_GLibIfCash3);                // 6
  Row<GLibFactory<GLibCounter>>(CLSID_GLibCounter);                // 7
#if PETALLAMP_HAVE_SPRITE
  Row<GLibFactory<GLibRootJob>>(CLSID_GLibRootJob);                // 8
#endif
  Row<GLibFactory<GLibMouse>>(CLSID_GLibMouse);                    // 9 (null window)
  Row<GLibFactory<GLibInput>>(CLSID_GLibInput);                    // 10
#if PETALLAMP_HAVE_SPRITE
  Row<GLibFactory<GLibFont>>(CLSID_GLibFont);                      // 11
  Row<GLibFactory<GLibFontMaker>>(CLSID_GLibFontMaker);            // 12
#endif
#if PETALLAMP_HAVE_SURFACE
  Row<GLibFactory<GLibImageEffector>>(CLSID_GLibImageEffector);    // 13
#endif
#if PETALLAMP_HAVE_STORAGE
  Row<GLibFactory<GLibCDBNode>>(CLSID_GLibCDBNode);                // 14 (name "")
#endif
#if PETALLAMP_HAVE_STORAGE
  Row<GLibFactory<GLibArchive2>>(CLSID_GLibArchive2);              // 15
#endif
#if PETALLAMP_HAVE_STORAGE
  // Keyed by an interface GUID constant rather than a CLSID_ one. Test row 16 pins the GUID value
  // this constant must carry.
  Row<GLibFactory<GLibStreamMng>>(GUID_IGStreamMng);               // 16
#endif
#if PETALLAMP_HAVE_SURFACE
  Row<GLibFactory<GLibAlphaMap>>(CLSID_GLibAlphaMap);              // 17
#endif
#if PETALLAMP_HAVE_DISPLAY
  Row<GLibFactory<GLibDisplayDx9>>(CLSID_GLibDisplayDx9);          // 18
  Row<GLibFactory<GLibDrawTarget2D>>(CLSID_GLibDrawTarget2D);      // 19
#endif
#if PETALLAMP_HAVE_SPRITE
  Row<GLibFactory<GLibSpriteBg>>(CLSID_GLibSpriteBg);              // 20
  Row<GLibFactory<GLibSpriteBox>>(CLSID_GLibSpriteBox);            // 21
#endif
#if PETALLAMP_HAVE_SPRITE
  Row<GLibFactory<GLibSpriteEffector>>(CLSID_GLibSpriteEffector);  // 22
#endif
#if PETALLAMP_HAVE_SOUND
  Row<GLibFactory<GLibPcmDecorder>>(CLSID_GLibPcmDecorder);        // 23
  Row<GLibFactory<GLibPcmDevice>>(CLSID_GLibPcmDevice);            // 24
#endif
#if PETALLAMP_HAVE_SOUND
  Row<GLibFactory<GLibMusicMng>>(CLSID_GLibMusicMng);              // 25
  Row<GLibFactory<GLibSeMng>>(CLSID_GLibSeMng);                    // 26
#endif
#if PETALLAMP_HAVE_SURFACE
  Row<GLibFactory<GLibBg>>(CLSID_GLibBg);                          // 27
#endif

#if PETALLAMP_HAVE_SURFACE
  // Runs between rows 27 and 28 on each call, so calling the table a second time runs it again as
  // well.
  GLibInitBlendTables();
#endif

#if PETALLAMP_HAVE_DISPLAY
  Row<GLibFactory<GLibPGXLoader>>(CLSID_GLibPGXLoader);            // 28
  Row<GLibFactory<GLibPGXSaver>>(CLSID_GLibPGXSaver);              // 29
  Row<GLibFactory<GLibBMPLoader>>(CLSID_GLibBMPLoader);            // 30
  Row<GLibFactory<GLibJPEGLoader>>(CLSID_GLibJPEGLoader);          // 31
  Row<GLibFactory<GLibJPEGSaver>>(CLSID_GLibJPEGSaver);            // 32
  Row<GLibFactory<GLibPNGLoader>>(CLSID_GLibPNGLoader);            // 33
  Row<GLibFactory<GLibJGXSaver>>(CLSID_GLibJGXSaver);              // 34
#endif

#if PETALLAMP_HAVE_SCRAMBLER
  // The singleton factory hands every request the same object. The test sees the same pointer
  // twice and a count that includes the factory's own reference.
  Row<GLibFactorySigleton<GLibSecureMng>>(CLSID_GLibSecureMng);    // 35
#endif
  // S_OK whatever each registration did: refused, duplicate or managerless rows do not change the
  // result.
  return S_OK;
}

// Only the function pointer is stored. Tests undo it with GLibSetEngineFactoryTable(nullptr) so
// later managers start without the table.
void GLibInstallEngineFactories() { GLibSetEngineFactoryTable(&GLibRegisterEngineFactories); }
