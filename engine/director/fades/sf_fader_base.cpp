/*
 * These helpers are used by every transition: the common clip of up to three pictures and a word
 * match that ignores case.
 */
#include "engine/director/fades/sf_fader_base.h"

bool SfClip(RECT* out, const RECT* clip, IGBg* a, IGBg* b, IGBg* c) {
  *out = RECT{0, 0, 0, 0};
  if (!SfHasPixels(a)) return false;
  RECT r = *a->GetRect();
  if (clip != nullptr && !GLibIntersectRect(&r, &r, clip)) return false;
  for (IGBg* bg : {b, c}) {
    if (bg == nullptr) continue;
    if (!SfHasPixels(bg) || !GLibIntersectRect(&r, &r, bg->GetRect())) return false;
  }
  *out = r;
  return true;
}

bool SfSameWord(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
  }
  // Both strings must end together, so a prefix such as "up" does not match "upper".
  return *a == *b;
}
