// What the display asks of the root job that it draws, without depending on
// the sprite library that implements it. The display creates the root job
// under CLSID_GLibRootJob and reaches this face with GLibCastInterface.
#pragma once

#include <cstdint>

#include "engine/core/glib_app_services.h"  // CLSID_GLibRootJob, OBJID_GLibRootJob
#include "platform/types.h"

class IGDrawTarget;
class IGMultiRects;

class IGRootJob {
 public:
  virtual HRESULT SetDrawEnable(uint8_t enable) = 0;
  virtual uint8_t IsDrawEnable() = 0;
  virtual HRESULT RunFrame() = 0;
  virtual HRESULT CreateDrawTarget(const SIZE* size) = 0;
  virtual const SIZE* GetDrawTargetSize() = 0;
  virtual HRESULT SetDrawTarget(IGDrawTarget* target, uint8_t clear) = 0;
  virtual IGDrawTarget* GetDrawTarget() = 0;
  virtual HRESULT SetScreenMapping(const RECT* client, const RECT* logical) = 0;
  virtual HRESULT GetScreenMapping(RECT* client, RECT* logical) = 0;
  // Borrowed: the target of the last layer of the last frame, else the root's.
  virtual IGDrawTarget* GetCurrentDrawTarget() = 0;
  // Borrowed: what was drawn in the last frame and in the frame before.
  virtual IGMultiRects* GetDirtyRects() = 0;

 protected:
  virtual ~IGRootJob() = default;
};
