/*
 * Routes the save screen's needs through one current host: by default a host that forwards to the
 * application's player, its yes/no popup and its note popup. A host installed by SetSaveScreenHost
 * stays current until null restores the default. The free functions always call through the
 * current host, which is never null.
 */
#include "game/screens/save_screen_host.h"

#include "game/app/avg_popup.h"
#include "game/app/shrink_image.h"
#include "game/app_class.h"

namespace {

class GameHost : public SaveScreenHost {
 public:
  IGScPlayer* Player() override { return AppClass::GetPlayer(); }
  bool AskYesNo(const char* question) override { return ::AskYesNo(question, 0, 100000, nullptr); }
  void PostNote(const char* text, int32_t durationMs, int32_t layer) override {
    PostPopupNote({text != nullptr ? text : "", durationMs, layer});
  }
};

GameHost g_game;
SaveScreenHost* g_host = &g_game;

}  // namespace

void SetSaveScreenHost(SaveScreenHost* host) { g_host = host != nullptr ? host : &g_game; }
SaveScreenHost* GetSaveScreenHost() { return g_host; }
IGScPlayer* SaveScreenPlayer() { return g_host->Player(); }

void SaveScreenHost::Shrink(IGBg* source, IGBg* destination) {
  if (source != nullptr && destination != nullptr) ShrinkImage(source, destination);
}

void SaveScreenShrink(IGBg* source, IGBg* destination) { g_host->Shrink(source, destination); }
