// JPEG pictures through the system JPEG library, read and written over our
// streams. The loader hands JGX files (a PGX in APP3 segments) to the JGX
// loader and reads named blobs from APP15 segments; the saver can add a
// comment and an Exif block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/display/glib_bg_loader.h"
#include "engine/storage/glib_stream.h"

// The payload of every segment of one marker type, presented as one
// read-only stream. Reads never move the underlying stream.
class JPEGStream : public IGStream {
  GLIB_IUNKNOWN_IMPL
 public:
  struct Segment {
    uint32_t offset;
    uint32_t length;
  };

  JPEGStream(IGStream* source, uint8_t marker);
  ~JPEGStream() override = default;
  JPEGStream(const JPEGStream&) = delete;
  JPEGStream& operator=(const JPEGStream&) = delete;

  uint32_t Read(void* buffer, uint32_t size) override;
  uint32_t Write(const void*, uint32_t) override { return 0; }
  // Clamps to the payload length; returns the new position.
  uint32_t Seek(uint32_t position) override;
  uint32_t GetSize() override { return m_total; }
  uint32_t GetPosition() override { return m_position; }

  const std::vector<Segment>& Segments() const { return m_segments; }

 private:
  void ScanMarkers();

  ref_ptr<IGStream> m_source;
  uint16_t m_marker;
  uint32_t m_position = 0;
  std::vector<Segment> m_segments;
  uint32_t m_total = 0;
};

struct GLibJpegDecoder;

// A JPEG picture read but not decoded yet: the file copied into memory, its
// header read, its surface made. Decode touches nothing else, so it may run
// on any thread; it writes no log lines (a failed picture is loaded again
// where its message belongs).
struct GLibJpegPending {
  GLibJpegPending();
  ~GLibJpegPending();
  GLibJpegPending(const GLibJpegPending&) = delete;
  GLibJpegPending& operator=(const GLibJpegPending&) = delete;

  ref_ptr<IGBg> bg;
  std::vector<uint8_t> file;
  ref_ptr<IGStream> stream;  // over `file`
  std::unique_ptr<GLibJpegDecoder> decoder;
  HRESULT Decode();
};

class GLibJPEGLoader : public GLibBgCodecBase<IGBgLoader> {
 public:
  // Everything of Load but the decoding of the rows; E_FAIL, quietly, for
  // what Load would refuse or for a JGX file (left to Load). The stream is
  // left where it was.
  HRESULT Prepare(IGStream* stream, GLibJpegPending* pending);

  HRESULT CanLoad(IGStream* stream) override;
  HRESULT GetInfo(IGStream* stream, GLibImageInfo* info) override;
  HRESULT Load(IGStream* stream, IGBg** out, bool dib) override;

 private:
  // False when the option turns the JGX check off ("<jgx force=jpeg>").
  bool ChecksJgx() const;
};

// Encoder settings taken from an option text.
struct GLibJpegSettings {
  int quality = 100;
  bool baseline = true;
  int method = 2;  // 0 slow integer, 1 fast integer, 2 floating point
};
// Applies the last "jpeg" tag of the option to the settings.
void GLibApplyJpegTag(const std::string& option, GLibJpegSettings* settings);

class GLibJPEGSaver : public GLibBgSaverBase {
 public:
  HRESULT Save(IGStream* out, IGBg* picture) override;
  const char* GetDefaultOption() override { return kGLibJpegDefaultOption; }

  // The APP1 payload of one exif tag's attributes (exposed for tests).
  static std::vector<uint8_t> BuildExif(const char* description, const char* maker, const char* software,
                                        const char* copyright, const char* artist, const char* userComment,
                                        const std::string& time);
  // "YYYY:MM:DD hh:mm:ss" in local time.
  static std::string FormatExifTime(int64_t seconds);
};
