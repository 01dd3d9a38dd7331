// The instance manager: the list of releasable holders (the service
// accessors' containers) that shutdown makes let go, newest first.
#pragma once

#include <list>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

// A releasable holder.
class IGInstance : public IUnknown {
 public:
  // Lets go of what the holder holds; 0.
  virtual HRESULT ReleaseInstance() = 0;
  ~IGInstance() override = default;
};

class IGInstanceMng : public IUnknown {
 public:
  // Removes the holder first (so a listed one lets go), then appends it; 0.
  virtual HRESULT Add(IGInstance* instance) = 0;
  // Tells the holder to let go and unlists it; 0 also when it was not listed.
  virtual HRESULT Remove(IGInstance* instance) = 0;
  // Tells every holder to let go, newest first, and empties the list; 0.
  virtual HRESULT ReleaseAll() = 0;
  ~IGInstanceMng() override = default;
};

class GLibInstanceMng : public IGInstanceMng {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibInstanceMng() = default;
  ~GLibInstanceMng() override = default;
  GLibInstanceMng(const GLibInstanceMng&) = delete;
  GLibInstanceMng& operator=(const GLibInstanceMng&) = delete;

  HRESULT Add(IGInstance* instance) override;
  HRESULT Remove(IGInstance* instance) override;
  HRESULT ReleaseAll() override;

  size_t GetCount() const { return m_list.size(); }

 private:
  std::list<ref_ptr<IGInstance>> m_list;  // oldest first
};
