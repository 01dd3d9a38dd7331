// Shared set-up of the menu bar tests: the shell's services with the CDB
// class registered, CP932 texts written in UTF-8, and a recording command.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_menubar.h"
#include "engine/core/tests/appshell_fixture.h"
#include "engine/storage/glib_cdb_node.h"
#include "platform/menu.h"

// UTF-8 source text as the CP932 bytes the engine works with.
inline std::string Sjis(const char* utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

// Counts the calls of one menu command.
class CommandSpy : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  void On(uint32_t param, IGCDBNode* item) {
    ++calls;
    lastParam = param;
    lastItem = item;
    if (onCall) onCall(*this);
  }
  ref_ptr<GLibMenuCallback> Callback() {
    if (!m_cb) m_cb = GLibMakeCallback(&CommandSpy::On, this);
    return m_cb;
  }
  int calls = 0;
  uint32_t lastParam = 0;
  IGCDBNode* lastItem = nullptr;
  void (*onCall)(CommandSpy&) = nullptr;
  void* context = nullptr;

 private:
  ref_ptr<GLibMenuCallback> m_cb;
};

class MenubarTest : public AppShellTest {
 protected:
  void BeforeStandIns() override {
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
  }
  void SetUp() override {
    AppShellTest::SetUp();
    platform::ResetMenuSystem();
  }
  void TearDown() override {
    platform::ResetMenuSystem();
    AppShellTest::TearDown();
  }

  static int32_t Long(IGCDBNode* item, const char* key) { return item->GetLong(key)->GetValue(); }
  static std::string Text(IGCDBNode* item) { return item->GetString("string")->GetString(); }
};
