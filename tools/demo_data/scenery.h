// The story's pictures: backgrounds, event pictures and their thumbnails,
// the gallery frame, rules, and the characters (title and stage).
#pragma once

#include <cstdint>
#include <string>

#include "tools/demo_data/images.h"
#include "tools/demo_data/scenario.h"

namespace demo_data {

void DrawStoryPicture(Canvas& c, const StoryPicture& p);

// Which character and how she is drawn.
struct Figure {
  int who;       // 0 Ena, 1 Mina
  Argb robe;     // the cloth's colour
  float scale;   // 1: the stage's 240 x 420 body
  bool lantern;  // holds a lantern (title picture)
};

// The body (hair, robe, skin) with its top-left at (x, y); the face layer
// draws the eyes and mouth over it.
void PaintFigureBody(Canvas& c, float x, float y, const Figure& f);
// Eyes and mouth in a face layer of the character file: eyes open (0), half
// (1) or shut (2), a smile (0), a round mouth (1) or a wide smile (2); (x, y)
// is the layer's top-left, scale as the body's.
void PaintFigureFace(Canvas& c, float x, float y, float scale, int lid, int expression);
// A whole figure with a face for the title (0 st.pgx, 1 sts.pgx).
void DrawTitleFigure(Canvas& c, int which);

}  // namespace demo_data
