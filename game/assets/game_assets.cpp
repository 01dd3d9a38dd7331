#include "game/assets/game_assets.h"

namespace game_assets {

const std::vector<PictureSpec>& FixedPictures() {
  static const std::vector<PictureSpec> table = {
      // Picture glyphs: exactly the font size, drawn in place of one character.
      {kGaijiHeart12, 12, 12, 0, {}},
      {kGaijiHeart16, 16, 16, 0, {}},
      // Colour tables of the tint planes: 256 entries in row order.
      {kSepiaTable, 256, 1, 0, {}},
      {kMonoTable, 256, 1, 0, {}},
  };
  return table;
}

const std::vector<SoundSpec>& FixedSounds() {
  static const std::vector<SoundSpec> table = {
      {kSeSelect, SoundFormat::kPcm16, 22050, 1, 120, -1},
      {kSeConfirm, SoundFormat::kPcm16, 22050, 1, 180, -1},
      {kSeChime, SoundFormat::kPcm16, 22050, 1, 600, -1},
  };
  return table;
}

bool SplitAssetPath(const std::string& path, std::string* group, std::string* member) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string first = path.substr(0, slash);
  if (first == "parts") {
    *group = "pic";
    *member = path;
    return true;
  }
  for (const char* g : kGroups) {
    if (first == g) {
      *group = first;
      *member = path.substr(slash + 1);
      return !member->empty();
    }
  }
  return false;
}

}  // namespace game_assets
