// Test doubles shared by the service tests: counted objects that record what
// happens to them.
#pragma once

#include <string>
#include <vector>

#include "engine/core/glib_object.h"

namespace services_test {

// Every Release of a Recorded object appends "name:newcount" here.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

class IGProbe : public IUnknown {
 public:
  virtual const std::string& Name() const = 0;
  ~IGProbe() override = default;
};

class Recorded : public IGProbe {
 public:
  explicit Recorded(std::string name, bool* destroyed = nullptr) : m_name(std::move(name)), m_destroyed(destroyed) {}
  ~Recorded() override {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return ++m_count; }
  int32_t Release() override {
    const int32_t n = --m_count;
    Events().push_back(m_name + ":" + std::to_string(n));
    if (n == 0) delete this;
    return n;
  }
  int32_t Count() const { return m_count; }
  const std::string& Name() const override { return m_name; }

 private:
  std::string m_name;
  bool* m_destroyed;
  int32_t m_count = 0;
};

}  // namespace services_test
