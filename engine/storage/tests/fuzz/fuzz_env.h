// The interface manager that the decoders need for their buffers, made once
// per fuzzing process.
#pragma once

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/storage/glib_cdb_node.h"

inline void FuzzEnsureEnvironment() {
  static const bool ready = [] {
    GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    return true;
  }();
  (void)ready;
}
