/*
 * Checks GLibTextStyle's defaults, that Set replaces pitch, spacing and both style ids while
 * putting the face names back, and that a copy keeps the values until Init restores the defaults.
 */
#include <gtest/gtest.h>

#include "engine/sprite/glib_text_style.h"
#include "engine/sprite/ig_font.h"

namespace {

// Expected default of both face names, compared byte for byte.
const char kMincho[] = "\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9";

TEST(TextStyleTest, DefaultsAndSetKeepTheFaceNames) {
  GLibTextStyle s;
  EXPECT_EQ(s.pitch, 0);
  EXPECT_EQ(s.spacing, 10);
  EXPECT_EQ(s.textStyle, STYLEID_Default);
  EXPECT_EQ(s.rubyStyle, STYLEID_DefaultRuby);
  EXPECT_EQ(s.faceName, kMincho);
  EXPECT_EQ(s.rubyFaceName, kMincho);

  const GUID a = GuidFromText("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  s.faceName = "other";
  // faceName was changed just before, yet after Set it is the default again, as the check below
  // shows.
  EXPECT_EQ(s.Set(a, a, -3, 7), S_OK);
  EXPECT_EQ(s.pitch, -3);
  EXPECT_EQ(s.spacing, 7);
  EXPECT_EQ(s.textStyle, a);
  EXPECT_EQ(s.rubyStyle, a);
  EXPECT_EQ(s.faceName, kMincho);

  GLibTextStyle copy = s;
  EXPECT_EQ(copy.textStyle, a);
  EXPECT_EQ(copy.spacing, 7);
  copy.Init();
  EXPECT_EQ(copy.textStyle, STYLEID_Default);
  EXPECT_EQ(copy.spacing, 10);
}

}  // namespace
