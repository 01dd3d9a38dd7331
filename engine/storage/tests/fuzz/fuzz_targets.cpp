/*
 * Holds the shared fuzz bodies for the LZSS decoder, the sealed stream and the CDB tree, used both
 * by the libFuzzer entry points and by the robustness tests. Each body feeds arbitrary bytes to a
 * decoder and, when decoding succeeds, decodes again or saves and reloads to check that the
 * results agree. Any broken expectation goes through Check, which aborts so the run counts as a
 * crash.
 */
#include "engine/storage/tests/fuzz/fuzz_targets.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

void FuzzLzss(const uint8_t* data, size_t size) {
  const auto n = static_cast<uint32_t>(size);
  GLibLZSS lzss;
  const uint32_t decoded = lzss.GetDecodedSize(data, n);
  // The size read from the input is bounded by kMaxExpansion times its length; widening to 64 bits
  // keeps the product from overflowing.
  Check(uint64_t{decoded} <= uint64_t{n} * GLibLZSS::kMaxExpansion);

  uint8_t* out = nullptr;
  uint32_t outSize = 0;
  if (lzss.Decompress(data, n, &out, &outSize, true) == S_OK) {
    std::unique_ptr<uint8_t[]> hold(out);
    Check(outSize == decoded);
    // The checked decoder agrees on the same bytes.
    std::vector<uint8_t> again(decoded);
    uint32_t used = 0;
    // Given exactly the decoded size as room, the checked decoder must succeed and produce the
    // same bytes.
    Check(lzss.DecodeChecked(data, n, again.data(), decoded, &used) == S_OK);
    Check(std::equal(again.begin(), again.end(), out));
  }
  // A fixed room smaller than the data need is refused, never overrun.
  std::vector<uint8_t> small(16);
  uint8_t* p = small.data();
  uint32_t room = 16;
  // With false and a fixed 16-byte room, the reported room must never grow past 16.
  lzss.Decompress(data, n, &p, &room, false);
  Check(room <= 16);
  ref_ptr<IGBuffer> buf = GLibLZSSDecompressToBuffer(data, n, 0);
  // The buffer variant either fails or holds exactly the decoded size.
  Check(!buf.IsValid() || buf->GetSize() == decoded);
}

void FuzzSealStream(const uint8_t* data, size_t size) {
  ref_ptr<GLibMemStream> src(new GLibMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
  ref_ptr<GLibSealStream> s(new GLibSealStream());
  if (!s->Load(src.Get())) {
    // A failed Load must leave the stream at its initial size.
    Check(s->GetSize() == GLibSealStream::kInitialSize);
    return;
  }
  Check(src->GetPosition() <= size);
  ref_ptr<GLibMemStream> image(new GLibMemStream());
  Check(s->Save(image.Get()) > GLibSealStream::kHeaderSize);
  image->Seek(0);
  ref_ptr<GLibSealStream> back(new GLibSealStream());
  Check(back->Load(image.Get()));
  Check(back->GetSize() == s->GetSize());
}

void FuzzCdb(const uint8_t* data, size_t size) {
  ref_ptr<GLibMemStream> src(new GLibMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
  ref_ptr<GLibCDBNode> node(new GLibCDBNode());
  const uint32_t n = node->Load(src.Get());
  // Load returns the bytes it consumed, which cannot exceed the input; 0 means nothing was loaded.
  Check(n <= size);
  if (n == 0) return;
  ref_ptr<GLibMemStream> image(new GLibMemStream());
  const uint32_t saved = node->Save(image.Get());
  image->Seek(0);
  ref_ptr<GLibCDBNode> back(new GLibCDBNode());
  // Reloading the saved image must consume exactly as many bytes as Save wrote.
  Check(back->Load(image.Get()) == saved);
  ref_ptr<GLibMemStream> dump(new GLibMemStream());
  // Dump runs only to catch crashes; its output is not checked.
  node->Dump(dump.Get(), 0);
}
