// The surface tests run with a process interface manager that knows the
// classes surfaces create (buffers, CDB nodes, surfaces), as the engine's
// factory table provides them.
#include <gtest/gtest.h>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_image_effector.h"
#if PETALLAMP_SURFACE_HAVE_STORAGE
#include "engine/storage/glib_cdb_node.h"
#endif

namespace {

class SurfaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(GLibCreateInterfaceMng()));
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    ASSERT_NE(mng, nullptr);
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibAlphaMap, new GLibFactory<GLibAlphaMap>());
    mng->RegisterFactory(CLSID_GLibImageEffector, new GLibFactory<GLibImageEffector>());
#if PETALLAMP_SURFACE_HAVE_STORAGE
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
#endif
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SurfaceEnvironment());

}  // namespace
