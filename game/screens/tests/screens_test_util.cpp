/*
 * Builds in memory a PGX picture filled with one colour, carrying an info tree with the pattern
 * size, the pattern count and named layer rectangles, and returns the encoded bytes.
 */
#include "game/screens/tests/screens_test_util.h"

#include "engine/core/glib_buffer.h"
#include "engine/display/glib_pgx.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"

namespace screens_test {

director_test::Bytes MakeLayoutPgx(int w, int h, uint32_t argb, int patterns, const std::vector<Layer>& layers) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, true, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bg->GetLines()[y][x] = argb;
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  // Width is split among the patterns with integer division: w 120 with 3 patterns records a
  // pattern width of 40.
  tree->GetLong("PgxInfo/width")->SetValue(w / patterns);
  tree->GetLong("PgxInfo/height")->SetValue(h);
  tree->GetLong("PgxInfo/num")->SetValue(patterns);
  for (const Layer& l : layers) {
    IGCDBDataLongArray* a =
        tree->GetLongArray(("LayerInfo/" + l.name + "/" + std::to_string(l.index) + "/rect").c_str());
    const int32_t v[4] = {l.rect.left, l.rect.top, l.rect.right, l.rect.bottom};
    for (int i = 0; i < 4; ++i) a->SetValue(v[i], i);
  }
  IGBuffer* raw = nullptr;
  tree->SaveToBuffer(&raw);
  // The tree is attached under "info" before saving, so the layout is written into the file. The
  // local buffer reference is dropped afterwards.
  bg->SetData("info", raw);
  raw->Release();
  GLibPGXSaver saver;
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  saver.Save(out.Get(), bg.Get());
  director_test::Bytes bytes(out->GetSize());
  // Rewinds before reading, since saving left the position at the stream's end.
  out->Seek(0);
  out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

}  // namespace screens_test
