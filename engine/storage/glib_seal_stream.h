// A memory stream that loads and saves itself as a sealed image: a 16-byte
// header (tag, checksum, random word, plain size; four byte pairs exchanged)
// followed by the LZSS form of the transformed bytes. It can stay bound to a
// file that it writes back when it goes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/glib_stream.h"

// Sum over i of (byte i + i mod the modulus), modulo 2^32.
uint32_t GLibSealChecksum(const uint8_t* data, uint32_t count);

class GLibSealStream : public GLibMemStream {
 public:
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kInitialSize = 100;

  // An unbound stream holding 100 zero bytes, positioned at 0.
  GLibSealStream();
  // A bound stream writes itself back to its file.
  ~GLibSealStream() override;

  // Reads one image from the source's position. On success the source is
  // left just after the image; on failure this stream holds 100 zero bytes.
  bool Load(IGStream* source);
  // Writes the image of the whole content; returns the bytes written (0 for
  // an empty stream). Unbinds the stream.
  uint32_t Save(IGStream* destination);
  // Writes the image to a file through a temporary file renamed into place;
  // 0 when the file cannot be written completely.
  uint32_t SaveFile(const char* path);
  // The same image handed to the writer thread (GLibWriteFileBehind): the
  // bytes queued, or 0 when the file may not be replaced; `ticket`, when
  // given, tells how the write ended.
  uint32_t SaveFileBehind(const char* path, const char* keepPreviousAs = nullptr,
                          platform::WriteTicket* ticket = nullptr);
  // Saves a bound stream first. A missing file is not an error unless
  // read-only; a writable open binds the path.
  bool Open(const char* path, bool readOnly);

  bool IsBound() const { return !m_boundPath.empty(); }
  const char* GetBoundPath() const { return m_boundPath.c_str(); }

 private:
  // Save, also telling how many bytes a complete write would be.
  uint32_t SaveImage(IGStream* destination, uint32_t* expected);

  std::string m_boundPath;
};
