// What the save and load screen needs of the game around it: the running
// scenario player, the yes/no question, the notes and the thumbnail shrink.
// Without an installed host the game's own serve: the running application's
// player, its popups and its image shrink. Tests install doubles.
#pragma once

#include <cstdint>

class IGBg;
class IGScPlayer;

class SaveScreenHost {
 public:
  virtual ~SaveScreenHost() = default;
  virtual IGScPlayer* Player() = 0;
  // Modal; true for yes. The no button has the first focus.
  virtual bool AskYesNo(const char* question) = 0;
  virtual void PostNote(const char* text, int32_t durationMs, int32_t layer) = 0;
  // Fills the whole destination from the source by area averaging.
  virtual void Shrink(IGBg* source, IGBg* destination);
};

// Borrowed; null puts the game's own back.
void SetSaveScreenHost(SaveScreenHost* host);
SaveScreenHost* GetSaveScreenHost();
IGScPlayer* SaveScreenPlayer();
void SaveScreenShrink(IGBg* source, IGBg* destination);
