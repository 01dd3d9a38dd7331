#include "engine/factories/engine_factories.h"

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_interface_mng.h"

#if PETALLAMP_HAVE_SCRAMBLER
#include "engine/scrambler/glib_secure.h"
#endif
#if PETALLAMP_HAVE_SURFACE
#include "engine/surface/glib_pixel_kernels.h"
#endif

namespace {

// Each registration fetches the process manager anew.
template <class Factory>
void Row(const GUID& clsid) {
  GLibRegisterFactory(GLibGetInterfaceMng(), clsid, new Factory());
}

}  // namespace

HRESULT GLibRegisterEngineFactories() {
  Row<GLibFactory<GLibBuffer>>(CLSID_GLibBuffer);                  // 1
  // 2  CLSID_GLibWindow          GLibWindow          engine/core/glib_window.h
  // 3  CLSID_GLibBgMng           GLibBgMng           engine/display
  Row<GLibFactory<GLibIfCash>>(CLSID_GLibIfCash);                  // 4
  Row<GLibFactory<GLibIfCash2>>(CLSID_GLibIfCash2);                // 5
  Row<GLibFactory<GLibIfCash3>>(CLSID_GLibIfCash3);                // 6
  Row<GLibFactory<GLibCounter>>(CLSID_GLibCounter);                // 7
  // 8  CLSID_GLibRootJob         GLibRootJob         engine/core
  // 9  CLSID_GLibMouse           GLibMouse           engine/core/glib_mouse.h (null window)
  // 10 CLSID_GLibInput           GLibInput           engine/core/glib_input.h
  // 11 CLSID_GLibFont            GLibFont            engine/sprite
  // 12 CLSID_GLibFontMaker       GLibFontMaker       engine/sprite
  // 13 CLSID_GLibImageEffector   GLibImageEffector   engine/surface
  // 14 CLSID_GLibCDBNode         GLibCDBNode         engine/storage (name "")
  // 15 CLSID_GLibArchive2        GLibArchive2        engine/storage
  // 16 GUID_IGStreamMng          GLibStreamMng       engine/storage
  // 17 CLSID_GLibAlphaMap        GLibAlphaMap        engine/surface
  // 18 CLSID_GLibDisplayDx9      GLibDisplayDx9      engine/display
  // 19 CLSID_GLibDrawTarget2D    GLibDrawTarget2D    engine/display
  // 20 CLSID_GLibSpriteBg        GLibSpriteBg        engine/sprite
  // 21 CLSID_GLibSpriteBox       GLibSpriteBox       engine/sprite
  // 22 CLSID_GLibSpriteEffector  GLibSpriteEffector  engine/sprite
  // 23 CLSID_GLibPcmDecorder     GLibPcmDecorder     engine/sound
  // 24 CLSID_GLibPcmDevice       GLibPcmDevice       engine/sound
  // 25 CLSID_GLibMusicMng        GLibMusicMng        engine/sound
  // 26 CLSID_GLibSeMng           GLibSeMng           engine/sound
  // 27 CLSID_GLibBg              GLibBg              engine/surface

#if PETALLAMP_HAVE_SURFACE
  GLibInitBlendTables();
#endif

  // 28 CLSID_GLibPGXLoader       GLibPGXLoader       engine/display
  // 29 CLSID_GLibPGXSaver        GLibPGXSaver        engine/display
  // 30 CLSID_GLibBMPLoader       GLibBMPLoader       engine/display
  // 31 CLSID_GLibJPEGLoader      GLibJPEGLoader      engine/display
  // 32 CLSID_GLibJPEGSaver       GLibJPEGSaver       engine/display
  // 33 CLSID_GLibPNGLoader       GLibPNGLoader       engine/display
  // 34 CLSID_GLibJGXSaver        GLibJGXSaver        engine/display

#if PETALLAMP_HAVE_SCRAMBLER
  Row<GLibFactorySigleton<GLibSecureMng>>(CLSID_GLibSecureMng);    // 35
#endif
  return S_OK;
}

void GLibInstallEngineFactories() { GLibSetEngineFactoryTable(&GLibRegisterEngineFactories); }
