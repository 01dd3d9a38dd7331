// Where the player keeps its global save ("gsave.dat", its kept generation
// and the files moved aside): the platform's files, written behind by the
// writer thread, unless a fuzz program stands in with files held in memory.
#pragma once

#include <string>

#include "platform/file.h"

class GLibSealStream;

class GLibScGlobalFiles {
 public:
  virtual ~GLibScGlobalFiles() = default;
  virtual bool Exists(const std::string& path) = 0;
  // Reads the sealed image at `path` into `seal`; false when it cannot.
  virtual bool Read(const std::string& path, GLibSealStream* seal) = 0;
  // Replaces `path` with the image of `seal`, what it held before becoming
  // `keepPreviousAs`; false when nothing could be written. A write left to a
  // writer thread fills `ticket`, which tells how it ended; one done at once
  // leaves it empty.
  virtual bool Write(const std::string& path, GLibSealStream* seal, const std::string& keepPreviousAs,
                     platform::WriteTicket* ticket) = 0;
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
};

// The platform's files.
GLibScGlobalFiles* GLibScDiskGlobalFiles();
