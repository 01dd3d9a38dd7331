// libFuzzer entry point; built only with clang. WAV files with PCM, IMA
// ADPCM or Vorbis data: the decoder opens, decodes, loops and seeks without
// reading outside what it was given, and never hands out more than asked.
#include <cstdlib>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sound/glib_pcm_decoder.h"
#include "engine/storage/glib_stream.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Decodes at most this much per input, so that a long (or looping) sound
// does not turn one input into a slow one.
constexpr int32_t kMaxBytes = 1 << 17;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (GLibGetInterfaceMng() == nullptr) GLibCreateInterfaceMng();
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    return true;
  }();
  (void)ready;
  ref_ptr<GLibMemStream> file(new GLibMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
  ref_ptr<GLibPcmDecorder> decoder(new GLibPcmDecorder());
  if (FAILED(decoder->Open(file.Get()))) return 0;
  decoder->GetLengthMs();
  decoder->GetBufferBytes(2);
  std::vector<uint8_t> out(4096 + 16, 0xA5);
  for (int pass = 0; pass < 2; ++pass) {
    decoder->SetLoop(pass == 1, 0);
    int32_t total = 0;
    while (total < kMaxBytes) {
      const int32_t got = decoder->Decode(out.data(), 4096);
      Check(got >= 0 && got <= 4096);
      for (size_t i = 4096; i < out.size(); ++i) Check(out[i] == 0xA5);
      if (got == 0) break;
      total += got;
    }
    decoder->Seek(1);
  }
  decoder->Close();
  return 0;
}
